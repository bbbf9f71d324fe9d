/*
 * Checks PDF export at three depths: the page geometry alone, the exact operators written for
 * hand-made documents, and a complete file that Poppler's tools must be able to read. The operator
 * tests rebuild the expected text from the same scale k and page height that pdfPage reports, so
 * they pin order and format rather than one set of numbers. The full test renders asynchronously,
 * inspects the raw bytes first and then passes the saved file to the tools, skipping that part
 * where they are not installed. A last test compares the shipped font with the characters that the
 * views write.
 */
#include "drawing/drawing_fixtures.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_doc.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/number_format.h"
#include "app/drawing/pdf_export.h"
#include "app/drawing/power.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <set>

using namespace drawing;
using drawingtest::opsOf;
using drawingtest::paramsWith;

namespace {

QString num(double value) { return formatTrimmed(value, 4); }

// The decompressed stream of object `id`.
QByteArray streamOf(const QByteArray &pdf, int id) {
    // The leading line break keeps object 14 from matching a search for 4. The pattern also
    // requires the dictionary to be on one line with /Length as its last entry, so a change to
    // that layout makes this helper return nothing.
    const QRegularExpression header(
        QStringLiteral("(?:^|\\n)%1 0 obj\\n<<[^\\n]*/Length (\\d+) >>\\nstream\\n").arg(id));
    // Latin-1 turns each byte into one character, so match positions in the string are also byte
    // offsets into the PDF. Decoding as UTF-8 would shift them after the first binary byte.
    const auto match = header.match(QString::fromLatin1(pdf));
    if (!match.hasMatch()) return {};
    const qsizetype start = match.capturedEnd();
    const qsizetype length = match.captured(1).toLongLong();
    const QByteArray packed = pdf.mid(start, length);
    // The unpacked size is not known here, so the buffer starts at 20 times the packed size plus
    // 4096 and grows fourfold: 1000 packed bytes try 24096, then 96384, for at most eight
    // attempts.
    uLongf size = static_cast<uLongf>(packed.size()) * 20 + 4096;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 4) {
        QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
        // uncompress takes the capacity through this variable and overwrites it with the length
        // written, so it is set again on each attempt.
        uLongf got = size;
        const int rc = uncompress(reinterpret_cast<Bytef *>(out.data()), &got,
                                  reinterpret_cast<const Bytef *>(packed.constData()),
                                  static_cast<uLong>(packed.size()));
        if (rc == Z_OK) return out.left(static_cast<qsizetype>(got));
        // Only a buffer that is too small is worth another attempt; damaged data ends the search
        // with an empty result, which the caller checks.
        if (rc != Z_BUF_ERROR) return {};
    }
    return {};
}

// The exit code stays -1 when the tool cannot start or crashes, so comparing it with 0 covers both
// cases.
struct Run {
    bool started = false;
    int exitCode = -1;
    QString out;
};

