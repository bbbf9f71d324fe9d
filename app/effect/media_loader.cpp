/*
 * Decodes encoded pictures into QImages and takes media resources apart again. Both synchronous
 * decoders end in decodeFrom, which applies the size limits and settles the pixel format. The
 * coroutines run a decode in a QtConcurrent task and carry the picture or the exception back as a
 * Decoded value, which unwrap opens on the awaiting side. releaseMedia empties the resource before
 * it first suspends and leaves only the folder's deletion to a worker.
 */
#include "app/effect/media_loader.h"

#include "app/effect/temp_folders.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <variant>

namespace effect {

namespace {

QString unreadableFileMessage() { return QStringLiteral("素材文件无法读取。"); }
QString undecodableMessage() { return QStringLiteral("图片无法解码。"); }

// The device must be open for reading and outlive the call.
QImage decodeFrom(QIODevice *device, int maxLongSide) {
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kMaxDecodedImageMegabytes);
    // This is the size before the automatic rotation; a quarter turn changes neither the area nor
    // the longer side, so both checks still hold. When the format cannot tell its size, both are
    // skipped and only the reader's own limit applies. 8192 × 8192 × 4 bytes is exactly the limit
    // and passes, and a larger picture fails even if it would be scaled down.
    const QSize size = reader.size();
    // The reader's own limit counts its decoding format (1 bit a pixel for a
    // mono PNG); what is kept is 4 bytes a pixel.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(kMaxDecodedImageMegabytes) * 1024 * 1024)
        throw MediaError(MediaError::Kind::Format, undecodableMessage());
    if (maxLongSide > 0) {
        // A 4000 × 10 picture limited to 100 would scale to 100 × 0; expandedTo makes that 100 ×
        // 1.
        if (size.isValid() && std::max(size.width(), size.height()) > maxLongSide)
            reader.setScaledSize(size.scaled(maxLongSide, maxLongSide, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::DeviceError || reader.error() == QImageReader::FileNotFoundError)
            throw MediaError(MediaError::Kind::File, unreadableFileMessage());
        throw MediaError(MediaError::Kind::Format, undecodableMessage());
    }
    const auto format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format) image.convertTo(format);
    // A conversion that cannot allocate its target leaves a null image.
    if (image.isNull()) throw MediaError(MediaError::Kind::Format, undecodableMessage());
    return image;
}

// A worker's answer: the picture, or the failure to rethrow on the caller's
// side (an exception must not leave a QtConcurrent task).
using Decoded = std::variant<QImage, std::exception_ptr>;

// current_exception keeps the thrown type, so a MediaError arrives with its kind.
template <typename Decode>
Decoded decodeSafely(Decode decode) {
    try {
        return decode();
    } catch (...) {
        return std::current_exception();
    }
}

QImage unwrap(Decoded decoded) {
    if (auto *error = std::get_if<std::exception_ptr>(&decoded)) std::rethrow_exception(*error);
    return std::get<QImage>(std::move(decoded));
}

}  // namespace

QImage decodeImageBytesNow(const QByteArray &bytes, int maxLongSide) {
    QBuffer buffer;
    // setData has no effect on an open buffer, so it comes before open().
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) throw MediaError(MediaError::Kind::Format, undecodableMessage());
    return decodeFrom(&buffer, maxLongSide);
}

QImage decodeImageFileNow(const QString &path, int maxLongSide) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw MediaError(MediaError::Kind::File, unreadableFileMessage());
    return decodeFrom(&file, maxLongSide);
}

QCoro::Task<QImage> decodeImageBytes(QByteArray bytes) {
    auto future = QtConcurrent::run([bytes] { return decodeSafely([&] { return decodeImageBytesNow(bytes); }); });
    auto decoded = co_await future;
    co_return unwrap(std::move(decoded));
}

QCoro::Task<QImage> decodeImageFile(QString path) {
    auto future = QtConcurrent::run([path] {
        return decodeSafely([&] {
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
                throw MediaError(MediaError::Kind::File, unreadableFileMessage());
            // readAll returns whatever it got, so only error() reveals a read that broke off;
            // unchecked, it would surface as an undecodable picture.
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) throw MediaError(MediaError::Kind::File, unreadableFileMessage());
            file.close();
            return decodeImageBytesNow(bytes);
        });
    });
    auto decoded = co_await future;
    co_return unwrap(std::move(decoded));
}

std::optional<QString> linkAsOneFile(const QString &path, const QString &folder) {
    const QFileInfo chosen(path);
    // The suffix helps FFmpeg guess the format; only a plain one is kept.
    const QString suffix = chosen.suffix();
    // For "shot.%03d" the suffix itself is a sequence pattern; the '%' fails this test and the
    // link is plain "source".
    const bool plainSuffix = !suffix.isEmpty() && suffix.size() <= 16 &&
                             std::all_of(suffix.begin(), suffix.end(),
                                         [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
    const QString link = folder + QStringLiteral("/source") + (plainSuffix ? QLatin1Char('.') + suffix : QString());
    // A relative target would be resolved from the link's own folder, hence the absolute path. An
    // existing link is not overwritten, so a second call with the same folder and suffix yields
    // none.
    if (!QFile::link(chosen.absoluteFilePath(), link)) return std::nullopt;
    return link;
}

QCoro::Task<> releaseMedia(std::shared_ptr<MediaResource> resource) {
    if (!resource) co_return;
    resource->image = QImage();
    resource->frames.clear();
    resource->frameFiles.clear();
    // Taken out before the co_await, so a release that starts while the deletion still runs finds
    // no folder.
    const std::optional<QString> folder = std::exchange(resource->tempDir, std::nullopt);
    if (folder && !folder->isEmpty()) {
        auto removal = QtConcurrent::run([path = *folder] { removeTempFolder(path); });
        co_await removal;
    }
}

}  // namespace effect
