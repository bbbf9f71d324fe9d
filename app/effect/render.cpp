#include "app/effect/render.h"

#include "app/effect/face_mesh.h"
#include "app/effect/text_layout.h"
#include "app/imaging/leaf_pool.h"
#include "app/imaging/scratch_image.h"
#include "app/theme/shipped_font.h"

#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace effect {

namespace {

constexpr double kShadowSigma = 24;
constexpr double kShadowOffset = 10;
constexpr int kShadowAlpha = 160;
// Outlines beyond this many device pixels from the origin are not drawn:
// such a screen is far off the canvas or absurdly large, and the rasteriser's
// fixed-point coordinates would overflow.
constexpr double kMaxDeviceCoordinate = 1e6;
constexpr double kMaxStrokeWidth = 20000;
constexpr double kLabelReferencePx = 256;
constexpr std::array<Argb, 7> kBarColors{0xffffffff, 0xffffe636, 0xff36e5ed, 0xff4cde72,
                                         0xffef4bca, 0xffed4856, 0xff3d61e9};
constexpr Argb kPlaceholderColor = 0xff8eabc7;
// Pictures at least twice this tall (face pictures, layers) are painted in
// bands on several threads when there are fewer screens than cores.
constexpr int kMinBandRows = 64;

thread_local int t_threadLimit = 0;

// The layers of several screens are built here and their bands on the leaf
// pool, not on Qt's global pool: the raster engine itself hands large fills
// to the global pool and waits for them.
QThreadPool *screenPool() {
    static QThreadPool pool;
    return &pool;
}

int renderThreads() {
    // A render on a task of the global pool paints alone, as Qt's own image
    // code does there: waiting for the other pools, whose painting may wait
    // for the global pool, could hang once all of its threads wait.
    if (QThreadPool::globalInstance()->contains(QThread::currentThread())) return 1;
    return t_threadLimit > 0 ? t_threadLimit : std::max(1, QThread::idealThreadCount());
}

QColor colorOf(Argb argb) { return QColor::fromRgba(argb); }

bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// TW / TH: R(size) bounded to [lo, hi], R rounding halves away from zero.
int textureSize(double size, int lo, int hi) { return int(std::round(std::clamp(size, double(lo), double(hi)))); }

// The size a screen's face is painted at before it is mapped into its outline.
QSize faceTextureSize(const ScreenConfig &s) {
    return QSize(textureSize(s.width, 64, 1920), textureSize(s.height, 32, 1080));
}

QPainterPath polygonPath(const QPolygonF &points) {
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path;
}

// --- labels ---

const QFont &labelReferenceFont() {
    static const QFont font = [] {
        QFont f = appfonts::labelFont();
        f.setPixelSize(int(kLabelReferencePx));
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }();
    return font;
}

// One line, unlimited width, centred on cx with its bottom edge at y.
void drawLabel(QPainter &painter, const QString &text, Argb color, double cx, double y, double fontSize) {
    if (text.isEmpty() || !finite({cx, y, fontSize}) || !(fontSize >= 0.01) || fontSize > 1e6) return;
    QTextLayout layout(text, labelReferenceFont());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (!line.isValid()) return;
    const double s = fontSize / kLabelReferencePx;
    const double width = line.naturalTextWidth() * s;
    const double height = line.height() * s;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(colorOf(color));
    painter.translate(cx - width / 2, y - height);
    painter.scale(s, s);
    layout.draw(&painter, QPointF(0, 0));
    painter.restore();
}

// --- face picture ---

void fitMedia(QPainter &painter, const QImage &image, Fit fit, double W, double H, double zoom) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || !finite({W, H, zoom}) || !(zoom > 0)) return;
    QRectF target;
    if (fit == Fit::Stretch) {
        target = QRectF(QPointF(W * (1 - zoom) / 2, H * (1 - zoom) / 2),
                        QPointF(W * (1 + zoom) / 2, H * (1 + zoom) / 2));
    } else {
        const double iw = image.width();
        const double ih = image.height();
        const double s = (fit == Fit::Cover ? std::max(W / iw, H / ih) : std::min(W / iw, H / ih)) * zoom;
        const double w = iw * s;
        const double h = ih * s;
        target = QRectF((W - w) / 2, (H - h) / 2, w, h);
    }
    if (!finite({target.x(), target.y(), target.width(), target.height()}) || target.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image, QRectF(image.rect()));
    painter.restore();
}

