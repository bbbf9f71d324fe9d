// Records on disk: the file a previous run (or anyone with the folder) left,
// read back through the record storage.
#include "app/services/cloud_error.h"
#include "app/services/cloud_project.h"
#include "app/services/record_storage.h"
#include "tests/fuzz/fuzz_app.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>

// Writes the input as the pending record of a drawing owner and reads it back through
// RecordStorage, then tries the project inside it. The folder is made once and kept, while the
// file is overwritten for each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::app();
    static QTemporaryDir root;
    RecordStorage::setRootOverride(root.path());
    // Without this the read could be answered from an earlier input's record instead of the file
    // just written.
    RecordStorage::clearCache();
    const RecordStorage storage(QStringLiteral("owner"), ProjectKind::drawing);
    const QString path = storage.filePath(QString::fromLatin1(RecordStorage::kPending));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes the buffered bytes, so the read below sees the whole input.
    file.close();
    const RecordStorage::Record record = QCoro::waitFor(storage.read(QString::fromLatin1(RecordStorage::kPending)));
    // No record came out of these bytes, which is a normal outcome.
    if (!record) return 0;
    (void)RecordStorage::fresh(record, 0);
    if (const auto project = record->find("project"); project != record->end()) {
        try {
            (void)CloudProject::fromJson(*project);
        } catch (const CloudFormatError &) {
        }
    }
    return 0;
}
