/*
 * Turns media kinds into their key words and back, and picks the picture a resource shows at a
 * given time.
 */
#include "app/effect/resources.h"

#include <cmath>

namespace effect {

QString keyOf(MediaKind kind) { return kind == MediaKind::Video ? QStringLiteral("video") : QStringLiteral("image"); }

std::optional<MediaKind> parseMediaKind(QStringView text) {
    if (text == u"image") return MediaKind::Image;
    if (text == u"video") return MediaKind::Video;
    return std::nullopt;
}

QImage MediaResource::frameAt(double time) const {
    if (kind != MediaKind::Video) return image;
    const auto count = frames.size();
    if (count == 0) return {};
    const double index = std::floor(time * previewFps);
    if (!std::isfinite(index)) return frames.front();
    // fmod keeps huge times exact enough and never overflows an integer.
    double k = std::fmod(index, double(count));
    // fmod keeps the sign of its first argument: with 4 frames, index -1 stays -1 here and becomes
    // 3, the last frame.
    if (k < 0) k += double(count);
    const auto i = std::min<qsizetype>(qsizetype(k), count - 1);
    return frames[i];
}

}  // namespace effect
