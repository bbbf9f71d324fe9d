/*
 * Follows the power wiring of a screen from a model with default or changed parameters through
 * computePower, which splits the modules into groups, to layoutPowerGroup, which places one supply
 * and its branches, and renderPower, which yields the draw operations. powerBranches, powerGrid
 * and routeSegments are also tested on their own. Modules are numbered row by row from 0, so with
 * 22 columns module 24 is row 1, column 2. Many expected numbers rest on the default 22 × 24
 * screen with 6 modules per supply, so changing a default breaks several tests at once.
 */
#include "drawing/drawing_fixtures.h"
#include "support/test_registry.h"

#include "app/drawing/drawing_error.h"
#include "app/drawing/power.h"

#include <QTest>

#include <set>

using namespace drawing;
using Modules = std::vector<int>;
// Lets addColumn and QFETCH carry the vector through a QVariant. The macro has to stand outside
// any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(Modules)
using drawingtest::opsOf;
using drawingtest::paramsWith;
using drawingtest::textsOf;

namespace {
// The message texts are compared character by character, so a change of wording in the checks has
// to be repeated here. This one also covers NaN and infinite values, not only zero and negative
// ones.
const QString kP1 = QStringLiteral("电源配置参数须大于 0。");
const QString kP2 = QStringLiteral("负载比例不超过 100%，每台电源最多带载数为 1–32 的整数。");
const QString kP3 = QStringLiteral("每组横向最多列数应为1–3的整数。");
// Reported when the settings are valid one by one but the power limit rounds down to 0 modules.
const QString kP4 = QStringLiteral("当前电源可用功率不足以带载一个模组，请调整电源配置。");


// A FormatError from the power checks passes through to the caller, so this suits only settings
// that are meant to be accepted.
PowerInfo plan(const QString &changes) { return computePower(computeModel(paramsWith(changes))); }
}  // namespace

class PowerTest : public QObject {
    Q_OBJECT

private slots:
    // The setting decides the 6 per supply, since power alone would allow floor(200 × 80 / 100 /
    // 15) = 10. The 22 columns form seven bands of three and one of a single column, giving 7 × 72
    // / 6 + 24 / 6 = 84 + 4 = 88 groups.
    void defaultPlan() {
        const DrawModel model = computeModel(DrawParams());
        const PowerInfo info = computePower(model);
        QCOMPARE(info.perSupply, 6);
        QCOMPARE(info.groups.size(), size_t(88));
        QCOMPARE(info.bandCount, 8);
        // Totals count whole supplies and all modules, without the load ratio: 88 × 200 W and 528
        // × 15 W.
        QCOMPARE(info.totalSupplyWatts, 17600.0);
        QCOMPARE(info.totalModuleWatts, 7920.0);
        // Even rows run left to right and odd rows right to left, so neighbours in the list are
        // also neighbours on the screen: 2 is followed by 24, directly below it.
        QCOMPARE(info.groups[0], (Modules{0, 1, 2, 24, 23, 22}));
        QCOMPARE(info.groups[1], (Modules{44, 45, 46, 68, 67, 66}));
        // Band 2 starts at column 3; the last band is column 21 alone.
        QCOMPARE(info.groups[12], (Modules{3, 4, 5, 27, 26, 25}));
        // Seven full bands of 12 groups come first, so index 84 opens the last band. With one
        // column there is nothing to turn round, and the modules step down by 22.
        QCOMPARE(info.groups[84], (Modules{21, 43, 65, 87, 109, 131}));
        QCOMPARE(info.groups[87].back(), 21 + 23 * 22);

        // Every module once; no group crosses a band; snake order within a band.
        std::set<int> seen;
        for (size_t g = 0; g < info.groups.size(); ++g) {
            const Modules &group = info.groups[g];
            QCOMPARE(group.size(), size_t(6));
            // Column modulo 22, then integer division by the band width: module 24 is column 2 and
            // band 0, module 21 is column 21 and band 7.
            const int band = (group[0] % 22) / 3;
            for (int module : group) {
                // insert() reports false for a module already seen, which catches one wired to two
                // supplies.
                QVERIFY(seen.insert(module).second);
                QCOMPARE((module % 22) / 3, band);
            }
        }
        QCOMPARE(seen.size(), size_t(22 * 24));
    }

