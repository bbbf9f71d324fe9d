/*
 * Draws the combined, steel, module and power views from chosen parameters and checks the
 * resulting operations: texts, lines, rectangles and arrows with their positions and colours. The
 * helpers at the top build a document and count or pick operations by colour or size, so those
 * values act as the keys that tell one kind of line from another. Expected positions are
 * recomputed from the drawing scale, in which the longer outer side of the screen spans 500 units.
 * One test instead parses the SVG and compares it with the operations it came from.
 */
#include "drawing/drawing_fixtures.h"
#include "support/test_registry.h"

#include "app/drawing/drawing_doc.h"
#include "app/drawing/number_format.h"
#include "app/drawing/power.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace drawing;
using drawingtest::opsOf;
using drawingtest::paramsWith;
using drawingtest::textsOf;
using drawingtest::textStarting;

namespace {

// Parameters left out of `changes` keep their defaults, so an empty string gives the default
// screen.
DrawDocPtr view(const QString &changes, const QString &key) {
    return renderDrawing(computeModel(paramsWith(changes)), key);
}

// The dashed flag has to match exactly: the default counts solid lines only, leaving out dashed
// ones of the same colour.
int countLines(const DrawDoc &doc, const QString &color, bool dashed = false) {
    int n = 0;
    for (const LineOp *l : opsOf<LineOp>(doc))
        n += l->color == color && l->dashed == dashed;
    return n;
}

int countRects(const DrawDoc &doc, const QString &color) {
    int n = 0;
    for (const RectOp *r : opsOf<RectOp>(doc))
        n += r->color == color;
    return n;
}

// Sizes are compared with ==, which works because they are set as plain constants such as 10. The
// result owns nothing, so the document has to outlive it.
std::vector<const TextOp *> textsOfSize(const DrawDoc &doc, double size) {
    std::vector<const TextOp *> found;
    for (const TextOp *t : opsOf<TextOp>(doc)) {
        if (t->size == size) found.push_back(t);
    }
    return found;
}

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT

private slots:
    void defaultCombined() {
        const DrawModel m = computeModel(DrawParams());
        const DrawDocPtr doc = renderDrawing(m, "combined");
        // The outer width is 7040 + 2 × 50 = 7140mm and maps to 500 units. QCOMPARE compares
        // doubles with a tolerance, so the formulas below need not follow the renderer's order of
        // arithmetic.
        const double s = 500 / 7140.0;
        QCOMPARE(doc->width, 1600.0);
        // 3940 × 500 / 7140 + 330 is about 605.9, which the SVG header below shows rounded to 606.
        QCOMPARE(doc->height, 3940 * s + 330);  // above the 540 floor
        QVERIFY(doc->toSvgUtf8().starts_with(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"606\" viewBox=\"0 0 1600 606\" "
            "role=\"img\" aria-label=\"LED 屏结构工程示意图\">"));

        const auto texts = opsOf<TextOp>(*doc);
        QCOMPARE(texts[0]->text, QStringLiteral("整屏尺寸 7040×3840mm　 分辨率 3784×2064　 理论用钢量 144.7kg"));
        QCOMPARE(texts[0]->x, 800.0);
        QCOMPARE(texts[0]->y, 34.0);
        QCOMPARE(texts[0]->size, 14.0);
        QCOMPARE(texts[1]->text, QStringLiteral("结构管 102.40m / 93.2kg　 包边框 22.16m / 51.5kg　 外框式"));
        QCOMPARE(texts[2]->text, QStringLiteral("LED 模组排列图"));
        QCOMPARE(texts[2]->color, QStringLiteral("#cc2222"));
        // The title is centred over the display: 50 × s + 120 is the display's left edge, and half
        // its drawn width is added.
        QCOMPARE(texts[2]->x, (50 * s + 120) + 7040 * s / 2);

        const QStringList all = textsOf(*doc);
        QVERIFY(all.contains(QStringLiteral("LED 钢结构示意图")));
        QVERIFY(all.contains(QStringLiteral("22 列 × 24 行 · 模组 320×160mm")));
        QVERIFY(all.contains(QStringLiteral("竖管 23 根 / 横管 2 根 · 40×20mm")));
        QCOMPARE(all.count(QStringLiteral("7040")), 2);  // display width in both panels
        QCOMPARE(all.count(QStringLiteral("7140")), 2);  // outer width: module panel and framed steel panel
        QCOMPARE(all.count(QStringLiteral("3940")), 2);
        // The view's name is drawn last and the fixed note just before it, so adding a text at the
        // end shifts both checks.
        QCOMPARE(all.last(), QStringLiteral("模组排列 / 钢结构"));
        QCOMPARE(all[all.size() - 2],
                 QStringLiteral("LED 屏安装结构示意 · 单位：mm · 重量按理论管长估算，不含损耗与配件"));

        // Module joints: 21 column and 23 row boundaries; 23 dashed centre lines.
        QCOMPARE(countLines(*doc, "#cc2222"), 44);
        QCOMPARE(countLines(*doc, "#aa7711", true), 23);
        // The 2 horizontal tubes and the 23 vertical ones share this colour.
        QCOMPARE(countRects(*doc, "#333333"), 2 + 23);
        QCOMPARE(countRects(*doc, "#cc2222"), 1 + 4);  // display outline, frame
        // The footer rule.
        const LineOp *rule = opsOf<LineOp>(*doc).back();
        QCOMPARE(rule->color, QStringLiteral("#cccccc"));
        QCOMPARE(rule->x1, 40.0);
        QCOMPARE(rule->x2, 1560.0);
        QCOMPARE(rule->y1, doc->height - 46);
    }

