#pragma once

// The desktop file dialogs that every tool's exports and media choices go
// through, on top of the host's FileDialogs plugin.
#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <optional>
#include <stdexcept>

// Writing the chosen file failed; what() names the path and the reason.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The reason for a failed file operation from its error number: the common
// causes in words ("文件夹不存在", "没有写入权限", "磁盘空间不足", "磁盘为只读"),
// the system's own text for the rest. Every export failure message uses it.
QString fileErrorReason(int errorNumber);

// Asks where to save `bytes`, proposing baseName + "." + extension in
// defaultDirectory(video) (the home folder when that folder does not exist)
// with one filter ("PNG 图纸", "MP4 视频" ...) that accepts only that
// extension, and writes the file. A name chosen without that extension gets
// it. Returns the path that was written, or none when the user cancelled
// (nothing is written then).
//
// The file is replaced atomically: a failed write (disk full, no permission,
// a folder chosen) throws FileWriteError and leaves a file that was already
// there untouched. Path separators and control characters in the suggested
// name become "_", so that a name made from user text cannot point the
// dialog elsewhere.
QCoro::Task<std::optional<QString>> saveFileDialog(QByteArray bytes, QString extension, QString baseName, bool video);

// The home folder joined with "Movies" (video) or "Pictures", whether it
// exists or not.
QString defaultDirectory(bool video);

// "HOME" when set (even empty), else "USERPROFILE" when set, else ".".
QString desktopHome();

// Asks for one video ("mp4", "webm", "mov", "m4v", "avi", "mkv") or one
// picture ("png", "jpg", "jpeg", "gif", "bmp", "webp"); the chosen path, or
// none when the user cancelled.
QCoro::Task<std::optional<QString>> openMediaDialog(bool video);

// The suggested file name: base name, ".", extension, with path separators
// and control characters replaced by "_".
QString suggestedFileName(const QString &baseName, const QString &extension);