    void remaindersAndBands() {
        // 5 columns in bands of 3 and 2; 4 rows; 5 per supply.
        const PowerInfo info = plan("cols=5 rows=4 htubes=1 modulesPerSupply=5");
        QCOMPARE(info.bandCount, 2);
        // The first band's 12 modules split 5 + 5 + 2 and the second band's 8 split 5 + 3. A
        // remainder is not filled up from the next band.
        QCOMPARE(info.groups.size(), size_t(3 + 2));
        QCOMPARE(info.groups[0], (Modules{0, 1, 2, 7, 6}));
        // The direction follows the row, not the place within the group. Group 0 stops at 6 in the
        // middle of row 1, so group 1 takes the leftover 5 and then turns into row 2 at 10.
        QCOMPARE(info.groups[1], (Modules{5, 10, 11, 12, 17}));
        QCOMPARE(info.groups[2], (Modules{16, 15}));  // the band's tail group
        QCOMPARE(info.groups[3], (Modules{3, 4, 9, 8, 13}));
        QCOMPARE(info.groups[4], (Modules{14, 19, 18}));
        // The power limit caps the setting: floor(200 × 80 / 100 / 40) = 4.
        QCOMPARE(plan("moduleWatts=40").perSupply, 4);
    }

    void checks_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("message");
        QTest::newRow("module watts 0") << "moduleWatts=0" << kP1;
        QTest::newRow("supply watts nan") << "supplyWatts=nan" << kP1;
        QTest::newRow("voltage negative") << "voltage=-1" << kP1;
        QTest::newRow("load inf") << "loadPercent=inf" << kP1;
        QTest::newRow("load 100 passes") << "loadPercent=100" << QString();
        QTest::newRow("load 100.1") << "loadPercent=100.1" << kP2;
        // At 1000 W power would allow floor(1000 × 80 / 100 / 15) = 53 modules, so the setting of
        // 32 is what counts here.
        QTest::newRow("per supply 32 passes") << "modulesPerSupply=32 supplyWatts=1000" << QString();
        QTest::newRow("per supply 33") << "modulesPerSupply=33" << kP2;
        QTest::newRow("per supply 0") << "modulesPerSupply=0" << kP2;
        QTest::newRow("per supply marker") << "modulesPerSupply=-999999" << kP2;
        QTest::newRow("group columns 0") << "powerGroupColumns=0" << kP3;
        QTest::newRow("group columns 4") << "powerGroupColumns=4" << kP3;
        QTest::newRow("group columns 1 passes") << "powerGroupColumns=1" << QString();
        // 10 × 80 / 100 / 15 is about 0.53, which rounds down to no module at all.
        QTest::newRow("supply too weak") << "supplyWatts=10" << kP4;
        // 1e308 × 100 lies beyond the range of a double, and a huge quotient does not fit an int
        // either. The result must still end up between 1 and 32.
        QTest::newRow("huge supply never overflows") << "supplyWatts=1e308 loadPercent=100" << QString();
        QTest::newRow("tiny module never overflows") << "moduleWatts=1e-300" << QString();
        // Load 101 alone would give the second message, so this row fixes the order of the checks.
        QTest::newRow("first check wins") << "moduleWatts=0 loadPercent=101" << kP1;
    }
    void checks() {
        QFETCH(QString, changes);
        QFETCH(QString, message);
        // Stays outside the try block: bad power settings must not stop the model itself from
        // being built, and an exception here fails the test.
        const DrawModel model = computeModel(paramsWith(changes));
        try {
            const PowerInfo info = computePower(model);
            // Reached only when nothing was thrown, so a row that expects a message fails at this
            // point.
            QVERIFY2(message.isEmpty(), "computePower accepted invalid settings");
            QVERIFY(info.perSupply >= 1 && info.perSupply <= 32);
            renderPower(model);
        } catch (const FormatError &e) {
            // Also catches a wrongly rejected valid row, because its expected message is empty.
            QCOMPARE(e.message(), message);
            // Drawing has to refuse the same settings as computePower, not draw a partial picture.
            QVERIFY_THROWS_EXCEPTION(FormatError, renderPower(model));
        }
    }

    void grid() {
        const PowerGrid g = powerGrid(computeModel(DrawParams()));
        QCOMPARE(g.cellW, 96.0);
        QCOMPARE(g.cellH, 48.0);
        // 22 cells of 96 make 2112, and a margin of 60 on either side makes the page 2232 wide.
        // The height is 24 × 48 plus 240 for the margins above and below.
        QCOMPARE(g.gridW, 2112.0);
        QCOMPARE(g.pageW, 2232.0);
        QCOMPARE(g.left, 60.0);
        QCOMPARE(g.pageH, 1392.0);
        const PowerGrid narrow = powerGrid(computeModel(paramsWith("cols=1 rows=200 htubes=1")));
        // One column needs far less than 1080, so the minimum page width applies and the grid is
        // centred in it, with its left edge at 492.
        QCOMPARE(narrow.pageW, 1080.0);
        QCOMPARE(narrow.pageH, 240 + 200 * 48.0);
        QCOMPARE(narrow.left, (1080 - 96) / 2.0);
        // Small modules keep the minimum cell.
        const PowerGrid small = powerGrid(computeModel(paramsWith("preset=custom mw=100 mh=100 tubeW=10 wt=1")));
        QCOMPARE(small.cellW, 48.0);
        QCOMPARE(small.cellH, 40.0);
    }

    void branches_data() {
        QTest::addColumn<Modules>("group");
        QTest::addColumn<QStringList>("sides");
        QTest::addColumn<QList<Modules>>("modules");
        QTest::newRow("three columns") << Modules{0, 1, 2, 24, 23, 22} << QStringList{"left", "upper", "right"}
                                       << QList<Modules>{{0, 22}, {1, 23}, {2, 24}};
        QTest::newRow("two columns") << Modules{3, 4, 26, 25} << QStringList{"left", "right"}
                                     << QList<Modules>{{3, 25}, {4, 26}};
        QTest::newRow("one column of six") << Modules{0, 22, 44, 66, 88, 110} << QStringList{"upper", "left", "right"}
                                           << QList<Modules>{{0, 22}, {44, 66}, {88, 110}};
        QTest::newRow("one column of five") << Modules{0, 22, 44, 66, 88} << QStringList{"upper", "left", "right"}
                                            << QList<Modules>{{0, 22}, {44, 66}, {88}};
        QTest::newRow("one column of four")
            << Modules{0, 22, 44, 66} << QStringList{"upper", "left", "right"} << QList<Modules>{{0, 22}, {44}, {66}};
        QTest::newRow("two modules") << Modules{5, 27} << QStringList{"upper", "left"} << QList<Modules>{{5}, {27}};
        QTest::newRow("one module") << Modules{7} << QStringList{"upper"} << QList<Modules>{{7}};
    }
    void branches() {
        QFETCH(Modules, group);
        QFETCH(QStringList, sides);
        QFETCH(QList<Modules>, modules);
        // The second argument is the column count of the whole screen, which turns a module number
        // into its column. A group of two or three columns gets one branch per column, listed top
        // to bottom whatever the snake order. A single column is cut into at most three runs, with
        // the surplus going to the first ones: 4 modules split 2, 1, 1.
        const auto found = powerBranches(group, 22);
        QCOMPARE(found.size(), size_t(sides.size()));
        for (size_t i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].side, sides[static_cast<qsizetype>(i)]);
            QCOMPARE(found[i].modules, modules[static_cast<qsizetype>(i)]);
            // Only the sides and modules are settled at this stage; the routes need coordinates
            // and appear with layoutPowerGroup.
            QVERIFY(found[i].paths.isEmpty());
        }
    }

    void firstGroupLayout() {
        const DrawModel model = computeModel(DrawParams());
        const PowerLayout layout = layoutPowerGroup(model, computePower(model).groups[0]);
        // The symbol is centred on the group: 60 + 1.5 × 96 = 204 across, and 120 + 48 = 168 down,
        // on the joint between its two rows.
        QCOMPARE(layout.x, 204.0);
        QCOMPARE(layout.y, 168.0);
        QCOMPARE(layout.w, 12.0);
        QCOMPARE(layout.h, 28.0);
        QCOMPARE(layout.branches.size(), size_t(3));
        const PowerBranch &left = layout.branches[0];
        QCOMPARE(left.side, QStringLiteral("left"));
        QCOMPARE(left.modules, (Modules{0, 22}));
        // The trunk runs 8 inside the outer cell edge, 60 + 8, while the taps end at the centre of
        // column 0, 60 + 48.
        QCOMPARE(left.trunkX, 68.0);
        QCOMPARE(left.tapX, 108.0);
        // The route leaves the symbol's top at 168 − 14 = 154, rises by 16, crosses to the trunk
        // and drops to the centre of row 0 at 144. The second path carries the trunk on to row 1
        // at 192. The three branches start 4 apart, at 200, 204 and 208, so they do not share a
        // line at the symbol.
        QCOMPARE(left.paths, (QStringList{"M200.0 154.0 V138.0 H68.0 V144.0", "M68.0 144.0 V192.0"}));
        QCOMPARE(layout.branches[1].trunkX, 244.0);
        QCOMPARE(layout.branches[1].paths[0], QStringLiteral("M204.0 154.0 V138.0 H244.0 V144.0"));
        QCOMPARE(layout.branches[2].trunkX, 340.0);
        QCOMPARE(layout.branches[2].tapX, 300.0);
        QCOMPARE(layout.branches[2].paths[0], QStringLiteral("M208.0 154.0 V138.0 H340.0 V144.0"));
    }

    void singleColumnLayouts() {
        const DrawModel model = computeModel(paramsWith("powerGroupColumns=1"));
        const PowerInfo info = computePower(model);
        QCOMPARE(info.bandCount, 22);
        QCOMPARE(info.groups[0], (Modules{0, 22, 44, 66, 88, 110}));
        const PowerLayout layout = layoutPowerGroup(model, info.groups[0]);
        // Column 0, rows 0 to 5: the symbol at the cell centre, row 3.
        QCOMPARE(layout.x, 108.0);
        QCOMPARE(layout.y, 264.0);
        const PowerBranch &upper = layout.branches[0];
        QCOMPARE(upper.side, QStringLiteral("upper"));
        QCOMPARE(upper.trunkX, 108.0);
        QCOMPARE(upper.tapX, 92.0);
        // A single straight line from the symbol's top serves rows 1 and 0, since it passes 192 on
        // its way to 144.
        QCOMPARE(upper.paths, QStringList{"M108.0 250.0 V144.0"});
        const PowerBranch &left = layout.branches[1];
        QCOMPARE(left.trunkX, 68.0);
        QCOMPARE(left.tapX, 92.0);
        QCOMPARE(left.paths, (QStringList{"M105.0 250.0 V234.0 H68.0 V240.0", "M68.0 240.0 V288.0"}));
        const PowerBranch &right = layout.branches[2];
        QCOMPARE(right.trunkX, 148.0);
        QCOMPARE(right.tapX, 108.0);
        // Rows 4 and 5 lie below the symbol, so the route first rises clear of it, crosses to 148
        // and only then runs down to 336 and 384.
        QCOMPARE(right.paths, (QStringList{"M111.0 250.0 V244.0 H148.0 V336.0", "M148.0 336.0 V384.0"}));

        // One module: one upper branch, one route, one tap.
        const DrawModel single = computeModel(paramsWith("cols=1 rows=1 htubes=1 modulesPerSupply=1"));
        const PowerLayout one = layoutPowerGroup(single, {0});
        QCOMPARE(one.branches.size(), size_t(1));
        QCOMPARE(one.branches[0].paths.size(), 1);
        const DrawDocPtr doc = renderPower(single);
        int purple = 0;
        for (const LineOp *l : opsOf<LineOp>(*doc))
            purple += l->color == QLatin1String("#db19e9");
        QCOMPARE(purple, 2);
    }

    void routes() {
        // M only sets the current point, so four commands give three lines, each starting where
        // the one before ended.
        const auto segments = routeSegments("M200.0 154.0 V138.0 H68.0 V144.0");
        QCOMPARE(segments.size(), size_t(3));
        QCOMPARE(segments[0], QLineF(200, 154, 200, 138));
        QCOMPARE(segments[1], QLineF(200, 138, 68, 138));
        QCOMPARE(segments[2], QLineF(68, 138, 68, 144));
        // Unknown tokens are skipped; commands need no blanks.
        const auto loose = routeSegments("  M1 2 X V5H7  junk ");
        QCOMPARE(loose.size(), size_t(2));
        QCOMPARE(loose[0], QLineF(1, 2, 1, 5));
        QCOMPARE(loose[1], QLineF(1, 5, 7, 5));
        QVERIFY(routeSegments("").empty());
        // A command without its number yields no line.
        QVERIFY(routeSegments("V").empty());
    }

    void defaultView() {
        const DrawDocPtr doc = renderPower(computeModel(DrawParams()));
        QCOMPARE(doc->width, 2232.0);
        QCOMPARE(doc->height, 1392.0);
        const QStringList texts = textsOf(*doc);
        QCOMPARE(
            texts,
            (QStringList{
                "LED 电源连接图 · 整屏模组供电分区", "22列 × 24行　模组 320×160mm　显示区域 7040×3840mm",
                "指定 6块 / 台　功率限制后最多 6块 / 台　横向最多 3列　电源 88台 × 200W",
                "电源数量：88台　电源额定总功率：17.6kW　模组标称总功耗：7.92kW",
                "绿色：电源　紫色：按组内模组坐标计算的供电支路（不区分正负极）　DC 5V",
                "每组横向不超过3列，功率不足时减小组容量，区域尾组独立配置；电源符号固定大小，线路随实际布局重算。"}));
        for (const TextOp *t : opsOf<TextOp>(*doc)) {
            QCOMPARE(t->x, 1116.0);
            QCOMPARE(t->color, QStringLiteral("#26384d"));
            QCOMPARE(t->anchor, QStringLiteral("middle"));
        }
        QCOMPARE(opsOf<TextOp>(*doc)[3]->y, 120 + 1152 + 32.0);
        // Grid lines, then per group: 3 branches × (4 route segments + 2 taps).
        int grid = 0, purple = 0;
        for (const LineOp *l : opsOf<LineOp>(*doc)) {
            grid += l->color == QLatin1String("#969696");
            purple += l->color == QLatin1String("#db19e9");
        }
        // One more line than cells in both directions: 22 columns and 24 rows.
        QCOMPARE(grid, 23 + 25);
        // The last band's four groups are single-column: their upper branch has
        // one route of one segment.
        QCOMPARE(purple, 84 * 3 * (4 + 2) + 4 * (3 + 6 + 6));
        const auto rects = opsOf<RectOp>(*doc);
        QCOMPARE(rects.size(), size_t(88 * 2));
        // Each supply is a filled body followed by an unfilled inner outline. The layout's x and y
        // are the centre, so the body starts at 204 − 6 and 168 − 14.
        QCOMPARE(rects[0]->x, 198.0);
        QCOMPARE(rects[0]->y, 154.0);
        QCOMPARE(rects[0]->fill, std::optional<QString>("white"));
        QCOMPARE(rects[0]->strokeWidth, 1.8);
        QCOMPARE(rects[1]->x, 198 + 12 * 0.2);
        QCOMPARE(rects[1]->h, 28 * 0.84);
        QVERIFY(!rects[1]->fill);
    }
};

// Q_OBJECT in a .cpp file needs its moc output included after the class, or the meta-object code
// is missing at link time.
REGISTER_TEST(PowerTest)
#include "test_power.moc"
