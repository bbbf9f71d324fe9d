#include "effect/test_effect.h"

#include "effect/painter_face_mesh.h"

#include "app/effect/face_mesh.h"
#include "app/effect/render.h"
#include "app/effect/text_layout.h"
#include "app/theme/shipped_font.h"

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

using namespace effect;

Q_DECLARE_METATYPE(effect::MediaResources)

namespace {

QImage render(const Scene &scene, QSize size = QSize(1920, 1080), const MediaResources &media = {}, double time = 0) {
    return renderSceneImage(scene, media, time, size);
}

QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y) | 0xff000000u; }

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

#define QCOMPARE_COLOR(actual, expected, tolerance)                                                                    \
    QVERIFY2(channelDistance((actual), (expected)) <= (tolerance),                                                     \
             qPrintable(QStringLiteral("#%1 vs #%2")                                                                   \
                            .arg((actual) & 0xffffff, 6, 16, QChar(u'0'))                                              \
                            .arg((expected) & 0xffffff, 6, 16, QChar(u'0'))))

int countNear(const QImage &image, const QRect &area, QRgb color, int tolerance) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (channelDistance(at(image, x, y), color) <= tolerance) ++n;
        }
    }
    return n;
}

Scene oneScreen(const ScreenConfig &screen) {
    Scene scene;
    scene.screens = {screen};
    return scene;
}

std::shared_ptr<MediaResource> picture(int id, QColor color, QSize size = QSize(64, 32)) {
    auto r = std::make_shared<MediaResource>(id, MediaKind::Image, QStringLiteral("p.png"),
                                             QStringLiteral("/tmp/p.png"));
    r->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    r->image.fill(color);
    return r;
}

}  // namespace

void EffectRenderTest::initTestCase() { appfonts::ensureAppFonts(); }

void EffectRenderTest::defaultSceneColours() {
    const QImage image = render(Scene());
    QCOMPARE(image.size(), QSize(1920, 1080));
    // Background, face (away from the text), and the 12 px frame outside the outline.
    QCOMPARE_COLOR(at(image, 40, 40), 0xff253248, 0);
    QCOMPARE_COLOR(at(image, 1900, 60), 0xff253248, 0);
    QCOMPARE_COLOR(at(image, 430, 360), 0xff050505, 0);
    QCOMPARE_COLOR(at(image, 1440, 660), 0xff050505, 0);
    QCOMPARE_COLOR(at(image, 404, 510), 0xff141a24, 0);
    QCOMPARE_COLOR(at(image, 935, 334), 0xff141a24, 0);
    QCOMPARE_COLOR(at(image, 1466, 600), 0xff141a24, 0);
    // The red text "欢迎光临" in the middle of the face.
    QVERIFY(countNear(image, QRect(700, 420, 470, 180), 0xffff3b3b, 10) > 3000);
    QVERIFY(countNear(image, QRect(410, 340, 200, 340), 0xffff3b3b, 60) == 0);
    // The shadow darkens the background below the frame and fades away.
    const QRgb under = at(image, 935, 706);
    QVERIFY(qRed(under) < 0x25 - 4 && qBlue(under) < 0x48 - 8);
    QVERIFY(channelDistance(under, 0xff000000) > 5);
    QCOMPARE_COLOR(at(image, 935, 800), 0xff253248, 1);
    // Above the screen the shadow (10 px lower) hardly reaches.
    QVERIFY(channelDistance(at(image, 935, 300), 0xff253248) < channelDistance(under, 0xff253248));
    // The outer edge is anti-aliased: some frame pixels blend with the background.
    int blended = 0;
    for (int y = 320; y < 330; ++y) {
        const QRgb c = at(image, 935, y);
        if (channelDistance(c, 0xff141a24) > 3 && channelDistance(c, 0xff253248) > 3) ++blended;
    }
    QVERIFY(blended >= 1);
}

void EffectRenderTest::warpedFaceHasNoSeams_data() {
    QTest::addColumn<ScreenConfig>("screen");
    const Shape shapes[] = {Shape::Curve, Shape::Fold, Shape::Cylinder, Shape::Circle, Shape::Free};
    for (Shape shape : shapes) {
        ScreenConfig s = ScreenConfig::create(1);
        s.shape = shape;
        s.rotation = 7;
        s.cols = 7;
        s.rows = 3;
        if (shape == Shape::Free) {
            s.corners[1] = {0.05, 0.1};
            s.mesh.insert({3, 1}, {0.02, -0.03});
        }
        QTest::newRow(qPrintable(keyOf(shape))) << s;
    }
    // The finest grid: most of its triangles are smaller than a pixel, so
    // nearly every pixel sits on or next to a shared edge.
    ScreenConfig fine = ScreenConfig::create(1);
    fine.shape = Shape::Free;
    fine.rotation = -11;
    fine.cols = kMaxGrid;
    fine.rows = kMaxGrid;
    fine.mesh.insert({100, 100}, {0.01, 0.02});
    fine.mesh.insert({40, 160}, {-0.02, 0.01});
    QTest::newRow("free, 200 x 200") << fine;
    fine.shape = Shape::Curve;
    fine.mesh.clear();
    QTest::newRow("curve, 200 x 200") << fine;
}