void fillBrightness(QPainter &painter, const QRectF &area, double b) {
    if (!std::isfinite(b) || b == 1) return;
    QColor c = b >= 1 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(float(b >= 1 ? std::clamp((b - 1) * 0.55, 0.0, 0.75) : std::clamp((1 - b) * 0.85, 0.0, 0.95)));
    painter.fillRect(area, c);
}

// Rows [top, bottom) of the padded face picture, through an image of their
// own over the shared pixels, clipped to those rows; the transforms are those
// of the whole picture.
void paintFaceRows(const ScreenConfig &screen, const std::shared_ptr<MediaResource> &resource, const QImage &picture,
                   double time, uchar *bits, QSize size, qsizetype bytesPerLine, QRgb background, int top, int bottom) {
    const int TW = size.width() - 2;
    const int TH = size.height() - 2;
    for (int y = top; y < bottom; ++y) {
        auto *row = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        std::fill(row, row + size.width(), background);
    }
    QImage rows(bits, size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&rows);
    p.setClipRect(QRect(0, top, size.width(), bottom - top));
    p.translate(1, 1);
    p.setClipRect(QRectF(0, 0, TW, TH), Qt::IntersectClip);
    const bool mediaContent = screen.content == ContentKind::Image || screen.content == ContentKind::Video;
    if (resource) {
        fitMedia(p, picture, screen.fit, TW, TH, screen.contentZoom);
    } else if (mediaContent) {
        drawLabel(p, QStringLiteral("请上传屏内素材"), kPlaceholderColor, TW / 2.0, TH / 2.0, 24);
    }
    if (screen.content == ContentKind::Text && screen.textFollowShape)
        drawScreenText(p, screen, QRectF(0, 0, TW, TH), TH, time);
    if (screen.content == ContentKind::Bars) {
        const double bar = TW / 7.0;
        for (int i = 0; i < 7; ++i)
            p.fillRect(QRectF(i * bar, 0, bar + 1, TH), colorOf(kBarColors[size_t(i)]));
    }
}

// The face picture of TW x TH with one extra pixel on each side that repeats
// the edge, so that sampling just past the face never wraps to the far side.
// A large one is painted in bands on up to `threads` threads.
QImage facePicture(const ScreenConfig &screen, const MediaResources &media, double time, int TW, int TH, int threads) {
    QImage image = imaging::scratchImage(QSize(TW + 2, TH + 2), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    // The background pixel exactly as fill() writes it.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.fill(colorOf(screen.textBackground));
    const QRgb background = reinterpret_cast<const QRgb *>(probe.constBits())[0];
    const bool mediaContent = screen.content == ContentKind::Image || screen.content == ContentKind::Video;
    std::shared_ptr<MediaResource> resource;
    if (mediaContent && screen.resource) resource = media.value(*screen.resource);
    const QImage picture = resource ? resource->frameAt(time) : QImage();

    uchar *const pixels = image.bits();  // the bands only share these; the QImage stays on this thread
    const int bands = std::clamp(image.height() / kMinBandRows, 1, std::max(threads, 1));
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < bands; ++i)
        rows.emplace_back(image.height() * i / bands, image.height() * (i + 1) / bands);
    const auto paintBand = [&](const std::pair<int, int> &band) {
        paintFaceRows(screen, resource, picture, time, pixels, image.size(), image.bytesPerLine(), background,
                      band.first, band.second);
    };
    if (bands > 1)
        QtConcurrent::blockingMap(imaging::leafPool(), rows, paintBand);
    else
        paintBand(rows.front());

    const qsizetype bpl = image.bytesPerLine();
    uchar *bits = image.bits();
    std::memcpy(bits, bits + bpl, size_t(bpl));
    std::memcpy(bits + (TH + 1) * bpl, bits + TH * bpl, size_t(bpl));
    for (int y = 0; y < TH + 2; ++y) {
        auto *row = reinterpret_cast<QRgb *>(bits + y * bpl);
        row[0] = row[1];
        row[TW + 1] = row[TW];
    }
    return image;
}

// --- shadow ---

