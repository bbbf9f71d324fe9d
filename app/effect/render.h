#pragma once

// The one routine that paints a scene at a moment: the editing canvas, the
// preview, the PNG export and every video frame use it, so they all show the
// same picture.
#include "app/effect/model.h"
#include "app/effect/resources.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <optional>

namespace effect {

// Paints the scene at `time` seconds into (0, 0, size) of the painter's
// current coordinates, scaled by size / scene size on each axis (so another
// aspect ratio stretches it). Media missing from `media` counts as not loaded.
// Keeps nothing between calls that shows (each thread keeps the buffers of
// its layers for its next call) and never waits. Each screen's face is painted
// flat, mapped into its warped outline as a textured triangle mesh without
// anti-aliasing in a layer of its own, masked there with the anti-aliased
// outline and then composited, so the outer edge stays smooth; the layers of
// several screens are built in parallel, and the cores they leave over paint
// bands of each layer. Needs a QGuiApplication (fonts).
void renderScene(QPainter &painter, const Scene &scene, const MediaResources &media, double time, QSizeF size);

// How many threads a render started on the calling thread may use: 0 (the
// default) means one per core, 1 paints everything on the calling thread
// (for a caller that already renders on every core). The picture is the same
// for every limit; tests compare them.
void setRenderThreadLimit(int threads);

// Whether renderScene paints the same picture at every time: no screen or
// background shows a video and no text scrolls. The video export writes such
// a scene's picture once for all its frames.
bool sceneIsStill(const Scene &scene, const MediaResources &media);
// Where a picture of `size` of the scene can differ from one time to another,
// in its pixels: the layers of the screens whose text scrolls or that show a
// video, with a margin; the whole picture when the background is a video,
// an empty rectangle for a still scene.
QRect sceneChangingArea(const Scene &scene, const MediaResources &media, QSize size);
// The bytes of the pictures renderScene holds while it paints a picture of
// `size` of the scene besides the picture itself: each screen's layer and
// mask, and the largest face picture.
qint64 sceneWorkingBytes(const Scene &scene, QSize size);
// renderSceneImage in two parts, for a scene that moves in one place: the
// first paints, over white, what lies under the first screen that moves
// (its shadow and frame included), which is the same at every time; the
// second paints the rest at `time` over it. Both take a Format_RGB32
// picture (any other is left as it is). With `area`, the second paints only
// the pixels there, exactly as the whole picture has them: a video frame
// whose picture holds the scene at another time puts the first part back in
// sceneChangingArea and repaints only that.
void renderSceneUnderMoving(QImage &image, const Scene &scene, const MediaResources &media);
void renderSceneFromMoving(QImage &image, const Scene &scene, const MediaResources &media, double time,
                           std::optional<QRect> area = std::nullopt);
// Loads on the calling thread the fonts that painting the scene's texts and
// labels needs: Qt keeps font engines per thread and makes them one thread
// at a time, so a thread about to wait for another does this first.
void loadSceneFonts(const Scene &scene);
// Frees what the calling thread keeps from one render for the next (layer
// buffers, shadows, mesh buffers): for a thread of a shared pool that has
// painted its last frame of a run.
void releaseRenderBuffers();

// The scene as an opaque image (Format_RGB32) of the given pixel size; a null
// image for an empty size.
QImage renderSceneImage(const Scene &scene, const MediaResources &media, double time, QSize size);

// One dimension arrow in the painter's current coordinates: a 2 px line,
// outward arrowheads at both ends and the label centred 12 px above the
// midpoint in "NotoSansSC" at fontSize. The editor's overlay uses it for the
// annotation being dragged.
void drawAnnotation(QPainter &painter, QPointF start, QPointF end, const QString &label, Argb color, double fontSize);

}  // namespace effect