void EffectRenderTest::warpedFaceHasNoSeams() {
    // Uniform white faces on warped meshes: every pixel well inside the
    // outline must be exactly the face colour, with no seams between triangles.
    QFETCH(ScreenConfig, screen);
    ScreenConfig s = screen;
    s.textBackground = 0xffffffff;
    s.content = ContentKind::Text;
    s.text = QString();
    for (QSize size : {QSize(1920, 1080), QSize(1000, 563)}) {
        const QImage image = render(oneScreen(s), size);
        const double sx = size.width() / 1920.0, sy = size.height() / 1080.0;
        int checked = 0, off = 0;
        for (int j = 3; j <= 37; ++j) {
            for (int k = 3; k <= 77; ++k) {
                // The pixel containing the point; face interior far from the outline.
                const QPointF p = surfacePoint(s, k / 80.0, j / 40.0);
                const int x = int(p.x() * sx), y = int(p.y() * sy);
                ++checked;
                if (at(image, x, y) != 0xffffffff) ++off;
            }
        }
        QVERIFY(checked > 2000);
        QVERIFY2(off == 0, qPrintable(QStringLiteral("%1 of %2 samples not white").arg(off).arg(checked)));
        // And a dense scan of the interior by outline: no grey line crosses it.
        QPolygonF inner;
        for (int i = 0; i <= 20; ++i)
            inner << surfacePoint(s, 0.1 + 0.8 * i / 20, 0.1);
        for (int i = 0; i <= 20; ++i)
            inner << surfacePoint(s, 0.9 - 0.8 * i / 20, 0.9);
        QImage region(size, QImage::Format_Alpha8);
        region.fill(0);
        {
            QPainter p(&region);
            p.scale(sx, sy);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPolygon(inner);
        }
        int grey = 0;
        for (int y = 0; y < size.height(); ++y) {
            const uchar *in = region.constScanLine(y);
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                if (in[x] && (row[x] | 0xff000000u) != 0xffffffff) ++grey;
            }
        }
        QVERIFY2(grey == 0,
                 qPrintable(
                     QStringLiteral("%1 seam pixels at %2 x %3").arg(grey).arg(size.width()).arg(size.height())));
    }
}

void EffectRenderTest::rasterisedFacesMatchThePainterTriangles_data() {
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<MediaResources>("media");

    Scene curved;
    curved.screens[0].shape = Shape::Curve;
    QTest::newRow("default curved") << curved << MediaResources{};

    Scene fold;
    fold.screens[0].shape = Shape::Fold;
    fold.screens[0].bend = 0.8;
    fold.screens[0].rotation = -5;
    fold.screens[0].content = ContentKind::Bars;
    QTest::newRow("fold") << fold << MediaResources{};

    Scene cylinder;
    cylinder.screens[0].shape = Shape::Cylinder;
    cylinder.screens[0].text = QStringLiteral("欢迎光临 LED 0123");
    cylinder.screens[0].brightness = 1.3;
    QTest::newRow("cylinder") << cylinder << MediaResources{};

    // A picture with detail in every pixel: any change of the sampling shows.
    QImage noise(700, 400, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    auto resource = std::make_shared<MediaResource>(3, MediaKind::Image, QStringLiteral("n.png"),
                                                    QStringLiteral("/n.png"));
    resource->image = noise;
    Scene circle;
    circle.screens[0].shape = Shape::Circle;
    circle.screens[0].height = 600;
    circle.screens[0].y = 200;
    circle.screens[0].content = ContentKind::Image;
    circle.screens[0].resource = 3;
    QTest::newRow("circle, picture") << circle << MediaResources{{3, resource}};

    Scene free;
    ScreenConfig &f = free.screens[0];
    f.shape = Shape::Free;
    f.cols = 9;
    f.rows = 5;
    f.rotation = 12;
    f.corners[1] = {0.06, -0.1};
    f.corners[3] = {-0.04, 0.08};
    f.mesh.insert({3, 2}, {0.05, -0.04});
    f.mesh.insert({7, 4}, {-0.03, 0.06});
    f.content = ContentKind::Image;
    f.resource = 3;
    QTest::newRow("free, nodes moved") << free << MediaResources{{3, resource}};

    // The flat face goes through the same rasteriser as one cell.
    Scene flat;
    flat.screens[0].content = ContentKind::Image;
    flat.screens[0].resource = 3;
    QTest::newRow("flat, picture") << flat << MediaResources{{3, resource}};

    Scene grid;
    grid.screens.clear();
    for (int i = 1; i <= 2; ++i) {
        ScreenConfig s = ScreenConfig::create(i);
        s.shape = i == 1 ? Shape::Free : Shape::Curve;
        s.cols = kMaxGrid;
        s.rows = kMaxGrid;
        s.width = 840;
        s.height = 400;
        s.x = 60 + (i - 1) * 960;
        s.y = 300;
        s.rotation = i == 1 ? 0 : 8;
        s.content = i == 1 ? ContentKind::Text : ContentKind::Bars;
        s.mesh.insert({100, 100}, {0.01, 0.02});
        grid.screens.append(s);
    }
    QTest::newRow("200 x 200 grid, warped") << grid << MediaResources{};
}

namespace {

std::atomic<int> g_painterFaces{0};

void paintCountedFace(const FaceMesh &mesh, const QImage &texture, uchar *bits, qsizetype bytesPerLine, QSize size,
                      int top, int bottom) {
    ++g_painterFaces;
    paintFaceMeshWithPainter(mesh, texture, bits, bytesPerLine, size, top, bottom);
}

// Mean and largest difference of the colour channels, in 1/255.
std::pair<double, int> channelDifference(const QImage &a, const QImage &b) {
    qint64 sum = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int d : {std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                          std::abs(qBlue(ra[x]) - qBlue(rb[x]))}) {
                sum += d;
                worst = std::max(worst, d);
            }
        }
    }
    return {double(sum) / (3.0 * a.width() * a.height()), worst};
}

}  // namespace