// One box pass over the lines [firstLine, endLine): rows when horizontal,
// else columns. Lines are independent of each other.
void boxBlurPass(uchar *data, int width, int height, qsizetype stride, int radius, bool horizontal, int firstLine,
                 int endLine) {
    if (radius <= 0) return;
    const int n = horizontal ? width : height;
    const qsizetype step = horizontal ? 1 : stride;
    const qsizetype lineStep = horizontal ? stride : 1;
    const int window = 2 * radius + 1;
    std::vector<uchar> src(static_cast<std::size_t>(std::max(n, 0)));
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    for (int l = firstLine; l < endLine; ++l) {
        uchar *line = data + l * lineStep;
        for (int i = 0; i < n; ++i)
            src[at(i)] = line[i * step];
        int sum = 0;
        for (int i = 0; i <= std::min(radius, n - 1); ++i)
            sum += src[at(i)];
        for (int i = 0; i < n; ++i) {
            line[i * step] = static_cast<uchar>((sum + window / 2) / window);
            const int add = i + radius + 1;
            const int drop = i - radius;
            if (add < n) sum += src[at(add)];
            if (drop >= 0) sum -= src[at(drop)];
        }
    }
}

// Below this many pixels a blur pass is not worth handing to other threads.
constexpr qsizetype kMinParallelBlurPixels = 256 * 1024;

// Every line of a pass, split over the threads for a large mask.
void boxBlurLines(QImage &mask, int radius, bool horizontal) {
    const int lines = horizontal ? mask.height() : mask.width();
    const int chunks = qsizetype(mask.width()) * mask.height() < kMinParallelBlurPixels
                           ? 1
                           : std::clamp(lines / 16, 1, renderThreads());
    uchar *bits = mask.bits();
    const auto pass = [&](int chunk) {
        boxBlurPass(bits, mask.width(), mask.height(), mask.bytesPerLine(), radius, horizontal, lines * chunk / chunks,
                    lines * (chunk + 1) / chunks);
    };
    if (chunks == 1) {
        pass(0);
        return;
    }
    std::vector<int> indexes(static_cast<size_t>(chunks));
    for (int i = 0; i < chunks; ++i)
        indexes[size_t(i)] = i;
    QtConcurrent::blockingMap(imaging::leafPool(), indexes, pass);
}

// Three box passes approximate a Gaussian of this sigma.
std::array<int, 3> boxRadii(double sigma) {
    const int n = 3;
    const double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i)
        radii[static_cast<std::size_t>(i)] = ((i < m ? wl : wu) - 1) / 2;
    return radii;
}

struct Shadow {
    QImage image;  // black with alpha, at 1/factor of device resolution
    QRectF deviceRect;
};

Shadow blurredShadow(const QPolygonF &device, double sigmaX, double sigmaY, const QRectF &deviceClip) {
    const QRectF reach = device.boundingRect().adjusted(-3 * sigmaX, -3 * sigmaY, 3 * sigmaX, 3 * sigmaY);
    const QRectF area = reach.intersected(deviceClip.adjusted(-3 * sigmaX, -3 * sigmaY, 3 * sigmaX, 3 * sigmaY));
    if (area.isEmpty() || !reach.intersects(deviceClip)) return {};
    const double sigma = std::max(sigmaX, sigmaY);
    const int factor = sigma >= 8 ? 4 : sigma >= 4 ? 2 : 1;
    const QRect cells = QRectF(area.topLeft() / factor, area.bottomRight() / factor).toAlignedRect();
    QImage mask = imaging::scratchImage(cells.size(), QImage::Format_Alpha8);
    if (mask.isNull()) return {};
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        QTransform t;
        t.translate(-cells.x(), -cells.y());
        t.scale(1.0 / factor, 1.0 / factor);
        p.setTransform(t);
        p.fillPath(polygonPath(device), Qt::black);
    }
    const auto rx = boxRadii(sigmaX / factor);
    const auto ry = boxRadii(sigmaY / factor);
    for (size_t i = 0; i < rx.size(); ++i) {
        boxBlurLines(mask, rx[i], true);
        boxBlurLines(mask, ry[i], false);
    }
    // Black with the blurred alpha, premultiplied; written by hand because
    // convertToFormat hands large images to Qt's thread pool.
    QImage shadow = imaging::scratchImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull()) return {};
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *in = mask.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            out[x] = QRgb(in[x]) << 24;
    }
    return {std::move(shadow), QRectF(cells.x() * double(factor), cells.y() * double(factor),
                                      cells.width() * double(factor), cells.height() * double(factor))};
}

// Qt compares points and rectangles fuzzily; a kept picture must be of
// exactly these numbers.
bool exactlyEqual(const QPolygonF &a, const QPolygonF &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](QPointF p, QPointF q) { return p.x() == q.x() && p.y() == q.y(); });
}

