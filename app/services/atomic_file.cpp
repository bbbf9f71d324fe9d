#include "app/services/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool syncToDisk(int fd) {
#ifdef __APPLE__
    // fsync on macOS only reaches the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(fd) == 0;
}

// Makes the rename itself durable; a failure here loses nothing that the
// caller could act on, so it is not reported.
void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool writeFileAtomically(const QString &target, const QByteArray &bytes) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (info.fileName().isEmpty() || !QDir().mkpath(folder)) return false;

    QTemporaryDir temporary(folder + QStringLiteral("/.tmp-XXXXXX"));
    if (!temporary.isValid()) return false;
    const QString suffix = info.suffix();
    const QString staged = temporary.filePath(suffix.isEmpty() ? QStringLiteral("data")
                                                               : QStringLiteral("data.") + suffix);
    {
        QFile file(staged);
        if (!file.open(QIODevice::WriteOnly)) return false;
        if (file.write(bytes) != bytes.size() || !file.flush() || !syncToDisk(file.handle())) return false;
        file.close();
        if (file.error() != QFileDevice::NoError) return false;
    }
    // QFile::rename refuses an existing target; the standard rename replaces
    // it in one step.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(staged).toStdString()),
                            std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).toStdString()), error);
    if (error) return false;
    syncFolder(folder);
    return true;  // the temporary folder removes itself
}