void EffectRenderTest::rasterisedFacesMatchThePainterTriangles() {
    QFETCH(Scene, scene);
    QFETCH(MediaResources, media);
    // At the scene's own size a flat face maps its picture one to one; the
    // other size scales each axis by its own odd factor.
    for (QSize size : {QSize(1920, 1080), QSize(1003, 577)}) {
        g_painterFaces = 0;
        setFaceMeshPainterForTesting(&paintCountedFace);
        const QImage reference = render(scene, size, media);
        setFaceMeshPainterForTesting(nullptr);
        QVERIFY(g_painterFaces > 0);
        const QImage image = render(scene, size, media);
        const auto [mean, worst] = channelDifference(image, reference);
        QVERIFY2(mean <= 1.0 && worst <= 16, qPrintable(QStringLiteral("%1 x %2: mean %3, worst %4 of 255")
                                                            .arg(size.width())
                                                            .arg(size.height())
                                                            .arg(mean)
                                                            .arg(worst)));
    }
}

void EffectRenderTest::flatAndNearlyFlatLookTheSame() {
    Scene scene;
    scene.screens[0].rotation = 8;
    const QImage flat = render(scene);
    scene.screens[0].corners[0] = {0.001, 0};  // goes through the warped grid
    const QImage warped = render(scene);
    int differing = 0, total = 0;
    for (int y = 300; y < 780; ++y) {
        for (int x = 380; x < 1500; ++x) {
            ++total;
            if (channelDistance(at(flat, x, y), at(warped, x, y)) > 48) ++differing;
        }
    }
    // Within about a pixel: only glyph and outline edges may differ.
    QVERIFY2(differing < total / 200, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(total)));

    // A 2400 px flat screen and the same screen as a curve at bend 0 share a
    // 1920-wide face picture stretched over the whole box.
    Scene wide;
    wide.width = 3840;
    wide.height = 1080;
    ScreenConfig s = ScreenConfig::create(1);
    s.x = 100;
    s.y = 100;
    s.width = 2400;
    s.height = 400;
    s.content = ContentKind::Bars;
    wide.screens = {s};
    const QImage planeImage = render(wide, QSize(3840, 1080));
    wide.screens[0].shape = Shape::Curve;
    wide.screens[0].bend = 0;
    const QImage curveImage = render(wide, QSize(3840, 1080));
    for (int i = 0; i < 7; ++i) {
        const int x = int(100 + (i + 0.5) * 2400 / 7.0);
        QCOMPARE_COLOR(at(planeImage, x, 300), at(curveImage, x, 300), 2);
    }
    QCOMPARE_COLOR(at(planeImage, 100 + 2400 - 60, 300), 0xff3d61e9, 0);  // last bar reaches the right edge
}

void EffectRenderTest::brightnessDarkensTheRotatedOutline() {
    ScreenConfig s = ScreenConfig::create(1);
    s.rotation = 30;
    s.textBackground = 0xffffffff;
    s.text = QString();
    s.brightness = 0.5;
    s.shadow = false;
    const QImage image = render(oneScreen(s));
    const int expected = int(std::lround(255 * (1 - 0.425)));
    // Inside the turned outline: white darkened by black at 0.425.
    for (QPointF uv : {QPointF(0.5, 0.5), QPointF(0.05, 0.1), QPointF(0.95, 0.9)}) {
        const QPointF p = surfacePoint(s, uv.x(), uv.y());
        QCOMPARE_COLOR(at(image, int(p.x()), int(p.y())), qRgb(expected, expected, expected), 2);
    }
    // The frame just outside keeps its colour; the canvas beyond too.
    const QPointF outside = surfacePoint(s, 0.5, -4.0 / 340);
    QCOMPARE_COLOR(at(image, int(std::round(outside.x())), int(std::round(outside.y()))), 0xff141a24, 3);
    const QPointF far = surfacePoint(s, 0.5, -60.0 / 340);
    QCOMPARE_COLOR(at(image, int(far.x()), int(far.y())), 0xff253248, 0);

    s.brightness = 2;  // white at 0.55 over a black face
    s.textBackground = 0xff000000;
    const QImage bright = render(oneScreen(s));
    const QPointF c = surfacePoint(s, 0.3, 0.3);
    const int lifted = int(std::lround(255 * 0.55));
    QCOMPARE_COLOR(at(bright, int(c.x()), int(c.y())), qRgb(lifted, lifted, lifted), 2);
}