bool exactlyEqual(const QRectF &a, const QRectF &b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// A shadow and all it follows from.
struct KeptShadow {
    QPolygonF device;
    double sigmaX = 0;
    double sigmaY = 0;
    QRectF deviceClip;
    Shadow shadow;
};

// The last shadows this thread drew: a screen that stays where it is casts
// the same shadow on every frame, and blurring it is a good part of its
// frame's cost. Bounded in number and in bytes. Not on the threads that
// build several screens' layers at once: each of them gets whichever screen
// comes next, so what it kept would seldom be asked for again.
constexpr std::size_t kKeptShadows = 8;
constexpr qsizetype kMaxKeptShadowBytes = 8LL * 1024 * 1024;
thread_local std::vector<KeptShadow> t_keptShadows;

Shadow buildShadow(const QPolygonF &outline, const QTransform &toDevice, const QRectF &deviceClip) {
    QPolygonF device = toDevice.map(outline.translated(0, kShadowOffset));
    const double sigmaX = kShadowSigma * std::hypot(toDevice.m11(), toDevice.m12());
    const double sigmaY = kShadowSigma * std::hypot(toDevice.m21(), toDevice.m22());
    if (!finite({sigmaX, sigmaY})) return {};
    auto &kept = t_keptShadows;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->sigmaX == sigmaX && it->sigmaY == sigmaY && exactlyEqual(it->deviceClip, deviceClip) &&
            exactlyEqual(it->device, device)) {
            std::rotate(kept.begin(), it, it + 1);  // the most recent first
            return kept.front().shadow;
        }
    }
    Shadow shadow = blurredShadow(device, sigmaX, sigmaY, deviceClip);
    if (shadow.image.sizeInBytes() > kMaxKeptShadowBytes || screenPool()->contains(QThread::currentThread()))
        return shadow;
    kept.insert(kept.begin(), KeptShadow{std::move(device), sigmaX, sigmaY, deviceClip, shadow});
    qsizetype bytes = 0;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        bytes += it->shadow.image.sizeInBytes();
        if (bytes > kMaxKeptShadowBytes || std::size_t(it - kept.begin()) >= kKeptShadows) {
            kept.erase(it, kept.end());
            break;
        }
    }
    return shadow;
}

// --- layer ---

struct ScreenPass {
    const ScreenConfig *screen = nullptr;
    bool visible = false;
    QPolygonF outline;  // scene coordinates
    QImage layer;       // face, upright text and brightness, masked; device pixels
    QPoint layerOrigin;
    Shadow shadow;
};

// Everything the bands of one layer share; read-only while they paint.
struct LayerPaint {
    const ScreenConfig *screen = nullptr;
    QImage texture;  // the padded face picture
    FaceMesh mesh;
    QTransform toLayer;
    QPolygonF layerOutline;
    std::optional<QRectF> textArea;  // upright text: the area the editor laid out
    double time = 0;
    uchar *layerBits = nullptr;
    uchar *maskBits = nullptr;
    QSize size;
    qsizetype bytesPerLine = 0;
};

// The device pixels of a screen's layer: nothing of the screen's face is
// drawn outside them.
QRect layerArea(const QPolygonF &outline, const QTransform &toDevice, const QRectF &deviceClip) {
    return toDevice.map(outline).boundingRect().adjusted(-1, -1, 1, 1).intersected(deviceClip).toAlignedRect();
}

