// The drawing screen's state without widgets: defaults, reading the form,
// generation, stale marking, presets, mounting, views, zoom and statistics.
#include "support/test_registry.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/model.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace drawing;

namespace {

// Returns an empty string on success, so a comparison with a message also fails when generate()
// wrongly accepts the input.
QString generateError(DrawingController &c) {
    if (c.generate()) return {};
    return c.error();
}

}  // namespace

// Each test makes its own controller. The constructor already generates once, so model() and doc()
// are set without a call to generate(), and a test can go straight on to edits.
class DrawingControllerTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheDefaultsGenerated() {
        DrawingController c(nullptr);
        // The entries follow the order of fieldKeys(), so a new field needs its default at the
        // same index here. Real values are shown with one decimal and counts without; the blank at
        // index 15 leaves the number of vertical tubes to be worked out automatically.
        const QStringList expected{"22",    "24",   "50.0", "15.0", "200.0", "5.0", "80.0", "6",     "3",  "320.0",
                                   "160.0", "40.0", "20.0", "1.0",  "2",     "",    "50.0", "100.0", "1.0"};
        for (int i = 0; i < kFieldCount; ++i)
            QCOMPARE(c.fieldTexts()[static_cast<std::size_t>(i)], expected[i]);
        QCOMPARE(fieldKeys()[15], QString("vtubes"));
        QCOMPARE(c.preset(), QString("2"));
        // A preset's key is its index in presets() written as text, so "2" stands for this entry.
        QCOMPARE(presets()[2].name, QString("P1.86 — 320×160mm"));
        QCOMPARE(c.mountingIndex(), 0);
        QCOMPARE(c.view(), QString("combined"));
        QCOMPARE(c.zoom(), 100);
        QCOMPARE(c.pngSize(), QString("4800"));
        QVERIFY(!c.advancedOpen());
        QVERIFY(!c.powerOpen());
        QVERIFY(c.model());
        QVERIFY(c.doc());
        QVERIFY(!c.stale());
        QVERIFY(c.error().isEmpty());
        QCOMPARE(c.statusText(), QString("已生成"));
        QVERIFY(!c.exporting());
    }

    void readsNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");  // invalid: none
        QTest::newRow("integer between spaces") << " 12 " << QVariant(12.0);
        QTest::newRow("tab and newline") << "\t7\n" << QVariant(7.0);
        QTest::newRow("signed") << "-3" << QVariant(-3.0);
        QTest::newRow("plus sign") << "+3" << QVariant(3.0);
        QTest::newRow("hexadecimal") << "0x1A" << QVariant(26.0);
        QTest::newRow("negative hexadecimal") << "-0x10" << QVariant(-16.0);
        QTest::newRow("real") << "12.4" << QVariant(12.4);
        QTest::newRow("leading point") << ".5" << QVariant(0.5);
        QTest::newRow("trailing point") << "5." << QVariant(5.0);
        QTest::newRow("exponent") << "1e2" << QVariant(100.0);
        QTest::newRow("negative exponent") << "25E-1" << QVariant(2.5);
        // Too large a number reads as infinity instead of being refused; rejecting it is left to
        // the integer conversion and the range checks. Too small a number becomes 0 in the same
        // way.
        QTest::newRow("too large") << "1e400" << QVariant(qInf());
        QTest::newRow("too small") << "1e-400" << QVariant(0.0);
        // The digits go beyond 64-bit integers, so the value is read as a double and keeps only
        // about 17 significant digits.
        QTest::newRow("long integer") << "123456789012345678901234567890" << QVariant(1.2345678901234568e29);
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("blank") << "   " << QVariant();
        QTest::newRow("letters") << "abc" << QVariant();
        QTest::newRow("unit") << "12mm" << QVariant();
        QTest::newRow("decimal comma") << "1,5" << QVariant();
        // The word is refused although 1e400 gives the same value: only digits, sign, point,
        // exponent and whole hexadecimal numbers count as input.
        QTest::newRow("infinity word") << "Infinity" << QVariant();
        QTest::newRow("nan word") << "NaN" << QVariant();
        QTest::newRow("hexadecimal real") << "0x1.8p1" << QVariant();
        // These are digits in Unicode terms, but only the ASCII ones are accepted.
        QTest::newRow("full-width digits") << "１２" << QVariant();
        QTest::newRow("two signs") << "--1" << QVariant();
        QTest::newRow("lone point") << "." << QVariant();
    }
    void readsNumbers() {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        const auto read = readNumber(text);
        // Checks first whether there is a number at all, since a row without a value has nothing
        // further to compare.
        QCOMPARE(read.has_value(), value.isValid());
        if (read) QCOMPARE(*read, value.toDouble());
    }

    void readsIntegerFields_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cols");
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("between spaces") << " 12 " << 12;
        QTest::newRow("rounds down") << "12.4" << 12;
        QTest::newRow("half rounds away") << "12.5" << 13;
        // Halves move away from zero, so −2.5 becomes −3 and not −2. The negative count is still
        // returned as read, because its range is checked only on generation.
        QTest::newRow("negative half rounds away") << "-2.5" << -3;
        QTest::newRow("exponent") << "1e2" << 100;
        QTest::newRow("hexadecimal") << "0x10" << 16;
        QTest::newRow("letters") << "abc" << kNoInteger;
        QTest::newRow("empty") << "" << kNoInteger;
        // 1e12 is a readable number but exceeds the largest int, 2147483647. It has to be caught
        // before the conversion, which is undefined for such a value.
        QTest::newRow("beyond int") << "1e12" << kNoInteger;
        QTest::newRow("infinite") << "1e400" << kNoInteger;
    }
    void readsIntegerFields() {
        QFETCH(QString, text);
        QFETCH(int, cols);
        DrawingController c(nullptr);
        c.editField("cols", text);
        // readParams() works straight from the field texts, so no generation is needed to see the
        // edit.
        QCOMPARE(c.readParams().cols, cols);
    }

    void readsRealAndTubeFields() {
        DrawingController c(nullptr);
        c.editField("gap", "abc");
        // An unreadable real becomes NaN, which equals nothing, itself included, and so needs
        // isnan(). NaN then fails the range check at generation.
        QVERIFY(std::isnan(c.readParams().gap));
        c.editField("gap", " 12.5 ");
        QCOMPARE(c.readParams().gap, 12.5);
        QVERIFY(!c.readParams().vtubes.has_value());
        c.editField("vtubes", "  ");
        // Spaces alone count as blank and keep the automatic tube count. Anything else is read as
        // a number and rounded like the other counts, so 7.5 gives 8.
        QVERIFY(!c.readParams().vtubes.has_value());
        c.editField("vtubes", "7.5");
        QCOMPARE(c.readParams().vtubes, std::optional<int>(8));
    }

    void validationReportsTheBrokenRule_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString grid = "行数、列数和横管数应为 1–200 的整数。";
        const QString vtubes = "竖管数应为 1–200 的整数，或留空自动计算。";
        // Blank is an error for the columns, unlike for the vertical tubes, because they have no
        // automatic value to fall back on.
        QTest::newRow("empty cols") << "cols" << "" << grid;
        QTest::newRow("letters in cols") << "cols" << "abc" << grid;
        QTest::newRow("infinite rows") << "rows" << "1e400" << grid;
        QTest::newRow("letters in htubes") << "htubes" << "x" << grid;
        QTest::newRow("zero vtubes") << "vtubes" << "0" << vtubes;
        // An unreadable count is a mistake, never the automatic count.
        QTest::newRow("letters in vtubes") << "vtubes" << "abc" << vtubes;
        QTest::newRow("letters in gap") << "gap" << "abc" << "包边尺寸应为 0–2000mm。";
        QTest::newRow("empty module width") << "mw" << "" << "尺寸与壁厚须大于 0，且不超过 10000mm。";
    }
    void validationReportsTheBrokenRule() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DrawingController c(nullptr);
        c.editField(key, text);
        QCOMPARE(generateError(c), message);
        // A failed generation drops the previous model and drawing, so an outdated picture cannot
        // be taken for the current input. Typing alone, by contrast, keeps both.
        QVERIFY(!c.model());
        QVERIFY(!c.doc());
        QVERIFY(c.stale());
        // The status still says that changes are waiting, as the failure leaves the controller
        // stale; the reason is found in error().
        QCOMPARE(c.statusText(), QString("参数已修改，待生成"));
    }

    void typingOnlyMarksStale() {
        DrawingController c(nullptr);
        const auto model = c.model();
        const auto doc = c.doc();
        QSignalSpy spy(&c, &DrawingController::changed);
        c.editField("cols", "abc");  // not parsed until a generation
        QVERIFY(c.stale());
        QVERIFY(c.error().isEmpty());
        // The same object as before and not merely an equal one, which shows that nothing was
        // recomputed.
        QCOMPARE(c.model(), model);
        QCOMPARE(c.doc(), doc);
        // A column count does not touch the module size, so the preset stays selected.
        QCOMPARE(c.preset(), QString("2"));
        // The number of signals per edit is left open; what matters is that listeners hear of it
        // at all.
        QVERIFY(spy.count() >= 1);
        c.editField("cols", "30");
        QVERIFY(c.generate());
        QCOMPARE(c.model()->params.cols, 30);
        QVERIFY(!c.stale());
        QCOMPARE(c.statusText(), QString("已生成"));
    }

    void programTextsAreNoEdits() {
        DrawingController c(nullptr);
        // Goes through setFieldText() instead of editField(): the text is replaced, but neither
        // the stale mark nor the switch to a custom preset follows, even for a module size.
        c.setFieldText("mw", "500.0");
        QVERIFY(!c.stale());
        QCOMPARE(c.preset(), QString("2"));
        QCOMPARE(c.fieldText("mw"), QString("500.0"));
    }

    void typedModuleSizeIsCustom_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Typing the value that is already there still counts as a choice of one's own. The switch
        // depends on the edit, not on a comparison with the preset's size.
        QTest::newRow("width, same value") << "mw" << "320.0";
        QTest::newRow("height") << "mh" << "150";
    }
    void typedModuleSizeIsCustom() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        DrawingController c(nullptr);
        c.editField(key, text);
        QCOMPARE(c.preset(), QString("custom"));
        QVERIFY(c.stale());
        QVERIFY(c.generate());
        // Index 3 is the resolution. A custom size has no known pixel count, so a fixed text takes
        // its place and the unit is empty.
        QCOMPARE(structureStats(*c.model())[3], (Statistic{"整屏分辨率", "自定义尺寸", ""}));
    }

    void editAfterAFailureClearsTheError() {
        DrawingController c(nullptr);
        c.editField("cols", "");
        QVERIFY(!c.generate());
        QVERIFY(!c.error().isEmpty());
        c.editField("cols", "5");
        QVERIFY(c.error().isEmpty());
        // The edit removes the message only. The model lost in the failure comes back with the
        // next successful generation.
        QVERIFY(!c.model());
        QVERIFY(c.stale());
    }

    void presetChoice_data() {
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("mw");
        QTest::addColumn<QString>("mh");
        QTest::newRow("cabinet") << QVariant("10") << "10" << "600.0" << "337.5";
        QTest::newRow("cleared counts as 6") << QVariant() << "6" << "192.0" << "192.0";
        // The expected texts come from the table itself, with one decimal as the fields show them,
        // so this row checks the copying and not particular sizes.
        QTest::newRow("last row") << QVariant("15") << "15" << QString::number(presets()[15].widthMm, 'f', 1)
                                  << QString::number(presets()[15].heightMm, 'f', 1);
    }
    void presetChoice() {
        QFETCH(QVariant, choice);
        QFETCH(QString, preset);
        QFETCH(QString, mw);
        QFETCH(QString, mh);
        DrawingController c(nullptr);
        c.chooseMounting(1);
        // Clears the stale mark left by the new mounting, so the stale check further down can only
        // be due to the preset.
        QVERIFY(c.generate());
        const auto model = c.model();
        // No value at all stands for a cleared selection, which differs from an unknown key.
        c.selectPreset(choice.isValid() ? std::optional<QString>(choice.toString()) : std::nullopt);
        QCOMPARE(c.preset(), preset);
        QCOMPARE(c.fieldText("mw"), mw);
        QCOMPARE(c.fieldText("mh"), mh);
        QVERIFY(c.vertical());  // preset sizes are horizontal; the model swaps them
        QVERIFY(c.stale());
        // Choosing a preset only fills in the two sizes; the old model stays until the next
        // generation.
        QCOMPARE(c.model(), model);
        QVERIFY(!c.advancedOpen());
    }

    void customPresetOpensTheAdvancedSection() {
        DrawingController c(nullptr);
        c.editField("mw", "333");
        c.selectPreset(QString("custom"));
        QCOMPARE(c.preset(), QString("custom"));
        // The custom entry brings no size of its own, so what was typed has to survive the choice.
        QCOMPARE(c.fieldText("mw"), QString("333"));
        QVERIFY(c.advancedOpen());
        // The keys end at 15, the last row of the table.
        c.selectPreset(QString("16"));  // not an option: ignored
        QCOMPARE(c.preset(), QString("custom"));
    }

    void mountingChangesOnlyOnADifferentChoice() {
        DrawingController c(nullptr);
        c.chooseMounting(0);
        QVERIFY(!c.stale());
        c.chooseMounting(1);
        QVERIFY(c.stale());
        QVERIFY(c.generate());
        // The same index again has to do nothing, or merely touching the control would mark a
        // finished drawing as stale.
        c.chooseMounting(1);
        QVERIFY(!c.stale());
        // The default 320 × 160 module turned upright.
        QCOMPARE(c.model()->modW, 160.0);
        QCOMPARE(c.model()->modH, 320.0);
    }

    void powerRulesApplyOnlyToThePowerView() {
        DrawingController c(nullptr);
        c.editField("moduleWatts", "0");
        QVERIFY(c.generate());  // structure views ignore the power settings
        const auto model = c.model();
        // Nothing is stale at this point, yet the power rules run because this view needs them.
        // The view changes even though the check fails, so the user sees the message next to the
        // power settings.
        c.switchView("power");
        QCOMPARE(c.view(), QString("power"));
        QCOMPARE(c.error(), QString("电源配置参数须大于 0。"));
        QVERIFY(!c.model());
        QVERIFY(!c.doc());
        QVERIFY(c.stale());
        QVERIFY(c.powerOpen());
        // The failure left the controller stale, so this switch generates again. The field still
        // holds 0, but the rule no longer applies.
        c.switchView("combined");
        QVERIFY(!c.stale());
        QVERIFY(c.model());
        QVERIFY(c.error().isEmpty());
        for (const QString view : {"modules", "steel"}) {
            c.switchView(view);
            QVERIFY(c.model());
        }
        c.switchView("power");
        // An explicit generation follows the current view too, and so fails in the power view with
        // the very settings that pass elsewhere.
        QVERIFY(!c.generate());
        QCOMPARE(c.error(), QString("电源配置参数须大于 0。"));
    }

    void viewSwitchRedrawsFromTheStoredModel() {
        DrawingController c(nullptr);
        const auto model = c.model();
        const auto doc = c.doc();
        c.zoomIn();
        c.switchView("steel");
        QCOMPARE(c.model(), model);  // not recomputed
        // Each view has its own drawing, so the document is replaced while the model is kept.
        QVERIFY(c.doc() != doc);
        QCOMPARE(c.zoom(), 100);
        QVERIFY(!c.powerOpen());
        c.zoomIn();
        c.switchView("steel");  // the current view again still resets the zoom
        QCOMPARE(c.zoom(), 100);
        c.switchView("power");
        // The power drawing also starts from the stored model when its settings are valid.
        QCOMPARE(c.model(), model);
        QVERIFY(c.powerOpen());
        c.switchView("bogus");
        // An unknown key leaves the current view as it is.
        QCOMPARE(c.view(), QString("power"));
    }

    void viewSwitchWhileStaleGenerates() {
        DrawingController c(nullptr);
        c.editField("cols", "10");
        // Drawing from the stored model would show the old column count, so a pending edit is
        // generated first.
        c.switchView("modules");
        QVERIFY(!c.stale());
        QCOMPARE(c.model()->params.cols, 10);
    }

    void zoomStaysInItsRange() {
        DrawingController c(nullptr);
        QVERIFY(c.canZoomIn() && c.canZoomOut());
        c.zoomOut();
        c.zoomOut();
        // Two steps have to cover the way from 100 to 50, so a step smaller than 25 would break
        // this.
        QCOMPARE(c.zoom(), 50);
        QVERIFY(!c.canZoomOut());
        c.zoomOut();
        QCOMPARE(c.zoom(), 50);
        // At 25 per step, ten calls go from 50 to 300; the remaining two press against the upper
        // limit.
        for (int i = 0; i < 12; ++i)
            c.zoomIn();
        QCOMPARE(c.zoom(), 300);
        QVERIFY(!c.canZoomIn());
        c.zoomFit();
        QCOMPARE(c.zoom(), 100);
    }

    void pngSizeChoice() {
        DrawingController c(nullptr);
        c.setPngSize(QString("8000"));
        QCOMPARE(c.pngSize(), QString("8000"));
        // The export size has no effect on the drawing itself, so it does not ask for a new
        // generation.
        QVERIFY(!c.stale());
        c.setPngSize(std::nullopt);
        QCOMPARE(c.pngSize(), QString("4800"));
        // Not one of the offered sizes, so 4800 remains.
        c.setPngSize(QString("1000"));
        QCOMPARE(c.pngSize(), QString("4800"));
    }

    void defaultStatistics() {
        DrawingController c(nullptr);
        // Worked by hand: 23 × 3.84m + 2 × 7.04m = 102.40m of tube, and 2 × (7.14 + 3.94) = 22.16m
        // of frame around the outer size. One span is 7040 / 22 = 320mm.
        const std::vector<Statistic> expected{
            {"模组排列", "22 列 × 24 行", ""}, {"显示区域", "7040×3840", "mm"}, {"包框外尺寸", "7140×3940", "mm"},
            {"整屏分辨率", "3784×2064", "px"}, {"结构形式", "外框式", ""},      {"管材规格", "40×20", "mm"},
            {"竖管 / 横管", "23 / 2", "根"},   {"每跨宽度", "320", "mm"},       {"结构管总长", "102.40", "m"},
            {"结构管重量", "93.2", "kg"},      {"包边框总长", "22.16", "m"},    {"包边框重量", "51.5", "kg"},
        };
        QCOMPARE(structureStats(*c.model()), expected);
        const std::vector<Statistic> power{
            {"电源数量", "88", "台"},    {"横向区域", "8", "个"},          {"每台实际容量上限", "6", "块"},
            {"每组横向最多", "3", "列"}, {"电源额定总功率", "17.6", "kW"}, {"模组标称总功耗", "7920.0", "W"},
            {"输出电压", "5.0", "V"},
        };
        // Obtained from a model generated in the combined view, so the power figures do not depend
        // on the power view being open. The supply total is given in kW and the module total in W.
        QCOMPARE(powerStats(*c.model()), power);
        // 93.2kg of tube and 51.5kg of frame make 144.7kg, or 0.145t. The units are part of the
        // value text here, and the unit column is empty.
        const std::vector<Statistic> totals{{"理论总用钢量", "144.7 kg", ""}, {"折合吨位", "0.145 t", ""}};
        QCOMPARE(totalStats(*c.model()), totals);
    }

    void exportNames_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QString>("name");
        QTest::newRow("default") << "combined" << false << "LED-完整图-横装-22x24-7040x3840mm";
        QTest::newRow("power") << "power" << false << "LED-LED电源连接图-横装-22x24-7040x3840mm";
        QTest::newRow("steel") << "steel" << false << "LED-钢结构图-横装-22x24-7040x3840mm";
        // Upright modules are 160 wide and 320 high, so the display measures 22 × 160 = 3520 by 24
        // × 320 = 7680.
        QTest::newRow("upright") << "modules" << true << "LED-模组排列图-竖装-22x24-3520x7680mm";
    }
    void exportNames() {
        QFETCH(QString, view);
        QFETCH(bool, vertical);
        QFETCH(QString, name);
        DrawingController c(nullptr);
        c.chooseMounting(vertical ? 1 : 0);
        // After a change of mounting this switch also generates, which is why no separate
        // generate() is needed before the name is built.
        c.switchView(view);
        QVERIFY(c.model());
        QCOMPARE(exportBaseName(*c.model(), c.view()), name);
    }

    void editsAfterDisposalAreIgnored() {
        DrawingController c(nullptr);
        // A late edit, such as one from a field that is still closing, must neither change the
        // text nor mark anything as stale.
        c.dispose();
        c.editField("cols", "3");
        QVERIFY(!c.stale());
        QCOMPARE(c.fieldText("cols"), QString("22"));
    }
};

// The moc output is included after the class because Q_OBJECT stands in a .cpp file.
REGISTER_TEST(DrawingControllerTest)
#include "test_controller.moc"