void EffectRenderTest::missingMediaShowsFillAndPlaceholder() {
    ScreenConfig s = ScreenConfig::create(1);
    s.content = ContentKind::Image;
    s.resource = 5;
    s.textBackground = 0xff102030;
    const QImage image = render(oneScreen(s));
    QCOMPARE_COLOR(at(image, 430, 660), 0xff102030, 0);
    // "请上传屏内素材" in #8eabc7, centred, bottom at the face's middle.
    QVERIFY(countNear(image, QRect(835, 480, 200, 31), 0xff8eabc7, 12) > 80);
    QCOMPARE(countNear(image, QRect(835, 515, 200, 40), 0xff8eabc7, 12), 0);

    // Loaded: the picture covers the face.
    MediaResources media;
    media.insert(5, picture(5, QColor(0, 200, 0)));
    const QImage shown = render(oneScreen(s), QSize(1920, 1080), media);
    QCOMPARE_COLOR(at(shown, 935, 510), qRgb(0, 200, 0), 0);
    QCOMPARE_COLOR(at(shown, 420, 350), qRgb(0, 200, 0), 0);

    // A loaded video without frames leaves only the fill.
    s.content = ContentKind::Video;
    MediaResources videos;
    videos.insert(5, std::make_shared<MediaResource>(5, MediaKind::Video, QStringLiteral("v.mp4"),
                                                     QStringLiteral("/v.mp4")));
    const QImage empty = render(oneScreen(s), QSize(1920, 1080), videos);
    QCOMPARE(countNear(empty, QRect(835, 480, 200, 31), 0xff8eabc7, 12), 0);
    QCOMPARE_COLOR(at(empty, 935, 500), 0xff102030, 0);
}

void EffectRenderTest::missingBackgroundShowsOnlyTheColour() {
    Scene scene;
    scene.screens.clear();
    scene.background = 3;
    scene.backgroundBrightness = 0.2;  // not applied without a picture
    const QImage image = render(scene, QSize(640, 360));
    QCOMPARE_COLOR(at(image, 10, 10), 0xff253248, 0);
    QCOMPARE_COLOR(at(image, 630, 350), 0xff253248, 0);
}

void EffectRenderTest::loadedBackgroundIsFittedAndBrightened() {
    Scene scene;
    scene.screens.clear();
    scene.background = 3;
    scene.backgroundFit = Fit::Contain;  // a square picture leaves bands at the sides
    MediaResources media;
    media.insert(3, picture(3, QColor(200, 100, 0), QSize(100, 100)));
    QImage image = render(scene, QSize(1920, 1080), media);
    QCOMPARE_COLOR(at(image, 960, 540), qRgb(200, 100, 0), 0);
    QCOMPARE_COLOR(at(image, 100, 540), 0xff253248, 0);
    scene.backgroundFit = Fit::Cover;
    scene.backgroundBrightness = 1.5;  // white at 0.275 over the whole scene
    image = render(scene, QSize(1920, 1080), media);
    const auto lift = [](int c) { return int(std::lround(c + (255 - c) * 0.275)); };
    QCOMPARE_COLOR(at(image, 100, 540), qRgb(lift(200), lift(100), lift(0)), 2);
}

void EffectRenderTest::barsAcrossTheFace() {
    ScreenConfig s = ScreenConfig::create(1);
    s.x = 0;
    s.y = 0;
    s.width = 700;  // texture 700 wide: bars of 100
    s.height = 100;
    s.content = ContentKind::Bars;
    s.shadow = false;
    s.border = 0;
    const QImage image = render(oneScreen(s));
    const QRgb colours[] = {0xffffffff, 0xffffe636, 0xff36e5ed, 0xff4cde72, 0xffef4bca, 0xffed4856, 0xff3d61e9};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE_COLOR(at(image, 100 * i + 2, 50), colours[i], 0);
        QCOMPARE_COLOR(at(image, 100 * i + 97, 50), colours[i], 0);
    }
}

void EffectRenderTest::opacityFadesTheFaceOverTheFrame() {
    ScreenConfig s = ScreenConfig::create(1);
    s.text = QString();
    s.textBackground = 0xffffffff;
    s.borderColor = 0xff000000;
    s.opacity = 0.5;
    const QImage image = render(oneScreen(s));
    QCOMPARE_COLOR(at(image, 935, 510), qRgb(128, 128, 128), 1);
    QCOMPARE_COLOR(at(image, 404, 510), 0xff000000, 0);  // the frame does not fade
}