// Paints the rows [top, bottom) of a layer and its mask, through images of
// their own over the shared pixels, clipped to those rows. The transforms
// are those of the whole layer, so the bands together give exactly the
// pixels of one pass over all rows.
void paintLayerRows(const LayerPaint &job, int top, int bottom) {
    const ScreenConfig &s = *job.screen;
    const QRect rows(0, top, job.size.width(), bottom - top);
    QImage layer(job.layerBits, job.size.width(), job.size.height(), job.bytesPerLine,
                 QImage::Format_ARGB32_Premultiplied);
    QImage mask(job.maskBits, job.size.width(), job.size.height(), job.bytesPerLine,
                QImage::Format_ARGB32_Premultiplied);
    // Transparent is all zero bytes.
    std::memset(job.layerBits + top * job.bytesPerLine, 0, size_t((bottom - top) * job.bytesPerLine));
    std::memset(job.maskBits + top * job.bytesPerLine, 0, size_t((bottom - top) * job.bytesPerLine));

    // The face is rasterised straight into the rows, aliased: a triangle
    // covers the pixel centres it contains, so neighbours share their edges
    // without seams or overlap, and the outline mask below smooths the outer
    // edge.
    faceMeshPainter()(job.mesh, job.texture, job.layerBits, job.bytesPerLine, job.size, top, bottom);

    QPainter p(&layer);
    p.setClipRect(rows);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setPen(Qt::NoPen);
    if (s.content == ContentKind::Text && !s.textFollowShape) {
        p.save();
        p.setTransform(job.toLayer);
        p.translate(surfacePoint(s, 0.5, 0.5));
        p.rotate(s.rotation);
        p.translate(-s.width / 2, -s.height / 2);
        const QRectF rect = job.textArea.value_or(QRectF(0, 0, s.width, s.height));
        drawScreenText(p, s, rect, s.height, job.time);
        p.restore();
    }
    fillBrightness(p, QRectF(layer.rect()), s.brightness);

    {
        QPainter m(&mask);
        m.setClipRect(rows);
        m.setRenderHint(QPainter::Antialiasing, true);
        m.fillPath(polygonPath(job.layerOutline), Qt::black);
    }
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
}

void buildLayer(ScreenPass &pass, const QTransform &toDevice, const QRectF &deviceClip, const MediaResources &media,
                double time, int threads) {
    const ScreenConfig &s = *pass.screen;
    const QRect area = layerArea(pass.outline, toDevice, deviceClip);
    if (area.isEmpty()) return;
    QImage layer = imaging::scratchImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // ARGB, not Alpha8: DestinationIn has a direct path for it.
    QImage mask = imaging::scratchImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull() || mask.isNull()) return;
    // Both start transparent: each band clears its own rows.

    const QSize texture = faceTextureSize(s);
    const int TW = texture.width();
    const int TH = texture.height();
    const QImage face = facePicture(s, media, time, TW, TH, threads);
    if (face.isNull()) return;
    LayerPaint job;
    job.screen = &s;
    job.texture = face;
    job.toLayer = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
    job.mesh = faceMesh(s, job.toLayer, TW, TH);
    job.layerOutline = job.toLayer.map(pass.outline);
    if (s.content == ContentKind::Text && !s.textFollowShape) job.textArea = cachedTextArea(s);
    job.time = time;
    job.layerBits = layer.bits();
    job.maskBits = mask.bits();
    job.size = area.size();
    job.bytesPerLine = layer.bytesPerLine();

    const int bands = std::clamp(area.height() / kMinBandRows, 1, std::max(threads, 1));
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < bands; ++i)
        rows.emplace_back(area.height() * i / bands, area.height() * (i + 1) / bands);
    const auto paintBand = [&job](const std::pair<int, int> &band) { paintLayerRows(job, band.first, band.second); };
    if (bands > 1)
        QtConcurrent::blockingMap(imaging::leafPool(), rows, paintBand);
    else
        paintBand(rows.front());

    recycleFaceMesh(std::move(job.mesh));
    pass.layer = std::move(layer);
    pass.layerOrigin = area.topLeft();
}

bool outlineDrawable(const QPolygonF &deviceOutline) {
    for (const QPointF &p : deviceOutline) {
        if (!finite({p.x(), p.y()}) || std::abs(p.x()) > kMaxDeviceCoordinate || std::abs(p.y()) > kMaxDeviceCoordinate)
            return false;
    }
    return true;
}

bool screenNumbersFinite(const ScreenConfig &s) {
    return finite({s.x, s.y, s.width, s.height, s.rotation, s.bend, s.border, s.brightness, s.opacity});
}

QString truncatedMillimetres(double value) {
    if (!std::isfinite(value)) return {};
    double t = std::trunc(value);
    if (t == 0) t = 0;  // no "-0"
    return QString::number(t, 'f', 0) + QStringLiteral(" mm");
}

void drawImageInDevicePixels(QPainter &painter, const QRectF &deviceRect, const QImage &image, double dpr) {
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(deviceRect.topLeft() / dpr, deviceRect.size() / dpr), image, QRectF(image.rect()));
    painter.restore();
}

// Keep in step with every use of the time above: a video's frame (frameAt)
// and scrolling text (drawScreenText).
bool isVideo(const MediaResources &media, const std::optional<int> &id) {
    const auto resource = id ? media.value(*id) : nullptr;
    return resource && resource->kind == MediaKind::Video;
}