    void steelSpansAndTubes() {
        const DrawModel m = computeModel(DrawParams());
        const DrawDocPtr doc = renderDrawing(m, "steel");
        QCOMPARE(doc->width, 820.0);
        const double s = 500 / 7140.0;
        const double x0 = 50 * s + 120;
        const double sw = 7040 * s;
        const double pitch = sw / 22;  // ≈ 22.4 < 35: only the first and last span
        // Size 10 is used here for the span labels alone, which makes the size enough to find
        // them.
        const auto spans = textsOfSize(*doc, 10);
        QCOMPARE(spans.size(), size_t(2));
        QCOMPARE(spans[0]->text, QStringLiteral("320"));
        QCOMPARE(spans[0]->x, (x0 + x0 + pitch) / 2);
        // 23 tubes bound 22 spans, so the last one lies between tubes 21 and 22, counted from 0.
        QCOMPARE(spans[1]->x, ((x0 + 21 * pitch) + (x0 + 22 * pitch)) / 2);
        QCOMPARE(textsOf(*doc).last(), QStringLiteral("钢结构"));

        // Wide spans are all dimensioned.
        const DrawDocPtr wide = view("vtubes=5", "steel");
        // Five tubes leave 4 spans of 7040 / 4 = 1760mm, each about 123 units wide and so well
        // above the limit of 35.
        QCOMPARE(textsOfSize(*wide, 10).size(), size_t(4));
        QCOMPARE(textsOfSize(*wide, 10)[0]->text, QStringLiteral("1760"));
        // Two tubes: one span.
        QCOMPARE(textsOfSize(*view("vtubes=2", "steel"), 10).size(), size_t(1));
    }

    void singleTubesAreCentred() {
        const DrawModel m = computeModel(paramsWith("htubes=1 vtubes=1"));
        const DrawDocPtr doc = renderDrawing(m, "steel");
        const double s = 500 / 7140.0;
        const double g = 50 * s, x0 = g + 120, yT = 210 + g;
        const double sw = 7040 * s, sh = 3840 * s, tw = 40 * s;
        const auto tubes = opsOf<RectOp>(*doc);
        // Horizontal tubes are drawn before vertical ones. A lone tube has no spacing to follow,
        // so half of the space left over, (sh − tw) / 2, goes on each side of it.
        QCOMPARE(tubes[0]->y, yT + (sh - tw) / 2);
        QCOMPARE(tubes[0]->w, sw);
        QCOMPARE(tubes[1]->x, x0 + (sw - tw) / 2);
        QCOMPARE(tubes[1]->h, sh);
        QVERIFY(textsOfSize(*doc, 10).empty());  // no span dimension
    }

    void embeddedScreen() {
        const DrawDocPtr steel = view("gap=20", "steel");
        QCOMPARE(countRects(*steel, "#cc2222"), 0);
        const DrawModel m = computeModel(paramsWith("gap=20"));
        // Without an outer frame the steel panel has no outer width to show, while the module
        // panel below still gives the outer size and marks the border with a grey outline.
        QVERIFY(!textsOf(*steel).contains(fmt(m.outerW)));
        QVERIFY(textsOf(*steel)[1].endsWith(QStringLiteral("包边框 0.00m / 0.0kg　 内嵌式（无外框）")));
        const DrawDocPtr modules = view("gap=20", "modules");
        QVERIFY(textsOf(*modules).contains(fmt(m.outerW)));
        QVERIFY(textsOf(*modules).contains(fmt(m.outerH)));
        QCOMPARE(countRects(*modules, "#666666"), 1);
        QCOMPARE(countLines(*modules, "#666666"), 4);  // corner lines
    }