void EffectRenderTest::dimensionsAndAnnotationsAreDrawn() {
    Scene scene;
    ScreenConfig &s = scene.screens[0];
    s.dimensions = true;
    s.physicalWidth = 2999.9;
    s.annotationColor = 0xff00ff00;
    scene.annotations.append({QPointF(100, 950), QPointF(600, 950), QStringLiteral("宽 3 m"), 0xffffff00, 30});
    scene.annotations.append({QPointF(1700, 100), QPointF(1700, 100), QStringLiteral("点"), 0xff00ffff, 20});
    const QImage image = render(scene);
    // Top arrow 35 px above the top edge; right arrow 40 px right of it.
    QCOMPARE_COLOR(at(image, 935, 305), 0xff00ff00, 30);
    QCOMPARE_COLOR(at(image, 1500, 510), 0xff00ff00, 30);
    QVERIFY(countNear(image, QRect(850, 270, 170, 32), 0xff00ff00, 40) > 100);  // "2999 mm"
    // Free annotation: line, arrowheads at both ends, label above.
    QCOMPARE_COLOR(at(image, 350, 950), 0xffffff00, 30);
    QCOMPARE_COLOR(at(image, 106, 950), 0xffffff00, 30);
    QVERIFY(countNear(image, QRect(300, 900, 100, 38), 0xffffff00, 40) > 30);
    // A zero-length annotation still shows its label and arrowheads along x.
    QVERIFY(countNear(image, QRect(1688, 94, 24, 12), 0xff00ffff, 40) > 20);
    QVERIFY(countNear(image, QRect(1680, 60, 40, 28), 0xff00ffff, 40) > 10);
}

void EffectRenderTest::annotationLineEndsAtItsPoints_data() {
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QList<QPoint>>("beyond");  // pixels just past the tips: empty
    QTest::addColumn<QList<QPoint>>("on");      // pixels on the line: painted
    QTest::newRow("left to right") << QPointF(100, 100) << QPointF(300, 100)
                                   << QList<QPoint>{{99, 99}, {99, 100}, {300, 99}, {300, 100}}
                                   << QList<QPoint>{{200, 99}, {200, 100}};
    QTest::newRow("right to left") << QPointF(300, 100) << QPointF(100, 100)
                                   << QList<QPoint>{{99, 99}, {99, 100}, {300, 99}, {300, 100}}
                                   << QList<QPoint>{{200, 99}, {200, 100}};
    QTest::newRow("top to bottom") << QPointF(200, 50) << QPointF(200, 150)
                                   << QList<QPoint>{{199, 49}, {200, 49}, {199, 150}, {200, 150}}
                                   << QList<QPoint>{{199, 100}, {200, 100}};
    // Start equals end: no line at all, only the two arrowheads along x.
    QTest::newRow("zero length") << QPointF(100.5, 100.5) << QPointF(100.5, 100.5)
                                 << QList<QPoint>{{100, 99}, {100, 101}} << QList<QPoint>{{106, 100}, {95, 100}};
}

void EffectRenderTest::annotationLineEndsAtItsPoints() {
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QList<QPoint>, beyond);
    QFETCH(QList<QPoint>, on);
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawAnnotation(p, start, end, QString(), 0xffff0000, 20);
    p.end();
    for (const QPoint &pixel : beyond)
        QVERIFY2(
            qAlpha(image.pixel(pixel)) < 16,
            qPrintable(
                QStringLiteral("(%1, %2): alpha %3").arg(pixel.x()).arg(pixel.y()).arg(qAlpha(image.pixel(pixel)))));
    for (const QPoint &pixel : on)
        QVERIFY2(qAlpha(image.pixel(pixel)) > 200,
                 qPrintable(QStringLiteral("(%1, %2)").arg(pixel.x()).arg(pixel.y())));
}

void EffectRenderTest::stretchesToAnotherAspectRatio() {
    const QImage wide = render(Scene(), QSize(1920, 540));
    // The frame's left edge stays at x = 404 while the face halves in height.
    QCOMPARE_COLOR(at(wide, 404, 255), 0xff141a24, 0);
    QCOMPARE_COLOR(at(wide, 430, 180), 0xff050505, 0);
    QCOMPARE_COLOR(at(wide, 430, 166), 0xff141a24, 4);
    QCOMPARE_COLOR(at(wide, 430, 150), 0xff253248, 12);
    const QImage small = render(Scene(), QSize(1000, 563));
    QCOMPARE_COLOR(at(small, 225, 188), 0xff050505, 0);
}

void EffectRenderTest::extremeValuesSkipInsteadOfFailing() {
    Scene scene;
    ScreenConfig base = ScreenConfig::create(1);
    QList<ScreenConfig> screens;
    ScreenConfig s = base;
    s.width = 1e308;
    s.x = -5e307;
    screens << s;
    s = base;
    s.x = 1e300;
    screens << s;
    s = base;
    s.width = -500;  // mirrored
    s.height = 0;
    screens << s;
    s = base;
    s.rotation = 1e300;
    s.contentZoom = 0;
    s.fontSizePercent = -5;
    screens << s;
    s = base;
    s.border = 1e300;
    s.annotationSize = -3;
    s.dimensions = true;
    s.physicalWidth = 1e300;
    screens << s;
    s = base;
    s.x = NAN;
    screens << s;
    s = base;
    s.shape = Shape::Cylinder;
    s.cols = 200;
    s.rows = 200;
    s.width = 1e-300;
    screens << s;
    s = base;
    s.brightness = INFINITY;
    s.opacity = NAN;
    s.textSpeed = 1e308;
    s.textScroll = TextScroll::Forward;
    screens << s;
    scene.screens = screens;
    scene.annotations.append({QPointF(1e300, 0), QPointF(0, 0), QStringLiteral("x"), 0xffffffff, 24});
    scene.annotations.append({QPointF(NAN, 0), QPointF(0, INFINITY), QStringLiteral("x"), 0xffffffff, NAN});
    const QImage image = render(scene, QSize(800, 450), {}, 1e12);
    QVERIFY(!image.isNull());
    // Nothing at all for a scene of no size, or an output of no size.
    Scene empty;
    empty.width = 0;
    QVERIFY(!render(empty, QSize(100, 100)).isNull());
    QVERIFY(render(Scene(), QSize(0, 100)).isNull());
}

