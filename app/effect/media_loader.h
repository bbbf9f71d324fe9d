#pragma once

// Loading and releasing media resources: picture decoding (on a worker
// thread, so the editor keeps drawing) and the release that frees a
// resource's pictures and deletes its frame folder.
#include "app/effect/resources.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace effect {

// A failure of a media file, a media link, the host's bookmark calls or a
// video run: what callers absorb per media (as opposed to programming
// errors). The message is a finished Chinese text.
class MediaError : public std::runtime_error {
public:
    enum class Kind {
        File,      // a file or folder cannot be read, written or reached
        Format,    // the content is not what it should be
        Platform,  // the desktop channel failed
        Export,    // a video export's own failure (size, cancel, FFmpeg)
    };
    MediaError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}
    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// The largest picture that is decoded, in decoded bytes (4 per pixel): 64
// megapixels. Larger ones fail as undecodable instead of exhausting memory.
inline constexpr int kMaxDecodedImageMegabytes = 256;

// Synchronous forms for worker threads. `maxLongSide` > 0 scales the picture
// down (never up) so that its longer side is at most that many pixels. The
// result is Format_RGB32, or Format_ARGB32_Premultiplied when it has alpha.
// Throw MediaError: File "素材文件无法读取。", Format "图片无法解码。".
QImage decodeImageBytesNow(const QByteArray &bytes, int maxLongSide = 0);
QImage decodeImageFileNow(const QString &path, int maxLongSide = 0);

// The first frame of an encoded picture (PNG, JPEG, GIF, BMP, WebP) at its
// full size, decoded on a worker thread; the decoder is gone when it
// completes, also on failure.
QCoro::Task<QImage> decodeImageBytes(QByteArray bytes);
// Reads the whole file, then decodes it as decodeImageBytes does.
QCoro::Task<QImage> decodeImageFile(QString path);

// A name under which FFmpeg reads the file at `path` as that one file: a
// symbolic link in `folder` named "source" plus the file's suffix. FFmpeg
// takes a name such as "frame%03d.png" for a numbered sequence and would read
// other files' frames instead. None when the link cannot be made.
std::optional<QString> linkAsOneFile(const QString &path, const QString &folder);

// Frees the resource's pictures (image, frames) and forgets its frame files,
// then deletes its frame folder with everything in it on a worker thread; a
// failure to delete is ignored. A second release finds nothing to do. Call
// it on the thread that owns the resource (the UI thread).
QCoro::Task<> releaseMedia(std::shared_ptr<MediaResource> resource);

}  // namespace effect