    void otherViews() {
        // A tall screen maps its outer height to 500 units.
        const DrawDocPtr tall = view("cols=10 rows=40", "modules");
        // 40 × 160 + 2 × 50 = 6500mm is the longer outer side and fills 500 units; the same 330 as
        // in the wide case is added.
        QCOMPARE(tall->height, 830.0);
        QCOMPARE(textsOf(*tall).last(), QStringLiteral("模组排列"));
        // Unknown keys draw the module layout.
        QCOMPARE(view("", "anything")->width, 820.0);
        QCOMPARE(textsOf(*view("", "anything")).last(), QStringLiteral("模组排列"));
        // One module: no joint lines.
        QCOMPARE(countLines(*view("cols=1 rows=1 htubes=1", "modules"), "#cc2222"), 0);
        // Custom modules show no resolution.
        QCOMPARE(textsOf(*view("preset=custom", "combined"))[0],
                 QStringLiteral("整屏尺寸 7040×3840mm　 理论用钢量 144.7kg"));
        // Upright modules mark both titles.
        const QStringList upright = textsOf(*view("vertical=1", "combined"));
        QVERIFY(upright.contains(QStringLiteral("LED 模组排列图（竖装）")));
        QVERIFY(upright.contains(QStringLiteral("LED 钢结构示意图（竖装）")));
        // Upright mounting swaps the module's sides, but the counts of columns and rows stay as
        // entered.
        QVERIFY(upright.contains(QStringLiteral("22 列 × 24 行 · 模组 160×320mm")));
    }

    void svgIsWellFormed_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("view");
        QTest::newRow("combined") << "" << "combined";
        QTest::newRow("steel, embedded") << "gap=0" << "steel";
        QTest::newRow("modules, upright custom") << "vertical=1 preset=custom" << "modules";
        QTest::newRow("power") << "" << "power";
    }
    void svgIsWellFormed() {
        QFETCH(QString, changes);
        QFETCH(QString, view);
        const DrawModel model = computeModel(paramsWith(changes));
        // The local `view` hides the helper function of the same name, so the renderers are called
        // directly. The power drawing has its own entry point.
        const DrawDocPtr doc = view == QLatin1String("power") ? renderPower(model) : renderDrawing(model, view);
        const QString svg = doc->toSvg();
        QVERIFY(!svg.contains(QLatin1Char('\n')));
        QXmlStreamReader xml(svg);
        int shapes = 0, texts = 0;
        QStringList shown;
        while (!xml.atEnd()) {
            // End tags, character data and the document start are passed over, so each element is
            // counted once.
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto name = xml.name();
            if (name == QLatin1String("line") || name == QLatin1String("rect") || name == QLatin1String("path"))
                ++shapes;
            if (name == QLatin1String("text")) {
                ++texts;
                // readElementText() moves on to the closing tag and undoes the escaping, so the
                // collected strings can be compared with the raw texts.
                shown << xml.readElementText();
            }
        }
        // A syntax error also ends the loop, since atEnd() is then true, and the counts would be
        // misleading without this check.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // One element per operation, plus the marker path and the background.
        QCOMPARE(shapes + texts, static_cast<int>(doc->ops.size()) + 2);
        // Confirms the order of the texts as well as their content.
        QCOMPARE(shown, textsOf(*doc));
    }

    void dimensionGeometry() {
        const DrawDocPtr doc = view("", "modules");
        const double s = 500 / 7140.0;
        const double g = 50 * s, x0 = g + 120, yT = 210 + g, sw = 7040 * s;
        // The display width: two extension lines, an arrow, the label.
        const auto arrows = opsOf<ArrowOp>(*doc);
        const ArrowOp *width = nullptr;
        for (const ArrowOp *a : arrows) {
            // Height 174 picks the display's width arrow out of the horizontal ones.
            if (!a->vertical && a->y1 == 174) width = a;
        }
        QVERIFY(width);
        QCOMPARE(width->x1, x0);
        QCOMPARE(width->x2, x0 + sw);
        QCOMPARE(width->y2, 174.0);
        QCOMPARE(width->color, QStringLiteral("#228822"));
        QCOMPARE(width->strokeWidth, 0.9);
        const TextOp *label = textStarting(*doc, "7040");
        QCOMPARE(label->y, 166.0);
        QCOMPARE(label->size, 13.0);
        // The first module's height, to the left.
        const TextOp *moduleHeight = textStarting(*doc, "160");
        QCOMPARE(moduleHeight->anchor, QStringLiteral("end"));
        // x0 − g is the outer left edge at 120. The arrow stands 24 further left and the label
        // ends 9 before it, at 87.
        QCOMPARE(moduleHeight->x, x0 - g - 24 - 9);
        // The middle of the first row, lowered by 4 because the y of a text is its baseline.
        QCOMPARE(moduleHeight->y, (yT + yT + 160 * s) / 2 + 4);
    }
};

// The moc output has to follow the class, as Q_OBJECT stands in a .cpp file.
REGISTER_TEST(ViewsTest)
#include "test_views.moc"