void EffectRenderTest::videoFrameChoice() {
    MediaResource video(4, MediaKind::Video, QStringLiteral("v.mp4"), QStringLiteral("/v.mp4"));
    QVERIFY(video.frameAt(1).isNull());
    for (int i = 0; i < 12; ++i) {
        QImage frame(2, 2, QImage::Format_RGB32);
        frame.fill(qRgb(i, 0, 0));
        video.frames.append(frame);
    }
    QCOMPARE(qRed(video.frameAt(1.2).pixel(0, 0)), 0);
    QCOMPARE(qRed(video.frameAt(1.1).pixel(0, 0)), 11);
    QCOMPARE(qRed(video.frameAt(0.35).pixel(0, 0)), 3);
    QCOMPARE(qRed(video.frameAt(-0.05).pixel(0, 0)), 11);  // never a negative index
    QVERIFY(!video.frameAt(1e300).isNull());
    QVERIFY(!video.frameAt(NAN).isNull());

    MediaResource still(5, MediaKind::Image, QStringLiteral("p.png"), QStringLiteral("/p.png"));
    QVERIFY(still.frameAt(0).isNull());
    still.image = QImage(3, 3, QImage::Format_RGB32);
    QCOMPARE(still.frameAt(99).size(), QSize(3, 3));
}

void EffectRenderTest::labelTextsAreInTheShippedFont() {
    // Labels are drawn in the shipped subset only; a missing glyph would be a box.
    const QRawFont font(appfonts::shippedFontBytes(), 24);
    QVERIFY(font.isValid());
    QCOMPARE(font.familyName(), QStringLiteral("NotoSansSC"));
    QString texts = QStringLiteral("请上传屏内素材 0123456789 mm -屏体 欢迎光临");
    for (const auto &shape : shapeLabels())
        texts += shape.label;
    for (const uint cp : texts.toUcs4())
        QVERIFY2(font.supportsCharacter(cp), qPrintable(QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1)));
}

