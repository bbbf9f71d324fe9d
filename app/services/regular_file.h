#pragma once

// Reading one of our own small files without ever waiting on it: a FIFO (or
// a device) put in its place would otherwise hold the reading thread in the
// open until somebody writes to it. Header-only, so that the Qt-free cores
// that keep files of their own can use it without linking the services.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The content of the regular file at `path` if it holds at most `cap` bytes;
// none for anything else (missing, not a regular file, too large, unreadable).
// The open does not wait, and the type and size checked are those of the file
// actually opened.
inline std::optional<QByteArray> readRegularFile(const QString &path, qint64 cap) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        explicit Closer(int descriptor) : fd(descriptor) {}
        int fd;
        Closer(const Closer &) = delete;
        Closer &operator=(const Closer &) = delete;
        ~Closer() { ::close(fd); }
    } closer(fd);
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > cap) return std::nullopt;
    // One byte more than its size shows a file that grew while it was read:
    // our files are never written in place, so that is no file of ours either.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += n;
    }
    if (done > info.st_size) return std::nullopt;
    bytes.truncate(done);
    return bytes;
}
