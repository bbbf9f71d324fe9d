/*
 * Checks two things: the area computed for text inside a screen's outline, with its cache, and the
 * pixels that drawScreenText paints. The drawing tests build a screen, render it onto a
 * transparent image and measure the bounding box of what was painted, so they judge position and
 * size rather than exact glyph shapes. The area tests watch a raster counter that outlives a
 * single test, so they compare it with a value read beforehand. Qt Test runs initTestCase first,
 * which makes the font available that the pixel bounds rely on.
 */
#include "effect/test_effect.h"

#include "app/effect/text_layout.h"
#include "app/theme/shipped_font.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace effect;

namespace {

// The image starts transparent, so whatever has alpha afterwards came from the text. The painter
// is ended before the image is returned, as it must not stay active on it.
QImage drawn(const ScreenConfig &s, QSize size, const QRectF &rect, double referenceHeight, double time = 0) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawScreenText(p, s, rect, referenceHeight, time);
    p.end();
    return image;
}

// Bounding box of the painted pixels.
QRect ink(const QImage &image) {
    // The box starts inside out, and right stays at -1 when no pixel qualifies, which gives the
    // null QRect that callers test for.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The threshold drops faint antialiased edges, so the box can be slightly tighter than
            // the true outline; the tolerances below allow for this.
            if (qAlpha(row[x]) > 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

ScreenConfig textScreen(const QString &text, double percent, TextAlign align = TextAlign::Center) {
    ScreenConfig s = ScreenConfig::create(1);
    s.text = text;
    s.fontSizePercent = percent;
    s.textAlign = align;
    return s;
}

// Compares with an absolute tolerance. A NaN in either rectangle makes a comparison false, so it
// counts as a mismatch.
bool fuzzyRect(const QRectF &a, const QRectF &b, double eps = 1e-9) {
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps && std::abs(a.width() - b.width()) < eps &&
           std::abs(a.height() - b.height()) < eps;
}

}  // namespace

void EffectTextTest::initTestCase() { QCOMPARE(appfonts::ensureAppFonts(), QStringLiteral("NotoSansSC")); }

void EffectTextTest::planeTextAreaIsComputedOnceAndCached() {
    ScreenConfig s = ScreenConfig::create(101);
    s.id = 101;
    QVERIFY(!cachedTextArea(s));
    const int before = textAreaRasterCount();
    const QRectF area = computeTextArea(s);
    QCOMPARE(textAreaRasterCount(), before + 1);
    // The outermost cell ring never counts.
    const QRectF expected(1050 / 128.0, 340 / 128.0, 1050 * 126 / 128.0, 340 * 126 / 128.0);
    QVERIFY2(fuzzyRect(area, expected),
             qPrintable(
                 QStringLiteral("%1 %2 %3 %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));

    QCOMPARE(computeTextArea(s), area);
    QCOMPARE(cachedTextArea(s), std::optional<QRectF>(area));
    // Position, rotation, colours and text are not part of the key.
    s.x += 300;
    s.y -= 20;
    s.rotation = 33;
    s.text = QStringLiteral("新文字");
    s.textColor = 0xff00ff00;
    QCOMPARE(cachedTextArea(s), std::optional<QRectF>(area));
    QCOMPARE(computeTextArea(s), area);
    QCOMPARE(textAreaRasterCount(), before + 1);

    // A new geometry is a new key: the old entry is never used for it.
    s.height = 200;
    // The lookup must miss before anything is computed for the new height, and the computation
    // then adds exactly one raster pass.
    QVERIFY(!cachedTextArea(s));
    const QRectF resized = computeTextArea(s);
    QCOMPARE(textAreaRasterCount(), before + 2);
    QVERIFY(fuzzyRect(resized, QRectF(1050 / 128.0, 200 / 128.0, 1050 * 126 / 128.0, 200 * 126 / 128.0)));
    // A mesh offset changes the outline, so the lookup misses. Clearing the mesh restores the
    // former key, and the entry for height 200 must still be there.
    s.mesh.insert({1, 1}, {0, 0.1});
    QVERIFY(!cachedTextArea(s));
    s.mesh.clear();
    QCOMPARE(cachedTextArea(s), std::optional<QRectF>(resized));
    // Pins the start of the key: width, height and shape come first, so their order and number
    // format must stay as they are.
    QVERIFY(jsonKey(s).startsWith(QStringLiteral("1050|200|plane|0.4|0,0;0,0;0,0;0,0|4|2|")));
}

void EffectTextTest::curveTextAreaAvoidsTheSag() {
    ScreenConfig s = ScreenConfig::create(102);
    s.shape = Shape::Curve;
    const QRectF area = computeTextArea(s);
    QVERIFY2(area.width() > 0.95 * 1050, qPrintable(QString::number(area.width())));
    // In pixels the height must lie between 278.8 and 295.8.
    QVERIFY2(area.height() > 0.82 * 340 && area.height() < 0.87 * 340,
             qPrintable(QString::number(area.height() / 340)));
    // The local frame is centred on the warped centre, which sags by 0.14 h:
    // the sagging top middle is at y = 0, the raised bottom ends at 0.86 h.
    QVERIFY(area.top() >= -1);
    QVERIFY(area.bottom() <= 0.86 * 340 + 1);

    // Rotation turns the outline back into the local frame first.
    ScreenConfig turned = s;
    turned.id = 103;
    turned.rotation = 45;
    // Turning the outline back leaves rounding errors, hence a looser tolerance than the default
    // 1e-9.
    QVERIFY(fuzzyRect(computeTextArea(turned), area, 1e-6));
}

void EffectTextTest::degenerateOutlineIsNotCached() {
    ScreenConfig s = ScreenConfig::create(104);
    s.width = 0;
    const int before = textAreaRasterCount();
    const QRectF area = computeTextArea(s);
    QVERIFY(area.isEmpty());
    QCOMPARE(area.topLeft(), QPointF(0, 0));
    QVERIFY(!cachedTextArea(s));
    // An empty outline must be turned away before rasterising, so the counter does not move.
    QCOMPARE(textAreaRasterCount(), before);

    // Each value is finite alone, but their sum of 2e308 exceeds the largest double, about
    // 1.8e308.
    s.width = 1e308;
    s.x = 1e308;  // the outline overflows to infinity
    QVERIFY(computeTextArea(s).isEmpty());
    QVERIFY(!cachedTextArea(s));
}

void EffectTextTest::blankOrExtremeTextDrawsNothing_data() {
    QTest::addColumn<ScreenConfig>("screen");
    QTest::addColumn<QRectF>("rect");
    const QRectF rect(0, 0, 400, 200);
    QTest::newRow("blanks and line breaks") << textScreen(QStringLiteral("  \n\t \n "), 28) << rect;
    // U+FEFF is not white space to QChar::isSpace, so trimming alone would leave it as text.
    QTest::newRow("no-break space and BOM") << textScreen(QStringLiteral("\u00a0\ufeff\u3000"), 28) << rect;
    QTest::newRow("empty") << textScreen(QString(), 28) << rect;
    QTest::newRow("font size 0") << textScreen(QStringLiteral("欢迎"), 0) << rect;
    QTest::newRow("font size negative") << textScreen(QStringLiteral("欢迎"), -5) << rect;
    QTest::newRow("font size beyond reason") << textScreen(QStringLiteral("欢迎"), 1e300) << rect;
    // NaN compares false with everything, so a plain "size <= 0" test would let it through.
    QTest::newRow("font size NaN") << textScreen(QStringLiteral("欢迎"), NAN) << rect;
    ScreenConfig zero = textScreen(QStringLiteral("欢迎"), 28);
    zero.contentZoom = 0;
    QTest::newRow("zoom 0") << zero << rect;
    // The row above holds its own copy of the screen, so the variable can be changed for the next
    // one.
    zero.contentZoom = -1;
    QTest::newRow("zoom negative") << zero << rect;
    ScreenConfig angle = textScreen(QStringLiteral("欢迎"), 28);
    angle.textAngle = INFINITY;
    QTest::newRow("angle infinite") << angle << rect;
    QTest::newRow("empty rect") << textScreen(QStringLiteral("欢迎"), 28) << QRectF(0, 0, 0, 200);
    QTest::newRow("negative rect") << textScreen(QStringLiteral("欢迎"), 28) << QRectF(0, 0, 400, -200);
    // The margins take 0.04 of the height plus 0.5 on each side: 2 * 0.54 = 1.08, more than the
    // height of 1.
    QTest::newRow("rect of margins only") << textScreen(QStringLiteral("欢迎"), 28) << QRectF(0, 0, 400, 1);
    QTest::newRow("rect at infinity") << textScreen(QStringLiteral("欢迎"), 28) << QRectF(INFINITY, 0, 400, 200);
}

void EffectTextTest::blankOrExtremeTextDrawsNothing() {
    QFETCH(ScreenConfig, screen);
    QFETCH(QRectF, rect);
    QVERIFY(ink(drawn(screen, QSize(400, 200), rect, 200)).isNull());
}

void EffectTextTest::shortCentredLineKeepsItsSize() {
    const QRectF rect(0, 0, 2000, 400);
    // The size is a percentage of the reference height: 25% of 400 is 100 px, and 12.5% is 50 px.
    const QRect big = ink(drawn(textScreen(QStringLiteral("中"), 25), QSize(2000, 400), rect, 400));
    const QRect half = ink(drawn(textScreen(QStringLiteral("中"), 12.5), QSize(2000, 400), rect, 400));
    QVERIFY(!big.isNull());
    // 100 px text is not enlarged to fill the box, and scales linearly.
    QVERIFY2(big.height() > 70 && big.height() < 100, qPrintable(QString::number(big.height())));
    QVERIFY(std::abs(big.height() - 2 * half.height()) <= 2);
    QVERIFY(std::abs(big.center().x() - 1000) <= 3);
    QVERIFY(std::abs(half.center().x() - 1000) <= 3);
    // The vertical tolerance is wider because a glyph's ink need not sit in the middle of its
    // line.
    QVERIFY(std::abs(big.center().y() - 200) <= 10);

    // Fractional sizes are honoured, not rounded to whole pixels.
    const QString line = QStringLiteral("欢迎光临欢迎光临欢迎");
    // Ten characters at 40 px and at 40.4 px differ by about 10 * 0.4 = 4 px in width. Rounding to
    // whole pixels would give no growth at all. Both lines are far narrower than the box, so no
    // shrinking interferes.
    const QRect at40 = ink(drawn(textScreen(line, 10), QSize(2000, 400), rect, 400));
    const QRect at404 = ink(drawn(textScreen(line, 10.1), QSize(2000, 400), rect, 400));
    const double grown = at404.width() - at40.width();
    QVERIFY2(grown >= 2.5 && grown <= 5.5, qPrintable(QString::number(grown)));
}

void EffectTextTest::longLineShrinksToFit() {
    const QRectF rect(0, 0, 1050, 340);
    const double margin = 340 * 0.04 + 0.5;
    // Forty characters at 28% of 340, or 95.2 px, need about 3808 px, while the margins of 14.1 px
    // leave 1021.8. The scale is therefore about 0.27 and a glyph comes out near 25 px.
    ScreenConfig s = textScreen(QStringLiteral("欢迎光临").repeated(10) + QStringLiteral("\n中"), 28);
    const QImage image = drawn(s, QSize(1050, 340), rect, 340);
    const QRect all = ink(image);
    QVERIFY(all.left() >= margin - 1 && all.right() <= 1050 - margin + 1);
    // The lower bound shows that the line shrinks no further than needed; the 20 px cover the
    // blank space at the sides of the outer glyphs.
    QVERIFY2(all.width() > 1050 - 2 * margin - 20, qPrintable(QString::number(all.width())));
    // The short second line shrinks with the long one: its glyph is a
    // fortieth of the long line's width, not 95 px.
    const QRect second = ink(image.copy(0, all.center().y() + 2, 1050, 340 - all.center().y() - 2));
    QVERIFY(!second.isNull());
    QVERIFY2(second.height() < 40, qPrintable(QString::number(second.height())));
}

void EffectTextTest::justifySpreadsCharactersToTheEdges() {
    const QRectF rect(0, 0, 1000, 200);
    const double margin = 200 * 0.04 + 0.5;
    const QRect two = ink(
        drawn(textScreen(QStringLiteral("田田"), 50, TextAlign::Justify), QSize(1000, 200), rect, 200));
    // The margin is 8.5 px, and up to 15 px more are allowed for the blank space beside the glyph.
    QVERIFY2(two.left() >= margin && two.left() <= margin + 15, qPrintable(QString::number(two.left())));
    QVERIFY2(two.right() <= 1000 - margin && two.right() >= 1000 - margin - 15,
             qPrintable(QString::number(two.right())));
    // Both characters are drawn, with the gap between them.
    const QImage image = drawn(textScreen(QStringLiteral("田田"), 50, TextAlign::Justify), QSize(1000, 200), rect, 200);
    // Two 100 px characters at the edges leave the columns 400 to 599 empty. Centred text would
    // paint there.
    QVERIFY(ink(image.copy(400, 0, 200, 200)).isNull());

    // One character is one run, at the left like "left".
    const QRect one = ink(drawn(textScreen(QStringLiteral("田"), 50, TextAlign::Justify), QSize(1000, 200), rect, 200));
    const QRect left = ink(drawn(textScreen(QStringLiteral("田"), 50, TextAlign::Left), QSize(1000, 200), rect, 200));
    QCOMPARE(one, left);
    QVERIFY(one.left() <= margin + 15);
}

void EffectTextTest::rotatedLineFitsByItsLength() {
    const QRectF rect(0, 0, 1050, 340);
    // The height left between the margins is 311.8 px. Turned by 90 degrees, the line's length
    // runs along it.
    const double aH = 340 - 2 * (340 * 0.04 + 0.5);
    ScreenConfig s = textScreen(QStringLiteral("欢迎光临").repeated(4), 28);
    s.textAngle = 90;
    const QRect box = ink(drawn(s, QSize(1050, 340), rect, 340));
    // Sixteen characters at 95.2 px would be about 1523 px long, so they shrink to about 19.5 px
    // each, which also keeps the box narrow.
    QVERIFY2(box.height() <= aH + 1 && box.height() >= aH - 12, qPrintable(QString::number(box.height())));
    QVERIFY2(box.width() < 40, qPrintable(QString::number(box.width())));
    QVERIFY(std::abs(box.center().x() - 525) <= 4);
}

void EffectTextTest::forwardScrollMovesLeftAtTheSpeed() {
    const QRectF rect(0, 0, 2000, 400);
    ScreenConfig s = textScreen(QStringLiteral("田"), 25);
    s.textScroll = TextScroll::Forward;
    s.textSpeed = 60;
    const QRect at0 = ink(drawn(s, QSize(2000, 400), rect, 400, 0));
    const QRect at1 = ink(drawn(s, QSize(2000, 400), rect, 400, 1));
    // One second at 60 px per second is a whole number of pixels, so the glyph is rasterised alike
    // and exact comparison works.
    QCOMPARE(at1.left(), at0.left() - 60);
    QCOMPARE(at1.top(), at0.top());

    s.textScroll = TextScroll::Backward;
    QCOMPARE(ink(drawn(s, QSize(2000, 400), rect, 400, 1)).left(), at0.left() + 60);

    // After one period (block width max(bw, aW / K) + gap, K = 1) the picture repeats.
    const double aW = 2000 - 2 * (400 * 0.04 + 0.5);
    // The single character is narrower than the area, so the block takes the area's width: 1967 +
    // 100 = 2067 px, or 34.45 s at 60 px per second.
    const double period = aW + 100;
    s.textScroll = TextScroll::Forward;
    QCOMPARE(ink(drawn(s, QSize(2000, 400), rect, 400, period / 60)), at0);
    // Far into the preview the offset stays bounded and exact enough.
    QVERIFY(!ink(drawn(s, QSize(2000, 400), rect, 400, 1e9)).isNull());
    // A speed of zero never scrolls.
    s.textSpeed = 0;
    QCOMPARE(ink(drawn(s, QSize(2000, 400), rect, 400, 5)), at0);
}