void EffectRenderTest::parallelRenderIsPixelIdentical_data() {
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("time");
    QTest::addColumn<MediaResources>("media");

    Scene one;
    one.screens[0].shape = Shape::Curve;
    one.screens[0].x = 60;
    one.screens[0].y = 40;
    one.screens[0].width = 1780;
    one.screens[0].height = 940;
    one.screens[0].content = ContentKind::Bars;
    QTest::newRow("one curved screen over the frame") << one << QSize(1920, 1080) << 0.0 << MediaResources{};

    // Upright text across band edges, brightness, opacity, a rotated face.
    Scene text = one;
    ScreenConfig &t = text.screens[0];
    t.shape = Shape::Plane;
    t.rotation = 7;
    t.content = ContentKind::Text;
    t.text = QStringLiteral("欢迎光临\n第一屏");
    t.textFollowShape = false;
    t.fontSizePercent = 40;
    t.brightness = 1.4;
    t.opacity = 0.7;
    QTest::newRow("upright text, odd size") << text << QSize(1333, 751) << 0.0 << MediaResources{};

    Scene scrolling = one;
    scrolling.screens[0].shape = Shape::Cylinder;
    scrolling.screens[0].content = ContentKind::Text;
    scrolling.screens[0].text = QStringLiteral("滚动字幕 LED");
    scrolling.screens[0].textScroll = TextScroll::Backward;
    scrolling.screens[0].brightness = 0.6;
    QTest::newRow("scrolling text on a cylinder") << scrolling << QSize(1920, 1080) << 1.3 << MediaResources{};

    // A picture sampled across the whole mesh, on a freely warped face.
    QImage picture(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    auto resource = std::make_shared<MediaResource>(3, MediaKind::Image, QStringLiteral("p.png"),
                                                    QStringLiteral("/p.png"));
    resource->image = picture;
    Scene free = one;
    free.screens[0].shape = Shape::Free;
    free.screens[0].cols = 9;
    free.screens[0].rows = 5;
    free.screens[0].corners[1] = FaceOffset{120, -30};
    free.screens[0].corners[3] = FaceOffset{-40, 60};
    free.screens[0].content = ContentKind::Image;
    free.screens[0].resource = 3;
    QTest::newRow("picture on a free face") << free << QSize(1920, 1080) << 0.0 << MediaResources{{3, resource}};
    Scene missing = one;
    missing.screens[0].content = ContentKind::Image;
    missing.screens[0].resource = 4;
    QTest::newRow("placeholder label") << missing << QSize(1920, 1080) << 0.0 << MediaResources{};

    // Two large screens: each gets half of the cores for its bands.
    Scene two = one;
    two.screens[0].width = 880;
    ScreenConfig second = ScreenConfig::create(2);
    second.shape = Shape::Fold;
    second.x = 980;
    second.y = 40;
    second.width = 880;
    second.height = 940;
    second.content = ContentKind::Bars;
    second.dimensions = true;
    two.screens.append(second);
    QTest::newRow("two large screens") << two << QSize(1920, 1080) << 0.0 << MediaResources{};
}

void EffectRenderTest::parallelRenderIsPixelIdentical() {
    QFETCH(Scene, scene);
    QFETCH(QSize, size);
    QFETCH(double, time);
    QFETCH(MediaResources, media);
    setRenderThreadLimit(1);
    const QImage alone = renderSceneImage(scene, media, time, size);
    // An uneven number of bands and more bands than this machine may have
    // cores: the split itself must not show.
    QImage banded[2];
    for (int i = 0; i < 2; ++i) {
        setRenderThreadLimit(i == 0 ? 5 : 16);
        banded[i] = renderSceneImage(scene, media, time, size);
    }
    setRenderThreadLimit(0);
    QVERIFY(!alone.isNull());
    QVERIFY(alone != QImage(size, QImage::Format_RGB32));
    QCOMPARE(banded[0], alone);
    QCOMPARE(banded[1], alone);
}

void EffectRenderTest::reusedPicturesRenderAsFreshOnes_data() { parallelRenderIsPixelIdentical_data(); }

// A thread renders into the pictures of its earlier renders: what they still
// hold must never show. The render before has larger screens, bars, glare
// and shadows, so that its pictures fit the next one's and differ from them.
void EffectRenderTest::reusedPicturesRenderAsFreshOnes() {
    QFETCH(Scene, scene);
    QFETCH(QSize, size);
    QFETCH(double, time);
    QFETCH(MediaResources, media);
    Scene before = scene;
    before.backgroundColor = 0xff20c0ff;
    for (ScreenConfig &s : before.screens) {
        s.x -= 12;
        s.y -= 8;
        s.width += 24;
        s.height += 16;
        s.content = ContentKind::Bars;
        s.brightness = 1.5;
        s.shadow = true;
    }
    const auto renderOnItsOwnThread = [&](bool afterAnother) {
        QImage image;
        std::thread thread([&] {
            setRenderThreadLimit(1);
            if (afterAnother) renderSceneImage(before, media, time, size);
            image = renderSceneImage(scene, media, time, size);
        });
        thread.join();
        return image;
    };
    const QImage fresh = renderOnItsOwnThread(false);
    QVERIFY(!fresh.isNull());
    QCOMPARE(renderOnItsOwnThread(true), fresh);
}

namespace {

ScreenConfig placedScreen(int id, const QRectF &box) {
    ScreenConfig screen = ScreenConfig::create(id);
    screen.x = box.x();
    screen.y = box.y();
    screen.width = box.width();
    screen.height = box.height();
    return screen;
}

}  // namespace

void EffectRenderTest::repaintedAreaIsTheWholePicturesThere_data() {
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<MediaResources>("media");
    QTest::addColumn<bool>("wholePicture");  // the changing area is all of it

    Scene moving;
    moving.screens[0].text = QStringLiteral("欢迎光临 LED 显示屏");
    moving.screens[0].textScroll = TextScroll::Forward;
    moving.screens[0].textSpeed = 120;
    QTest::newRow("scrolling text") << moving << QSize(1920, 1080) << MediaResources{} << false;
    QTest::newRow("scrolling text, scaled down") << moving << QSize(1280, 720) << MediaResources{} << false;

    // Everything drawn around and over the moving face: its own shadow,
    // border, dimensions, brightness and opacity, a screen above it that is
    // still, one far off that is never rebuilt, and an annotation across it.
    Scene around = moving;
    ScreenConfig &m = around.screens[0];
    m.shape = Shape::Curve;
    m.rotation = 9;
    m.shadow = true;
    m.border = 6;
    m.dimensions = true;
    m.brightness = 1.3;
    m.opacity = 0.8;
    m.textFollowShape = false;
    m.textScroll = TextScroll::Backward;
    ScreenConfig above = placedScreen(2, QRectF(900, 420, 500, 300));
    above.content = ContentKind::Bars;
    above.shadow = true;
    around.screens.append(above);
    around.screens.append(placedScreen(3, QRectF(40, 860, 300, 150)));
    around.annotations.append(
        SceneAnnotation{QPointF(300, 500), QPointF(1700, 560), QStringLiteral("12 m"), 0xffff5f5f, 30});
    QTest::newRow("shadows, screens and labels around it") << around << QSize(1333, 751) << MediaResources{} << false;

    auto video = std::make_shared<MediaResource>(5, MediaKind::Video, QStringLiteral("v.mp4"),
                                                 QStringLiteral("/v.mp4"));
    for (int i = 0; i < 30; ++i) {
        QImage frame(160, 90, QImage::Format_RGB32);
        frame.fill(qRgb(i * 8, 255 - i * 8, (i * 40) % 256));
        video->frames.append(frame);
    }
    Scene onScreen;
    onScreen.screens[0].shape = Shape::Fold;
    onScreen.screens[0].content = ContentKind::Video;
    onScreen.screens[0].resource = 5;
    // Under it, a still screen that the first part paints whole.
    ScreenConfig below = placedScreen(4, QRectF(300, 200, 700, 400));
    below.content = ContentKind::Bars;
    onScreen.screens.prepend(below);
    QTest::newRow("a video on a screen") << onScreen << QSize(1920, 1080) << MediaResources{{5, video}} << false;
    Scene behind;
    behind.background = 5;
    QTest::newRow("a video behind") << behind << QSize(1920, 1080) << MediaResources{{5, video}} << true;
}

// The video export paints a moving scene's frame in two parts, and only
// where it moves, into a picture of the same scene at another time: the
// result must be the whole picture, pixel for pixel, and the rest of it must
// indeed stay.
void EffectRenderTest::repaintedAreaIsTheWholePicturesThere() {
    QFETCH(Scene, scene);
    QFETCH(QSize, size);
    QFETCH(MediaResources, media);
    QFETCH(bool, wholePicture);
    QVERIFY(sceneChangingArea(Scene(), {}, size).isEmpty());  // still
    const QRect area = sceneChangingArea(scene, media, size);
    QCOMPARE(area == QRect(QPoint(0, 0), size), wholePicture);
    QVERIFY(!area.isEmpty());

    const QImage earlier = renderSceneImage(scene, media, 0.2, size);
    const QImage later = renderSceneImage(scene, media, 1.37, size);
    QVERIFY(earlier != later);
    QImage outside = earlier;
    QImage laterOutside = later;
    {
        QPainter(&outside).fillRect(area, Qt::black);
        QPainter(&laterOutside).fillRect(area, Qt::black);
    }
    QVERIFY(outside == laterOutside);

    QImage under(size, QImage::Format_RGB32);
    renderSceneUnderMoving(under, scene, media);
    const QImage underlay = under.copy(area);
    QImage whole = under;
    renderSceneFromMoving(whole, scene, media, 1.37);
    QVERIFY(whole == later);

    // On one thread, as the export paints.
    QImage repainted;
    std::thread([&] {
        setRenderThreadLimit(1);
        repainted = earlier;
        QPainter(&repainted).drawImage(area.topLeft(), underlay);
        renderSceneFromMoving(repainted, scene, media, 1.37, area);
    }).join();
    QVERIFY(repainted == later);
}

// A thread keeps the shadows it drew for the frames after: a render clipped
// or scaled otherwise than the one before must not get the old shadow.
void EffectRenderTest::keptShadowsFollowTheClipAndScale() {
    Scene scene;
    scene.screens[0].shadow = true;
    const QSize size(1280, 720);
    struct Pass {
        QRect clip;  // none when empty
        double scale = 1;
    };
    // The last two have the same clip on the device, and another scale.
    const std::vector<Pass> passes{{},
                                   {QRect(0, 0, 640, 430), 1},
                                   {},
                                   {QRect(300, 200, 800, 400), 1},
                                   {QRect(0, 0, 640, 360), 1},
                                   {QRect(0, 0, 640, 360), 0.5}};
    const auto paint = [&](const Pass &pass) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (!pass.clip.isEmpty()) painter.setClipRect(pass.clip);
        renderScene(painter, scene, {}, 0, QSizeF(size) * pass.scale);
        painter.end();
        return image;
    };
    std::vector<QImage> inTurn;
    std::vector<QImage> fresh;
    std::thread([&] {
        setRenderThreadLimit(1);
        for (const Pass &pass : passes)
            inTurn.push_back(paint(pass));
    }).join();
    for (const Pass &pass : passes) {
        std::thread([&] {
            setRenderThreadLimit(1);
            fresh.push_back(paint(pass));
        }).join();
    }
    for (std::size_t i = 0; i < passes.size(); ++i)
        QVERIFY2(inTurn[i] == fresh[i], qPrintable(QString::number(i)));
}

// Renders that run on every thread of Qt's global pool at once (a worker per
// frame), each splitting its screens and their bands over threads: none of
// their waits may depend on a thread that is itself waiting.
void EffectRenderTest::rendersFromEveryThreadOfTheGlobalPool() {
    Scene scene;
    scene.screens[0].shape = Shape::Curve;
    scene.screens[0].x = 40;
    scene.screens[0].y = 40;
    scene.screens[0].width = 880;
    scene.screens[0].height = 940;
    ScreenConfig second = scene.screens[0];
    second.id = 2;
    second.x = 1000;
    scene.screens.append(second);
    const QSize size(1920, 1080);
    const QImage want = renderSceneImage(scene, {}, 0, size);
    QList<int> frames;
    for (int i = 0; i < 3 * QThreadPool::globalInstance()->maxThreadCount(); ++i)
        frames << i;
    QFuture<QImage> done = QtConcurrent::mapped(frames,
                                                [scene, size](int) { return renderSceneImage(scene, {}, 0, size); });
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 60000);
    for (const QImage &image : done.results())
        QVERIFY(image == want);
}
