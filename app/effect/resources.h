#pragma once

// One loaded picture or video, as the renderer and the video export read it.
// The loaders (picture decoding, frame extraction) and release() live with the
// media code; this header only holds the type and its frame choice.
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace effect {

enum class MediaKind { Image, Video };

// "image" / "video", and back (exactly those words).
QString keyOf(MediaKind kind);
std::optional<MediaKind> parseMediaKind(QStringView text);

struct MediaResource {
    MediaResource(int id, MediaKind kind, QString name, QString path)
        : id(id), name(std::move(name)), kind(kind), path(std::move(path)) {}

    int id;
    QString name;
    MediaKind kind;
    QString path;                    // the file it was loaded from
    QImage image;                    // the decoded picture (image kind); null until loaded
    QList<QImage> frames;            // preview frames (video kind), in time order
    QStringList frameFiles;          // extracted frames at 30 fps, in time order
    std::optional<QString> tempDir;  // folder holding frameFiles
    double previewFps = 10;          // rate of `frames`

    // The picture to show at `time` seconds: the still picture, or the preview
    // frame floor(time x previewFps) modulo the frame count (videos loop).
    // A null image when there is nothing to show yet.
    QImage frameAt(double time) const;
};

// The loaded media by media id. A missing id counts as not loaded.
using MediaResources = QMap<int, std::shared_ptr<MediaResource>>;

}  // namespace effect