bool screenChangesWithTime(const ScreenConfig &screen, const MediaResources &media) {
    const bool mediaContent = screen.content == ContentKind::Image || screen.content == ContentKind::Video;
    if (mediaContent && isVideo(media, screen.resource)) return true;
    return screen.content == ContentKind::Text && screen.textScroll != TextScroll::Fixed;
}

}  // namespace

void drawAnnotation(QPainter &painter, QPointF start, QPointF end, const QString &label, Argb color, double fontSize) {
    if (!finite({start.x(), start.y(), end.x(), end.y()})) return;
    const QTransform toDevice = painter.deviceTransform();
    if (!outlineDrawable(toDevice.map(QPolygonF({start, end})))) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = colorOf(color);
    // Flat ends: the line stops at its points, under the arrowhead tips (Qt's
    // default square cap would stick out past them, and paint a dot for a
    // zero-length arrow).
    QPen pen(c, 2);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(start, end);
    const double theta = std::atan2(end.y() - start.y(), end.x() - start.x());
    painter.setPen(Qt::NoPen);
    painter.setBrush(c);
    auto arrowhead = [&](QPointF tip, double direction) {
        const QPointF points[3] = {
            tip,
            tip + QPointF(std::cos(direction - 0.4), std::sin(direction - 0.4)) * 12,
            tip + QPointF(std::cos(direction + 0.4), std::sin(direction + 0.4)) * 12,
        };
        painter.drawPolygon(points, 3);
    };
    arrowhead(start, theta);
    arrowhead(end, theta + std::numbers::pi);
    const QPointF mid = (start + end) / 2;
    drawLabel(painter, label, color, mid.x(), mid.y() - 12, fontSize);
    painter.restore();
}

void setRenderThreadLimit(int threads) { t_threadLimit = std::max(threads, 0); }