Run runTool(const QString &program, const QStringList &args) {
    Run run;
    QProcess process;
    // With the null device as input, a tool that reads standard input sees its end at once instead
    // of waiting for the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(10000)) return run;
    run.started = true;
    process.waitForFinished(30000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// Gives an empty string when the program is not on the search path, which the Poppler test uses to
// decide on skipping.
QString tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Every text the views write for a spread of parameter sets.
QStringList viewTexts() {
    // The variants reach texts that the defaults may not show: custom and upright modules, an
    // embedded display, single tubes, a one-module screen, fractional sizes and the largest column
    // and row counts. A view with new conditional wording needs a variant that triggers it, or its
    // characters go unchecked.
    const QStringList variants = {"",
                                  "preset=custom",
                                  "vertical=1",
                                  "gap=20",
                                  "htubes=1 vtubes=1",
                                  "powerGroupColumns=1",
                                  "cols=1 rows=1 htubes=1 modulesPerSupply=1",
                                  "preset=9 mw=600 mh=337.5 gap=0",
                                  "cols=200 rows=200"};
    QStringList texts;
    for (const QString &changes : variants) {
        const DrawModel model = computeModel(paramsWith(changes));
        for (const char *key : {"combined", "modules", "steel"})
            texts << drawingtest::textsOf(*renderDrawing(model, key));
        texts << drawingtest::textsOf(*renderPower(model));
    }
    return texts;
}

}  // namespace

class PdfTest : public QObject {
    Q_OBJECT

private slots:
    // The longer side becomes 420 mm and the other follows in proportion, but not below 60 mm. So
    // 1600 × 540 gives 540 × 420 / 1600 = 141.75, while 1600 × 100 would give 26.25 and is raised
    // to 60.
    void pageSizes_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("heightMm");
        QTest::newRow("wide") << 1600.0 << 540.0 << 420.0 << 141.75;
        QTest::newRow("nearly square") << 820.0 << 830.0 << 820 * 420 / 830.0 << 420.0;
        QTest::newRow("narrow power view") << 1080.0 << 9840.0 << 60.0 << 420.0;
        QTest::newRow("flat") << 1600.0 << 100.0 << 420.0 << 60.0;
    }
    void pageSizes() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, widthMm);
        QFETCH(double, heightMm);
        DrawDoc doc;
        doc.width = width;
        doc.height = height;
        const PdfPage page = pdfPage(doc);
        QCOMPARE(page.widthMm, widthMm);
        QCOMPARE(page.heightMm, heightMm);
        QCOMPARE(page.widthPt, widthMm * 72 / 25.4);
        QCOMPARE(page.heightPt, heightMm * 72 / 25.4);
        // k converts drawing units to points and depends on the longer side alone. The 60 mm
        // minimum widens the paper, not the drawing: the 1080 wide power view still covers only
        // 46.1 mm.
        QCOMPARE(page.k, 420 * 72 / 25.4 / std::max(width, height));
        if (width == 1600 && height == 540) QCOMPARE(num(page.k), QStringLiteral("0.7441"));
        if (width == 820) QCOMPARE(formatFixed(page.widthMm, 2), QStringLiteral("414.94"));
        if (width == 1080) QCOMPARE(formatFixed(width * page.k * 25.4 / 72, 1), QStringLiteral("46.1"));
    }

    void contentOperators() {
        DrawDoc doc;
        doc.width = 1600;
        doc.height = 540;
        doc.add<LineOp>(0, 0, 100, 0, 1, "#cc2222", true);
        doc.add<LineOp>(0, 10, 100, 10, 0.9, "black");
        doc.add<RectOp>(10, 20, 30, 40, 1.1, "#333333");
        doc.add<RectOp>(10, 20, 30, 40, 1.8, "#228822", QStringLiteral("white"));
        doc.add<TextOp>(100, 50, 12, QStringLiteral("整屏𠀀"), "#228822", "middle");
        PdfFont font(readDrawingFont());
        // A character outside the font's cmap is refused, not printed as a box.
        QVERIFY_THROWS_EXCEPTION(ExportError, pdfContentStream(doc, font));
        // The same font object is used again after the refusal, so the later glyph count also
        // shows that the refused character left no entry behind.
        doc.ops.pop_back();
        doc.add<TextOp>(100, 50, 12, QStringLiteral("整屏A"), "#228822", "middle");
        doc.add<TextOp>(100, 50, 12, QStringLiteral("ab"), "#228822", "end");

        const QString content = QString::fromLatin1(pdfContentStream(doc, font));
        const PdfPage page = pdfPage(doc);
        // PDF measures y upwards from the bottom edge, so a drawing height y appears as P - y * k
        // throughout the expected text.
        const double k = page.k, P = page.heightPt;
        QString expected;
        // Colour parts are divided by 255, so cc gives 0.8 and 22 gives 0.1333. The dash pattern
        // is reset after the stroke, or it would carry over to whatever is drawn next.
        expected += "0.8 0.1333 0.1333 RG\n" + num(k) + " w\n[5 4] 0 d\n0 " + num(P) + " m\n" + num(100 * k) + " " +
                    num(P) + " l\nS\n[] 0 d\n";
        expected += "0 0 0 RG\n" + num(0.9 * k) + " w\n[] 0 d\n0 " + num(P - 10 * k) + " m\n" + num(100 * k) + " " +
                    num(P - 10 * k) + " l\nS\n[] 0 d\n";
        // The re operator takes the lower left corner. The box starts at 20 and is 40 high, so its
        // lower edge lies at 60 in drawing units.
        const QString box = num(10 * k) + " " + num(P - 60 * k) + " " + num(30 * k) + " " + num(40 * k) + " re\n";
        expected += "0.2 0.2 0.2 RG\n" + num(1.1 * k) + " w\n" + box + "S\n";
        // The fill comes before the outline; the other way round it would cover the inner half of
        // the line.
        expected += "1 1 1 rg\n" + box + "f\n0.1333 0.5333 0.1333 RG\n" + num(1.8 * k) + " w\n" + box + "S\n";
        const QList<quint32> glyphs = font.glyphsFor(QStringLiteral("整屏A"));
        // Each glyph is written as four hex digits, because the font's Identity-H encoding reads
        // two bytes per character.
        QString hex;
        for (quint32 g : glyphs)
            hex += QString::number(g, 16).rightJustified(4, QLatin1Char('0'));
        // Anchoring uses an estimated width of 0.55 em per character, Chinese ones included. Three
        // characters at size 12 count as 19.8 units, so centred text starts 9.9 to the left of x =
        // 100; text anchored at its end moves by the full estimate.
        expected += "0.1333 0.5333 0.1333 rg\nBT\n/F1 " + num(12 * k) + " Tf\n" + num(100 * k - 12 * k * 3 * 0.55 / 2) +
                    " " + num(P - 50 * k) + " Td\n<" + hex + "> Tj\nET\n";
        QVERIFY(content.startsWith(expected));
        QVERIFY(content.contains("\n" + num(100 * k - 12 * k * 2 * 0.55) + " " + num(P - 50 * k) + " Td\n"));
        // Five distinct glyphs over both texts: 整, 屏, A, a and b. Each one maps back to its
        // character, which is what makes text in the PDF searchable.
        QCOMPARE(font.usedGlyphs().size(), size_t(5));
        QCOMPARE(font.usedGlyphs().at(glyphs[0]), U'整');
    }

    void arrowOperators() {
        DrawDoc doc;
        doc.width = 100;
        doc.height = 100;
        doc.add<ArrowOp>(10, 10, 10, 50, true, 3, "black");  // drawn in the fixed colour and width
        PdfFont font(readDrawingFont());
        const QString content = QString::fromLatin1(pdfContentStream(doc, font));
        const double k = pdfPage(doc).k, P = pdfPage(doc).heightPt;
        QVERIFY(content.startsWith("0.1333 0.5333 0.1333 RG\n" + num(0.9 * k) + " w\n[] 0 d\n"));
        const auto p = [&](double x, double y) { return num(x * k) + " " + num(P - y * k); };
        // At the upper end the head has its base 1 unit and its tip 8 units inside the line, with
        // 3.5 to each side. The lower head is the same triangle turned by 180 degrees, so its base
        // corners come in the opposite order.
        QVERIFY(content.contains("0.1333 0.5333 0.1333 rg\n" + p(10, 18) + " m\n" + p(6.5, 11) + " l\n" + p(13.5, 11) +
                                 " l\nh\nf\n"));
        QVERIFY(content.contains(p(10, 42) + " m\n" + p(13.5, 49) + " l\n" + p(6.5, 49) + " l\nh\nf\n"));
    }

    void refusals() {
        PdfFont font(readDrawingFont());
        DrawDoc doc;
        doc.width = 100;
        doc.height = 100;
        doc.add<LineOp>(0, 0, 10, 10, 1, "#12");
        QVERIFY_THROWS_EXCEPTION(FormatError, pdfContentStream(doc, font));
        // Emptied between cases so that each refusal has a single cause: a malformed colour, a
        // coordinate that is not a number, a page without width.
        doc.ops.clear();
        doc.add<LineOp>(0, std::numeric_limits<double>::quiet_NaN(), 10, 10, 1, "black");
        QVERIFY_THROWS_EXCEPTION(ExportError, pdfContentStream(doc, font));
        doc.ops.clear();
        doc.width = 0;
        QVERIFY_THROWS_EXCEPTION(ExportError, pdfContentStream(doc, font));
        QVERIFY_THROWS_EXCEPTION(ExportError, PdfFont(QByteArray("not a font")));
    }

    void defaultDrawingThroughPoppler() {
        const DrawDocPtr doc = renderDrawing(computeModel(DrawParams()), "combined");
        auto out = testing::start(renderPdf(doc));
        // Rendering finishes asynchronously, and this macro keeps the event loop running while it
        // waits. The error is checked next, before the value is dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 20000);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        const QByteArray pdf = *out->value;
        QVERIFY(pdf.startsWith("%PDF-1.4\n"));
        QVERIFY(pdf.endsWith("%%EOF\n"));

        // Every dashed line of the document is dashed in the page.
        const QByteArray content = streamOf(pdf, 4);
        // Objects 4 and 8 are looked up by number, the page content and the map from glyphs to
        // Unicode; renumbering the objects in the exporter means changing these calls.
        QVERIFY(!content.isEmpty());
        int dashed = 0;
        for (const LineOp *l : opsOf<LineOp>(*doc))
            dashed += l->dashed;
        QCOMPARE(dashed, 23);
        QCOMPARE(content.count("[5 4] 0 d\n"), qsizetype(dashed));
        QVERIFY(streamOf(pdf, 8).contains("beginbfchar"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drawing.pdf"));
        {
            // The inner block closes the file, which flushes it to disk before another process
            // opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(pdf), pdf.size());
        }
        if (tool("pdfinfo").isEmpty() || tool("pdffonts").isEmpty() || tool("pdftotext").isEmpty() ||
            tool("pdftoppm").isEmpty())
            QSKIP("poppler-utils are not installed");

        const Run info = runTool(tool("pdfinfo"), {path});
        QCOMPARE(info.exitCode, 0);
        const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info.out);
        QVERIFY2(size.hasMatch(), qPrintable(info.out));
        const PdfPage page = pdfPage(*doc);
        // pdfinfo prints a rounded size, so a small tolerance is needed: 420 mm is 1190.551 points
        // but appears as 1190.55.
        QVERIFY(qAbs(size.captured(1).toDouble() - page.widthPt) < 0.01);
        QVERIFY(qAbs(size.captured(2).toDouble() - page.heightPt) < 0.01);
        QVERIFY(size.captured(1).contains(QLatin1Char('.')));  // 1190.55, not rounded to whole points
        QVERIFY(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));

        const Run fonts = runTool(tool("pdffonts"), {path});
        QCOMPARE(fonts.exitCode, 0);
        const QStringList lines = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);  // two header lines and one font
        // The type "CID TrueType" contains a space and takes two columns, so the encoding is at
        // index 3 and the three yes/no flags follow from index 4.
        const QStringList columns = lines[2].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY2(QRegularExpression(QStringLiteral("\\A[A-Z]{6}\\+NotoSansSC\\z")).match(columns.value(0)).hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(columns.value(1) + " " + columns.value(2), QStringLiteral("CID TrueType"));
        QCOMPARE(columns.value(3), QStringLiteral("Identity-H"));
        QCOMPARE(columns.value(4), QStringLiteral("yes"));  // embedded
        QCOMPARE(columns.value(5), QStringLiteral("yes"));  // a subset
        QCOMPARE(columns.value(6), QStringLiteral("yes"));  // Unicode map
        // Only the used glyphs travel: a fraction of the shipped font.
        const auto length1 = QRegularExpression(QStringLiteral("/Length1 (\\d+)")).match(QString::fromLatin1(pdf));
        QVERIFY(length1.hasMatch());
        QVERIFY2(length1.captured(1).toLongLong() < readDrawingFont().size() / 4, qPrintable(length1.captured(1)));

        // Every text of the drawing reads back (pdftotext may space it
        // differently).
        const Run text = runTool(tool("pdftotext"),
                                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
        QCOMPARE(text.exitCode, 0);
        // The ideographic space U+3000 is named explicitly, because \s does not match it unless
        // Unicode properties are switched on.
        const QRegularExpression spaces(QStringLiteral("[\\s\\x{3000}]+"));
        const auto squeezed = [&spaces](QString t) { return t.remove(spaces); };
        const QString readBack = squeezed(text.out);
        // Each text is searched for on its own, so the order in which pdftotext lists them does
        // not matter.
        for (const QString &written : drawingtest::textsOf(*doc))
            QVERIFY2(readBack.contains(squeezed(written)), qPrintable(written));
        QVERIFY2(text.out.contains(QStringLiteral("整屏尺寸 7040×3840mm")), qPrintable(text.out));

        // The singlefile option leaves out the page number, so the output is exactly page.png. At
        // 30 dpi the width is 1190.55 × 30 / 72 = 496.06, which becomes 497 pixels.
        const Run raster = runTool(tool("pdftoppm"),
                                   {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                    QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("page"))});
        QCOMPARE(raster.exitCode, 0);
        const QImage image(dir.filePath(QStringLiteral("page.png")));
        QCOMPARE(image.width(), static_cast<int>(std::ceil(page.widthPt * 30 / 72)));  // pdftoppm rounds up
        QCOMPARE(qGray(image.pixel(0, 0)), 255);
        // Counts clearly dark pixels, since a page that parses without errors could still come out
        // blank; the white corner rules out the opposite, a fully dark page.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 200;
        }
        QVERIFY(ink > 500);
    }

    void fontCoversEveryViewText() {
        QRawFont font(readDrawingFont(), 12);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QStringLiteral("NotoSansSC"));
        std::set<char32_t> chars;
        for (const QString &text : viewTexts()) {
            // Going by code points keeps a character outside the basic plane whole; as UTF-16 it
            // would be two surrogates, which no font covers.
            for (uint cp : text.toUcs4())
                chars.insert(cp);
        }
        // Every number text can show digits, a point, a sign and the exponent
        // and non-finite words.
        for (uint cp : QStringLiteral("0123456789.-+eInfinityaN×").toUcs4())
            chars.insert(cp);
        for (const Preset &preset : presets()) {
            for (uint cp : preset.name.toUcs4())
                chars.insert(cp);
        }
        QStringList missing;
        for (char32_t cp : chars) {
            // Control characters such as line breaks have no glyph of their own and are left out.
            if (cp >= 0x20 && !font.supportsCharacter(cp)) missing << QString::fromUcs4(&cp, 1);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing glyphs: ") + missing.join(QLatin1Char(' '))));
        // Guards against an empty result: if viewTexts returned next to nothing, the check for
        // missing glyphs would pass without testing much.
        QVERIFY(chars.size() > 150);
    }
};

REGISTER_TEST(PdfTest)
#include "test_pdf.moc"
