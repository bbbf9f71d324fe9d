/*
 * Replaces a file by writing the new bytes to a staged copy and renaming that over the target. The
 * names are checked first, so a bad one fails before anything is created on disk. The order sync,
 * close, rename, folder sync matters: a rename that reached the disk before the data could leave
 * an empty or partial target after a power loss. Each failing step returns its message at once,
 * and the local QTemporaryDir cleans up on the way out.
 */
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

// Falls through to plain fsync when F_FULLFSYNC fails, since some file systems do not support it.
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

// The name is appended to a folder path, so a slash or ".." could lead out of that folder, and a
// NUL would cut the path short in system calls.
bool isPlainName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

}  // namespace

AtomicWriteResult writeFileAtomically(const QString &target, const QByteArray &bytes, const AtomicStaging &staging) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // A target ending in a slash, such as "state/", has an empty file name.
    if (info.fileName().isEmpty()) return {QStringLiteral("no file name in \"%1\"").arg(target)};
    if (!isPlainName(staging.folderPrefix) || (!staging.fileName.isEmpty() && !isPlainName(staging.fileName)))
        return {QStringLiteral("the staging names must be plain file names")};
    if (!QDir().mkpath(folder)) return {QStringLiteral("could not create the folder \"%1\"").arg(folder)};

    // Staging inside the target's folder keeps both paths on one file system, which rename
    // requires.
    QTemporaryDir temporary(folder + QLatin1Char('/') + staging.folderPrefix + QStringLiteral("XXXXXX"));
    if (!temporary.isValid())
        return {QStringLiteral("could not create a staging folder in \"%1\": %2").arg(folder, temporary.errorString())};
    // Only the part after the last dot counts: "a.tar.gz" is staged as "data.gz", "notes" as
    // "data".
    const QString suffix = info.suffix();
    const QString name = !staging.fileName.isEmpty() ? staging.fileName
                         : suffix.isEmpty()          ? QStringLiteral("data")
                                                     : QStringLiteral("data.") + suffix;
    const QString staged = temporary.filePath(name);
    {
        QFile file(staged);
        if (!file.open(QIODevice::WriteOnly))
            return {QStringLiteral("could not create \"%1\": %2").arg(staged, file.errorString())};
        // write() may only fill QFile's buffer; flush() hands the bytes to the system, so that the
        // sync below covers them.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return {QStringLiteral("could not write \"%1\": %2").arg(staged, file.errorString())};
        if (!syncToDisk(file.handle())) return {QStringLiteral("could not sync \"%1\" to disk").arg(staged)};
        file.close();
        // close() returns nothing, so a failure shows only in error().
        if (file.error() != QFileDevice::NoError)
            return {QStringLiteral("could not close \"%1\": %2").arg(staged, file.errorString())};
    }
    // QFile::rename refuses an existing target; the standard rename replaces
    // it in one step.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(staged).toStdString()),
                            std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).toStdString()), error);
    if (error)
        return {QStringLiteral("could not replace \"%1\": %2")
                    .arg(info.absoluteFilePath(), QString::fromLocal8Bit(error.message().c_str()))};
    syncFolder(folder);
    return {};  // the staging folder removes itself
}