namespace {

// The steps of a picture that paintScene paints: all of them, or those
// before the face of the first screen that moves (its shadow and frame
// included), or those from that face on. When nothing moves, "before" is
// everything; when the background is a video, it is nothing.
enum class Steps { All, BeforeMoving, FromMoving };

// renderScene, of the given steps; with `repaint` (device pixels), only the
// pixels there are painted, each exactly as the whole picture paints it: the
// layers keep the areas of the whole picture, and those that cannot reach
// `repaint` are not built.
void paintScene(QPainter &painter, const Scene &scene, const MediaResources &media, double time, QSizeF size,
                const std::optional<QRect> &repaint, Steps steps) {
    appfonts::ensureAppFonts();
    const double W = scene.width;
    const double H = scene.height;
    if (!std::isfinite(time)) time = 0;
    if (!finite({W, H, size.width(), size.height()}) || !(W > 0) || !(H > 0) || !(size.width() > 0) ||
        !(size.height() > 0))
        return;

    painter.save();
    painter.scale(size.width() / W, size.height() / H);
    const QRectF sceneRect(0, 0, W, H);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(sceneRect, Qt::IntersectClip);

    const QTransform toDevice = painter.deviceTransform();
    QPaintDevice *device = painter.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    QRectF deviceClip = toDevice.mapRect(sceneRect);
    if (painter.hasClipping()) deviceClip = deviceClip.intersected(toDevice.mapRect(painter.clipBoundingRect()));
    if (device && device->width() > 0 && device->height() > 0)
        deviceClip = deviceClip.intersected(QRectF(0, 0, device->width() * dpr, device->height() * dpr));
    if (repaint) {
        const QTransform world = painter.worldTransform();
        painter.resetTransform();
        painter.setClipRect(*repaint, Qt::IntersectClip);
        painter.setWorldTransform(world);
    }

    std::vector<ScreenPass> passes;
    passes.reserve(static_cast<std::size_t>(scene.screens.size()));
    for (const auto &screen : scene.screens) {
        ScreenPass pass;
        pass.screen = &screen;
        if (screenNumbersFinite(screen)) {
            pass.outline = boundary(screen);
            pass.visible = outlineDrawable(toDevice.map(pass.outline));
        }
        passes.push_back(std::move(pass));
    }
    // The first pass that moves: -1 for the background, the pass count when
    // nothing does.
    const std::ptrdiff_t moving = isVideo(media, scene.background)
                                      ? -1
                                      : std::find_if(passes.cbegin(), passes.cend(), [&media](const ScreenPass &pass) {
                                            return pass.visible && screenChangesWithTime(*pass.screen, media);
                                        }) - passes.cbegin();
    // What of pass i (or the background, -1) these steps paint: its shadow
    // and frame, and its face with the labels over it.
    const auto paintsFrame = [&](std::ptrdiff_t i) {
        return steps == Steps::All || (steps == Steps::BeforeMoving ? i <= moving : i > moving);
    };
    const auto paintsFace = [&](std::ptrdiff_t i) {
        return steps == Steps::All || (steps == Steps::BeforeMoving ? i < moving : i >= moving);
    };

    if (paintsFace(-1)) {
        painter.fillRect(sceneRect, colorOf(scene.backgroundColor));
        if (scene.background) {
            if (const auto resource = media.value(*scene.background)) {
                const QImage picture = resource->frameAt(time);
                if (!picture.isNull()) {
                    painter.save();
                    fitMedia(painter, picture, scene.backgroundFit, W, H, scene.backgroundZoom);
                    fillBrightness(painter, sceneRect, scene.backgroundBrightness);
                    painter.restore();
                }
            }
        }
    }

    int visible = 0;
    for (const auto &pass : passes)
        visible += pass.visible ? 1 : 0;
    // The cores left over by one thread per screen paint bands of the layers.
    const int threadsPerLayer = std::max(1, renderThreads() / std::max(visible, 1));
    auto prepare = [&](ScreenPass &pass) {
        const std::ptrdiff_t i = &pass - passes.data();
        if (!pass.visible) return;
        if (pass.screen->shadow && paintsFrame(i)) pass.shadow = buildShadow(pass.outline, toDevice, deviceClip);
        if (!paintsFace(i)) return;
        if (repaint && !layerArea(pass.outline, toDevice, deviceClip).intersects(*repaint)) return;
        buildLayer(pass, toDevice, deviceClip, media, time, threadsPerLayer);
    };
    if (visible > 1 && renderThreads() > 1)
        QtConcurrent::blockingMap(screenPool(), passes, prepare);
    else
        std::for_each(passes.begin(), passes.end(), prepare);

    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(passes.size()); ++i) {
        const ScreenPass &pass = passes[std::size_t(i)];
        if (!pass.visible) continue;
        const ScreenConfig &s = *pass.screen;
        if (paintsFrame(i)) {
            if (!pass.shadow.image.isNull()) {
                painter.save();
                painter.setOpacity(kShadowAlpha / 255.0);
                drawImageInDevicePixels(painter, pass.shadow.deviceRect, pass.shadow.image, dpr);
                painter.restore();
            }

            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            const QPainterPath path = polygonPath(pass.outline);
            painter.fillPath(path, colorOf(s.borderColor));
            if (s.border > 0) {
                QPen pen(colorOf(s.borderColor), std::min(2 * s.border, kMaxStrokeWidth));
                pen.setJoinStyle(Qt::RoundJoin);
                painter.strokePath(path, pen);
            }
            painter.restore();
        }
        if (!paintsFace(i)) continue;

        if (!pass.layer.isNull()) {
            // The screen's picture opacity ("画面不透明度") fades the face, its
            // text and brightness over the frame; frame and shadow stay.
            painter.save();
            painter.setOpacity(std::clamp(std::isfinite(s.opacity) ? s.opacity : 1.0, 0.0, 1.0));
            drawImageInDevicePixels(painter, QRectF(pass.layerOrigin, pass.layer.size()), pass.layer, dpr);
            painter.restore();
        }

        if (s.dimensions) {
            const QPointF p00 = surfacePoint(s, 0, 0);
            const QPointF p10 = surfacePoint(s, 1, 0);
            const QPointF p11 = surfacePoint(s, 1, 1);
            drawAnnotation(painter, p00 - QPointF(0, 35), p10 - QPointF(0, 35), truncatedMillimetres(s.physicalWidth),
                           s.annotationColor, s.annotationSize);
            drawAnnotation(painter, p10 + QPointF(40, 0), p11 + QPointF(40, 0), truncatedMillimetres(s.physicalHeight),
                           s.annotationColor, s.annotationSize);
        }
    }

    if (paintsFace(std::ptrdiff_t(passes.size()))) {
        for (const auto &a : scene.annotations)
            drawAnnotation(painter, a.start, a.end, a.label, a.color, a.size);
    }
    painter.restore();
}

// A picture to paint steps into: Format_RGB32, as renderSceneImage makes.
bool paintable(const QImage &image) { return !image.isNull() && image.format() == QImage::Format_RGB32; }

}  // namespace

