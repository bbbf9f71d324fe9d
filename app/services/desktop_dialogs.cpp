#include "app/services/desktop_dialogs.h"

#include "app/services/host_plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

std::shared_ptr<FileDialogs> dialogs() {
    auto plugin = hostPlugins().fileDialogs;
    if (!plugin) throw std::runtime_error("no file dialog is available");
    return plugin;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes beside the target and renames it over the target only
    // once everything is on disk, so a failure keeps the file being replaced.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(QStringLiteral("无法写入文件 %1（%2）").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileWriteError(QStringLiteral("无法写入文件 %1（%2）").arg(path, reason));
    }
    if (!file.commit())
        throw FileWriteError(QStringLiteral("无法写入文件 %1（%2）").arg(path, file.errorString()));
}

}  // namespace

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
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name;
}

QCoro::Task<std::optional<QString>> saveFileDialog(QByteArray bytes, QString extension, QString baseName, bool video) {
    const QString suggested = suggestedFileName(baseName, extension);
    const QString start = defaultDirectory(video);
    QList<FileTypeGroup> groups{
        {extension.toUpper() + QLatin1Char(' ') + (video ? QStringLiteral("视频") : QStringLiteral("图纸")), {extension}}};
    auto plugin = dialogs();  // kept alive while the dialog is open
    const std::optional<QString> path = co_await plugin->saveLocation(groups, start, suggested);
    if (!path) co_return std::nullopt;
    writeFile(*path, bytes);
    co_return path;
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
