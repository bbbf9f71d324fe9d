/*
 * Checks drawing documents and their operations as SVG text, as painted pixels and as PNG bytes.
 * The SVG tests compare whole strings built on svgHead, so they notice each changed character. The
 * painting tests draw on small images and read single pixels back. The PNG tests start toPng
 * through testing::start and wait for done before they look at the error or the value.
 */
#include "drawing/drawing_fixtures.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_doc.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/ops.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace drawing;

// QtTest carries data columns in a QVariant, which needs the type declared. The macro specialises
// a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(std::shared_ptr<const drawing::DrawOp>)

namespace {

// Must match the writer's opening character for character, up to the order of the attributes. A
// wanted change to the head of the SVG has to be made here too.
const char kSvgHead[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\" "
    "aria-label=\"LED 屏结构工程示意图\"><title>LED 屏结构工程示意图</title><defs><marker id=\"arrow\" "
    "viewBox=\"0 0 8 8\" refX=\"1\" refY=\"4\" markerWidth=\"7\" markerHeight=\"7\" orient=\"auto-start-reverse\">"
    "<path d=\"M 8 0 L 0 4 L 8 8 Z\" fill=\"#228822\"/></marker></defs><rect width=\"100%\" height=\"100%\" "
    "fill=\"white\"/><g font-family=\"Microsoft YaHei, SimSun, sans-serif\">";

// The %1 and %2 occur twice each and arg fills both places. The "100%" of the background is
// followed by a quote, not a digit, so arg leaves it alone.
QString svgHead(const QString &w, const QString &h) { return QString::fromUtf8(kSvgHead).arg(w, h); }

// Reads each line as QRgb, so the image needs a 32-bit format. An image without pixels also counts
// as white; compare the size first.
bool allWhite(const QImage &image) {
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(line[x]) != 255 || qGreen(line[x]) != 255 || qBlue(line[x]) != 255) return false;
        }
    }
    return true;
}

// Splits at half grey, so an anti-aliased edge pixel counts as dark only when black covers more
// than about half of it.
bool isDark(QRgb pixel) { return qGray(pixel) < 128; }

}  // namespace

class DocTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs colors() once for each row here, pairing the two by the _data suffix. Invalid
    // rows carry an empty QColor that is not compared.
    void colors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QColor>("color");
        QTest::newRow("white") << "white" << true << QColor(255, 255, 255);
        QTest::newRow("upper-case white") << "#FFFFFF" << true << QColor(255, 255, 255);
        QTest::newRow("black") << "black" << true << QColor(0, 0, 0);
        QTest::newRow("mixed case") << "#12ab9F" << true << QColor(0x12, 0xab, 0x9f);
        QTest::newRow("five digits") << "#12345" << false << QColor();
        QTest::newRow("no sign") << "ffffff" << false << QColor();
        QTest::newRow("not hex") << "#GG0000" << false << QColor();
        QTest::newRow("name") << "red" << false << QColor();
        QTest::newRow("empty") << "" << false << QColor();
    }
    void colors() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QColor, color);
        // Both ways out are checked: an invalid text that parses fails at QVERIFY(valid), and a
        // valid one that throws fails in the handler.
        try {
            const QColor parsed = hexColor(text);
            QVERIFY(valid);
            QCOMPARE(parsed, color);
            QCOMPARE(parsed.alpha(), 255);
        } catch (const FormatError &) {
            QVERIFY(!valid);
        }
    }

    void emptyDocumentSvg() {
        DrawDoc doc;
        doc.width = 820.4;
        // Rounding half to even would give 540 here, so the expected 541 tells the two rules
        // apart; 820.4 shows that it is not rounding up.
        doc.height = 540.5;  // whole page sizes round half away from zero
        QCOMPARE(doc.toSvg(), svgHead("820", "541") + QStringLiteral("</g></svg>"));
    }

    void operationSvg_data() {
        QTest::addColumn<std::shared_ptr<const DrawOp>>("op");
        QTest::addColumn<QString>("svg");
        // Covers the number format: whole values keep ".0", 2.4000000000000004 keeps all the
        // digits needed to read the same double back, and 1e21 turns to exponent form.
        QTest::newRow("solid line")
            << std::shared_ptr<const DrawOp>(
                   std::make_shared<LineOp>(40, 0.9, 2.4000000000000004, 1e21, 0.9, "#cc2222"))
            << R"x(<line x1="40.0" y1="0.9" x2="2.4000000000000004" y2="1e+21" stroke="#cc2222" stroke-width="0.9"/>)x";
        QTest::newRow("dashed line")
            << std::shared_ptr<const DrawOp>(std::make_shared<LineOp>(1, 2, 3, 4, 0.9, "#aa7711", true))
            << R"x(<line x1="1.0" y1="2.0" x2="3.0" y2="4.0" stroke="#aa7711" stroke-width="0.9" stroke-dasharray="5 4"/>)x";
        QTest::newRow("unfilled rect")
            << std::shared_ptr<const DrawOp>(std::make_shared<RectOp>(1, 2, 3.5, 4, 1.1, "#333333"))
            << R"x(<rect x="1.0" y="2.0" width="3.5" height="4.0" fill="none" stroke="#333333" stroke-width="1.1"/>)x";
        QTest::newRow("filled rect")
            << std::shared_ptr<const DrawOp>(
                   std::make_shared<RectOp>(0, 0, 12, 28, 1.8, "#228822", QStringLiteral("white")))
            << R"x(<rect x="0.0" y="0.0" width="12.0" height="28.0" fill="white" stroke="#228822" stroke-width="1.8"/>)x";
        // The "&lt;" already in the text comes out as "&amp;lt;", so input is taken as plain text
        // and not as markup. Quotes stay as they are, which XML allows inside an element.
        QTest::newRow("text escapes three characters")
            << std::shared_ptr<const DrawOp>(
                   std::make_shared<TextOp>(10, 20, 12, QStringLiteral("a<b & c>d &lt; \"整屏\""), "#228822", "middle"))
            << R"x(<text x="10.0" y="20.0" font-size="12.0" fill="#228822" text-anchor="middle">a&lt;b &amp; c&gt;d &amp;lt; "整屏"</text>)x";
        // Characters XML forbids even escaped make viewers refuse the file;
        // tab and pairs stay.
        const QString forbidden = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0x1F) +
                                  QStringLiteral("c\td") + QChar(0xFFFE) + QStringLiteral("e") + QChar(0xD800) +
                                  QStringLiteral("f\U0001F600");
        // 0xD800 is half of a surrogate pair and is followed by "f", so it goes. The emoji is
        // stored as a full pair, and dropping surrogates one by one would destroy it.
        QTest::newRow("text leaves out what XML forbids")
            << std::shared_ptr<const DrawOp>(std::make_shared<TextOp>(1, 2, 3, forbidden, "#228822", "start"))
            << QStringLiteral("<text x=\"1.0\" y=\"2.0\" font-size=\"3.0\" fill=\"#228822\" "
                              "text-anchor=\"start\">abc\tdef\U0001F600</text>");
        // A vertical arrow writes V with y2, a horizontal one H with x2; the other end coordinate
        // does not appear in the path.
        QTest::newRow("vertical arrow")
            << std::shared_ptr<const DrawOp>(std::make_shared<ArrowOp>(10, 20, 10, 30.5, true))
            << R"x(<path d="M 10.0,20.0 V 30.5" fill="none" stroke="#228822" stroke-width="0.9" marker-start="url(#arrow)" marker-end="url(#arrow)"/>)x";
        QTest::newRow("horizontal arrow")
            << std::shared_ptr<const DrawOp>(std::make_shared<ArrowOp>(10, 20, 110, 20, false))
            << R"x(<path d="M 10.0,20.0 H 110.0" fill="none" stroke="#228822" stroke-width="0.9" marker-start="url(#arrow)" marker-end="url(#arrow)"/>)x";
    }
    void operationSvg() {
        QFETCH(std::shared_ptr<const DrawOp>, op);
        QFETCH(QString, svg);
        DrawDoc doc;
        doc.width = 100;
        doc.height = 50;
        // The operation is alone in the document, so the expected text is the head, its own SVG
        // and the closing tags, with nothing between them.
        doc.ops.push_back(op);
        QCOMPARE(doc.toSvg(), svgHead("100", "50") + svg + QStringLiteral("</g></svg>"));
    }

    void arrowHeads() {
        // Each head lists its apex first, 8 units in from its end of the line, then two corners 1
        // unit in and 3.5 to either side. For a line from 0 to 100 the apexes are at 8 and 92, the
        // corners at 1 and 99.
        const ArrowOp right(0, 0, 100, 0, false);
        const auto [a, b] = right.heads();
        QCOMPARE(a[0], QPointF(8, 0));
        QCOMPARE(a[1], QPointF(1, 3.5));
        QCOMPARE(a[2], QPointF(1, -3.5));
        QCOMPARE(b[0], QPointF(92, 0));
        QCOMPARE(b[1], QPointF(99, -3.5));
        QCOMPARE(b[2], QPointF(99, 3.5));
        // An upward vertical arrow; x2 is ignored.
        const ArrowOp up(5, 50, 999, 10, true);
        // The line runs from y 50 up to y 10, so "in from the end" changes sign: the apexes lie at
        // 50 - 8 = 42 and 10 + 8 = 18.
        QCOMPARE(up.ends().second, QPointF(5, 10));
        QCOMPARE(up.heads().first[0], QPointF(5, 42));
        QCOMPARE(up.heads().second[0], QPointF(5, 18));
    }

    void dashes() {
        using Dashes = std::vector<std::pair<double, double>>;
        // Dashes are 5 long with gaps of 4, both times the scale, so they start at 0, 9 and 18,
        // and the last is cut at the length of 20. At scale 2 they start at 0 and 18.
        QCOMPARE(*dashSegments(20, 1), (Dashes{{0, 5}, {9, 14}, {18, 20}}));
        QCOMPARE(*dashSegments(20, 2), (Dashes{{0, 10}, {18, 20}}));
        // A line of no length is a valid result with no dashes, unlike the refused cases below,
        // which return no value at all.
        QCOMPARE(*dashSegments(0, 1), Dashes{});
        // A step that would never advance, or a length that never ends, is
        // refused instead of looping.
        QVERIFY(!dashSegments(20, 0));
        QVERIFY(!dashSegments(20, -1));
        QVERIFY(!dashSegments(20, std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!dashSegments(std::numeric_limits<double>::infinity(), 1));
        // Both numbers are finite, but the count of steps is beyond what a double can hold, and
        // adding so small a step would soon stop moving the position.
        QVERIFY(!dashSegments(1e300, 1e-300));
        QVERIFY(!dashSegments(20, 1e-320));  // 9 × scale underflows to 0
    }

    void dashedLinePaints() {
        QImage image(30, 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            TextFonts fonts(drawingFontData());
            LineOp(0, 5, 20, 5, 2, "black", true).paint(painter, 1, fonts);
            // Nothing painted, nothing hangs, for a scale of zero.
            LineOp(0, 5, 20, 5, 2, "black", true).paint(painter, 0, fonts);
        }
        // The dashes cover x 0 to 5, 9 to 14 and 18 to 20. The pixels at 2, 11 and 19 lie in
        // dashes, 7 and 16 in gaps, and 25 lies past the end of the line.
        QVERIFY(isDark(image.pixel(2, 5)));
        QVERIFY(!isDark(image.pixel(7, 5)));
        QVERIFY(isDark(image.pixel(11, 5)));
        QVERIFY(!isDark(image.pixel(16, 5)));
        QVERIFY(isDark(image.pixel(19, 5)));
        QVERIFY(!isDark(image.pixel(25, 5)));
    }

    void textAnchors() {
        TextFonts fonts(drawingFontData());
        QVERIFY(fonts.isValid());
        // Paints the text anchored at x 200 and returns the first and last column with a dark
        // pixel. If nothing was painted both are -1, which fails the check on start.first.
        const auto inkSpan = [&](const QString &anchor) {
            QImage image(400, 60, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                TextOp(200, 40, 20, QStringLiteral("整屏尺寸"), "black", anchor).paint(painter, 1, fonts);
            }
            int first = -1, last = -1;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (isDark(image.pixel(x, y))) {
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
                }
            }
            return std::pair<int, int>(first, last);
        };
        const auto start = inkSpan("start");
        const auto middle = inkSpan("middle");
        const auto end = inkSpan("end");
        // Glyphs have a little empty space at their sides, so the ink may begin or end a few
        // pixels away from the anchor, but not on its wrong side.
        QVERIFY(start.first >= 200 && start.first < 205);
        QVERIFY(end.second <= 200 && end.second > 195);
        QVERIFY(qAbs((middle.first + middle.second) / 2 - 200) <= 3);
        QVERIFY(start.second - start.first > 60);  // four glyphs of 20 px, not boxes or nothing
    }

    void pngSizes_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("longSide");
        QTest::addColumn<QSize>("size");
        // The longer side becomes longSide and the other follows in proportion, rounded: 540 ×
        // 2400 / 1600 = 810, and for "tall" 820 × 2400 / 1080 = 1822.2, so 1822. An invalid
        // QSize() marks a row that must be refused.
        QTest::newRow("wide") << 1600.0 << 540.0 << 2400 << QSize(2400, 810);
        QTest::newRow("tall") << 820.0 << 1080.0 << 2400 << QSize(1822, 2400);
        QTest::newRow("square at 8000") << 820.0 << 820.0 << 8000 << QSize(8000, 8000);
        QTest::newRow("very tall") << 1080.0 << 9840.0 << 4800 << QSize(527, 4800);
        // 1 × 2400 / 100000 is 0.024 and rounds to no pixel at all, so it is refused; the next row
        // gives exactly 0.5, which still makes one pixel.
        QTest::newRow("side under one pixel") << 1.0 << 100000.0 << 2400 << QSize();
        QTest::newRow("half a pixel rounds up") << 1.0 << 4800.0 << 2400 << QSize(1, 2400);
        QTest::newRow("no width") << 0.0 << 100.0 << 2400 << QSize();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 100.0 << 2400 << QSize();
        QTest::newRow("no long side") << 100.0 << 100.0 << 0 << QSize();
        QTest::newRow("long side too large") << 100.0 << 100.0 << 100000 << QSize();
    }
    void pngSizes() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, longSide);
        QFETCH(QSize, size);
        DrawDoc doc;
        doc.width = width;
        doc.height = height;
        if (size.isValid()) {
            QCOMPARE(doc.pngSize(longSide), size);
        } else {
            // toPngBytes is checked as well, since a caller can reach it without asking for the
            // size first.
            QVERIFY_THROWS_EXCEPTION(ExportError, doc.pngSize(longSide));
            QVERIFY_THROWS_EXCEPTION(ExportError, doc.toPngBytes(longSide));
        }
    }

    void emptyDocumentPngIsWhite() {
        auto doc = std::make_shared<DrawDoc>();
        doc->width = 160;
        doc->height = 90;
        auto out = testing::start(toPng(doc, 320));
        // The wait keeps the event loop running, which lets the result arrive. The error is
        // checked before the value is dereferenced, because a failed export has no picture to
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        const QImage image = QImage::fromData(*out->value, "PNG");
        QCOMPARE(image.size(), QSize(320, 180));
        QVERIFY(allWhite(image));
    }

    void pngOfDefaultDrawing() {
        const DrawDocPtr doc = renderDrawing(computeModel(DrawParams()), "combined");
        auto out = testing::start(toPng(doc, 2400));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 20000);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        // The signature that opens a PNG file. The hex escape ends before "P", which is not a hex
        // digit.
        QVERIFY(out->value->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(*out->value, "PNG");
        QCOMPARE(image.width(), 2400);
        QCOMPARE(image.height(), qRound(doc->height * 2400 / 1600));
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
        QVERIFY(!allWhite(image));
        // Our own writer: the PNG holds exactly the painted picture.
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), doc->toImage(2400));
        // The factors 3 and 5 are 4800 / 1600 and 8000 / 1600, so these lines, like the height
        // check above, rely on the default drawing being 1600 wide and no taller than that.
        QCOMPARE(doc->pngSize(4800), QSize(4800, qRound(doc->height * 3)));
        QCOMPARE(doc->pngSize(8000), QSize(8000, qRound(doc->height * 5)));
    }

    void pngFailuresReachTheCaller() {
        auto doc = std::make_shared<DrawDoc>();
        doc->width = 100;
        doc->height = 100;
        // Adding an operation with an unknown colour succeeds; the error comes up during the
        // export and must reach the caller with its own type, FormatError.
        doc->add<LineOp>(0, 0, 10, 10, 1, "purple");
        auto out = testing::start(toPng(doc, 200));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY_THROWS_EXCEPTION(FormatError, std::rethrow_exception(out->error));

        auto tiny = std::make_shared<DrawDoc>();
        tiny->width = 1;
        tiny->height = 100000;
        auto refused = testing::start(toPng(tiny, 2400));
        QTRY_VERIFY_WITH_TIMEOUT(refused->done, 10000);
        QVERIFY_THROWS_EXCEPTION(ExportError, std::rethrow_exception(refused->error));
    }

    void docPainter() {
        auto doc = std::make_shared<DrawDoc>();
        doc->width = 100;
        doc->height = 50;
        doc->add<RectOp>(10, 10, 20, 20, 1, "black", QStringLiteral("black"));
        DocPainter painter(doc);
        QVERIFY(!painter.shouldRepaint(DocPainter(doc)));
        auto same = std::make_shared<DrawDoc>(*doc);  // equal content, another object
        QVERIFY(painter.shouldRepaint(DocPainter(same)));

        QImage image(200, 100, QImage::Format_RGB32);
        // Starts red so that the white corners prove the painter filled the page itself, out to
        // the last pixel.
        image.fill(Qt::red);
        {
            QPainter canvas(&image);
            painter.paint(canvas, QSizeF(200, 100));
        }
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));  // page filled white
        QCOMPARE(image.pixel(199, 99), qRgb(255, 255, 255));
        // The rect spans 10 to 30 on the page and 20 to 60 on the canvas, so x 40 is inside and x
        // 70 outside.
        QCOMPARE(image.pixel(40, 40), qRgb(0, 0, 0));  // rect scaled by 2
        QCOMPARE(image.pixel(70, 40), qRgb(255, 255, 255));
    }
};


// The moc include after this line must stay: the Q_OBJECT class is defined in this source file, so
// its generated code has to be compiled here.
REGISTER_TEST(DocTest)
#include "test_doc.moc"
