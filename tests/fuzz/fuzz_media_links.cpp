// A video record's links to local media: the link file read back.
#include "app/effect/local_media.h"
#include "app/effect/media_loader.h"
#include "tests/fuzz/fuzz_app.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// QCoro::waitFor never returns from a task that throws: the failure is
// caught inside.
QCoro::Task<> readLink(effect::LocalMediaLinks links) {
    try {
        co_await links.read(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("k"));
    } catch (const effect::MediaError &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzing::app();
    static QTemporaryDir root;
    const effect::LocalMediaLinks links(root.path());
    const QString path = links.file(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("k"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QCoro::waitFor(readLink(links));
    return 0;
}
