#pragma once

// Our own PNG writer for opaque pictures: the drawing tool's PNG export and
// the video tool's export frames. It writes 8-bit RGB with one fixed row
// filter, "Up" (each row's difference to the row above), which leaves flat
// areas as runs of zeros; the general writer's per-row filter search costs
// most of its time and buys nothing on such pictures.
//
// The rows are filtered and deflated in strips of a fixed height, each strip
// primed with the end of the one before, so no second copy of the picture is
// ever made and the strips can be compressed on several threads. The bytes do
// not depend on the number of threads.
#include <QByteArray>
#include <QImage>

#include <memory>
#include <utility>

class QThreadPool;

namespace imaging {

// zlib levels: 1 is the fastest that still compresses (video frames, which
// FFmpeg reads once), 6 zlib's default (a file the user keeps).
inline constexpr int kPngFastLevel = 1;
inline constexpr int kPngDefaultLevel = 6;

// The PNG of `image` (alpha is ignored: the picture is taken as opaque),
// with a pHYs chunk when the image has a resolution. The strips run on `pool`
// (nullptr: all on the calling thread). Returns an empty array for a null
// image or a level outside 0 ... 9, or when zlib fails.
QByteArray encodeOpaquePng(const QImage &image, int zlibLevel, QThreadPool *pool = nullptr);

// The same picture deflated by ISA-L's igzip at one of its fast levels, for
// pictures read once (video frames): on scene frames about five times as fast
// as zlib's level 1 at about the same size (2 % smaller on the moving
// default scene, a hair larger on the still one, up to a tenth larger on
// fine synthetic patterns, 6 % smaller on noise). The bytes depend neither on
// the number of threads nor on `pool`, but may on the processor (igzip picks
// its code by the instructions it finds).
QByteArray encodeOpaquePngFast(const QImage &image, QThreadPool *pool = nullptr);

// The deflated strips of one picture's fast PNG, kept so that a picture of
// the same size that differs from it only in some rows (a video frame whose
// scene moves in one place) is written with the strips of the rows it shares
// instead of compressing them again.
struct FastPngStrips;

struct FastPng {
    QByteArray png;                               // empty when encoding failed
    std::shared_ptr<const FastPngStrips> strips;  // those of this picture
};

// The picture as encodeOpaquePngFast writes it, on the calling thread, with
// its strips laid out around rows [changedTop, changedBottom), the rows that
// change from one picture to the next. `earlier` (may be null) holds the
// strips of a picture of the same size written for the same rows, whose
// other rows are exactly those of `image`: each strip that neither holds a
// changed row nor primes from one is taken from it. The bytes follow from
// the picture and the rows alone.
FastPng encodeOpaquePngFastReusing(const QImage &image, const std::shared_ptr<const FastPngStrips> &earlier,
                                   int changedTop, int changedBottom);
// The rows [first, end) of a picture of `size` that encodeOpaquePngFastReusing
// reads, given such strips, when rows [changedTop, changedBottom) changed:
// no others need to hold anything. (0, 0) when none changed.
std::pair<int, int> fastPngRowsRead(QSize size, int changedTop, int changedBottom);
// Frees the igzip state the calling thread keeps between pictures.
void releaseFastPngBuffers();

}  // namespace imaging
