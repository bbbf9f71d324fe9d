#include "app/services/desktop_dialogs.h"

#include "app/services/host_plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

std::shared_ptr<FileDialogs> dialogs() {
    auto plugin = hostPlugins().fileDialogs;
    if (!plugin) throw std::runtime_error("no file dialog is available");
    return plugin;
}

[[noreturn]] void writeFailed(const QString &path, int errorNumber) {
    throw FileWriteError(QStringLiteral("无法写入文件 %1（%2）").arg(path, fileErrorReason(errorNumber)));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes beside the target and renames it over the target only
    // once everything is on disk, so a failure keeps the file being replaced.
    // The bytes go through the descriptor, so that the error number of the
    // call that failed is the one reported (QSaveFile's own text is often
    // "Unknown error" by the time it fails on a full disk).
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) writeFailed(path, errno);
    const int fd = file.handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            file.cancelWriting();
            writeFailed(path, error);
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        file.cancelWriting();
        writeFailed(path, error);
    }
    errno = 0;
    if (!file.commit()) writeFailed(path, errno);
}

// The chosen path with the format's extension; a name typed without it
// would otherwise be saved as a file no program recognises.
QString withExtension(const QString &path, const QString &extension) {
    if (extension.isEmpty() || path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive) ||
        QFileInfo(path).isDir())
        return path;
    return path + QLatin1Char('.') + extension;
}

}  // namespace

QString fileErrorReason(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹不存在");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EROFS: return QStringLiteral("磁盘为只读");
    case 0: return QStringLiteral("未知错误");
    default: return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

QString desktopHome() {
    if (qEnvironmentVariableIsSet("HOME")) return qEnvironmentVariable("HOME");
    if (qEnvironmentVariableIsSet("USERPROFILE")) return qEnvironmentVariable("USERPROFILE");
    return QStringLiteral(".");
}

QString defaultDirectory(bool video) {
    return desktopHome() + QDir::separator() + (video ? QStringLiteral("Movies") : QStringLiteral("Pictures"));
}

QString suggestedFileName(const QString &baseName, const QString &extension) {
    QString name = baseName + QLatin1Char('.') + extension;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) ||
            c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name;
}

QCoro::Task<std::optional<QString>> saveFileDialog(QByteArray bytes, QString extension, QString baseName, bool video) {
    const QString suggested = suggestedFileName(baseName, extension);
    // Without the pictures (or movies) folder the dialog would pick its own
    // start, the working folder: the home folder is the better guess.
    QString start = defaultDirectory(video);
    if (!QFileInfo(start).isDir()) start = desktopHome();
    QList<FileTypeGroup> groups{
        {extension.toUpper() + QLatin1Char(' ') + (video ? QStringLiteral("视频") : QStringLiteral("图纸")),
         {extension}}};
    auto plugin = dialogs();  // kept alive while the dialog is open
    const std::optional<QString> path = co_await plugin->saveLocation(groups, start, suggested);
    if (!path) co_return std::nullopt;
    const QString target = withExtension(*path, extension);
    writeFile(target, bytes);
    co_return target;
}

QCoro::Task<std::optional<QString>> openMediaDialog(bool video) {
    QList<FileTypeGroup> groups;
    if (video) {
        groups.append({QStringLiteral("视频"),
                       {QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mov"), QStringLiteral("m4v"),
                        QStringLiteral("avi"), QStringLiteral("mkv")}});
    } else {
        groups.append({QStringLiteral("图片"),
                       {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                        QStringLiteral("bmp"), QStringLiteral("webp")}});
    }
    auto plugin = dialogs();
    const std::optional<QString> path = co_await plugin->openFile(groups);
    co_return path;
}