void renderScene(QPainter &painter, const Scene &scene, const MediaResources &media, double time, QSizeF size) {
    paintScene(painter, scene, media, time, size, std::nullopt, Steps::All);
}

void releaseRenderBuffers() {
    t_keptShadows.clear();
    releaseFaceMeshBuffers();
    imaging::releaseScratchImages();
}

void loadSceneFonts(const Scene &scene) {
    appfonts::ensureAppFonts();
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&pixel);
    bool labels = !scene.annotations.isEmpty();
    for (const ScreenConfig &screen : scene.screens) {
        if (screen.content == ContentKind::Text && screenNumbersFinite(screen))
            drawScreenText(painter, screen, QRectF(0, 0, screen.width, screen.height), screen.height, 0);
        labels = labels || screen.dimensions || screen.content == ContentKind::Image ||
                 screen.content == ContentKind::Video;
    }
    if (labels) drawLabel(painter, QStringLiteral("0"), kPlaceholderColor, 0, 0, 24);
}

void renderSceneUnderMoving(QImage &image, const Scene &scene, const MediaResources &media) {
    if (!paintable(image)) return;
    image.fill(Qt::white);
    QPainter painter(&image);
    paintScene(painter, scene, media, 0, QSizeF(image.size()), std::nullopt, Steps::BeforeMoving);
}

void renderSceneFromMoving(QImage &image, const Scene &scene, const MediaResources &media, double time,
                           std::optional<QRect> area) {
    if (!paintable(image)) return;
    if (area) {
        area = area->intersected(image.rect());
        if (area->isEmpty()) return;
    }
    QPainter painter(&image);
    paintScene(painter, scene, media, time, QSizeF(image.size()), area, Steps::FromMoving);
}

bool sceneIsStill(const Scene &scene, const MediaResources &media) {
    if (isVideo(media, scene.background)) return false;
    return std::none_of(scene.screens.cbegin(), scene.screens.cend(),
                        [&media](const ScreenConfig &screen) { return screenChangesWithTime(screen, media); });
}

namespace {

// Calls `use(screen, area)` for each screen drawn in a picture of `size` of
// the scene, with its layer's area there, in the transform and clip that
// renderSceneImage paints such a picture in.
template <typename Use>
void forEachLayerArea(const Scene &scene, QSize size, Use &&use) {
    if (size.isEmpty() || !finite({scene.width, scene.height}) || !(scene.width > 0) || !(scene.height > 0)) return;
    const QTransform toDevice = QTransform::fromScale(size.width() / scene.width, size.height() / scene.height);
    const QRectF deviceClip =
        toDevice.mapRect(QRectF(0, 0, scene.width, scene.height)).intersected(QRectF(QPoint(0, 0), size));
    for (const ScreenConfig &screen : scene.screens) {
        if (!screenNumbersFinite(screen)) continue;
        const QPolygonF outline = boundary(screen);
        if (!outlineDrawable(toDevice.map(outline))) continue;
        use(screen, layerArea(outline, toDevice, deviceClip));
    }
}

}  // namespace

qint64 sceneWorkingBytes(const Scene &scene, QSize size) {
    const auto bytesOf = [](qint64 width, qint64 height) { return width * height * 4; };
    qint64 layers = 0;
    qint64 face = 0;
    forEachLayerArea(scene, size, [&](const ScreenConfig &screen, QRect area) {
        layers += 2 * bytesOf(area.width(), area.height());  // the layer and its mask
        const QSize texture = faceTextureSize(screen);
        face = std::max(face, bytesOf(texture.width() + 2, texture.height() + 2));  // padded
    });
    return layers + face;
}

QRect sceneChangingArea(const Scene &scene, const MediaResources &media, QSize size) {
    const QRect picture(QPoint(0, 0), size);
    if (size.isEmpty() || !finite({scene.width, scene.height}) || !(scene.width > 0) || !(scene.height > 0)) return {};
    if (isVideo(media, scene.background)) return picture;
    QRect area;
    forEachLayerArea(scene, size, [&](const ScreenConfig &screen, QRect layer) {
        // The margin covers any rounding in which renderScene's own
        // transform differs.
        if (screenChangesWithTime(screen, media)) area |= layer.adjusted(-2, -2, 2, 2);
    });
    return area.intersected(picture);
}

QImage renderSceneImage(const Scene &scene, const MediaResources &media, double time, QSize size) {
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    renderScene(painter, scene, media, time, QSizeF(size));
    painter.end();
    return image;
}

}  // namespace effect
