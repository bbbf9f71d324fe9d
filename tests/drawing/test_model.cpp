/*
 * Pins the exact numbers and messages of the drawing code: how doubles become text, how a
 * parameter set becomes a DrawModel, and which sets are refused. Qt Test runs a slot that has a
 * matching _data slot once per row of its table, and the other slots once. The variants and
 * validation tables describe their input as key=value changes that paramsWith turns into a
 * parameter set, so moving a default shifts many expected numbers here. validate and computeModel
 * are tested as a pair: whatever message the first returns, the second must throw.
 */
#include "drawing/drawing_fixtures.h"
#include "support/test_registry.h"

#include "app/drawing/drawing_error.h"
#include "app/drawing/model.h"
#include "app/drawing/number_format.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace drawing;
using drawingtest::paramsWith;

namespace {
// These texts are compared whole, so changing even a comma or the dash in a range makes the
// matching validation rows fail.
const QString kR1 = QStringLiteral("行数、列数和横管数应为 1–200 的整数。");
const QString kR2 = QStringLiteral("竖管数应为 1–200 的整数，或留空自动计算。");
const QString kR3 = QStringLiteral("尺寸与壁厚须大于 0，且不超过 10000mm。");
const QString kR4 = QStringLiteral("包边尺寸应为 0–2000mm。");
const QString kR5 = QStringLiteral("壁厚必须小于对应管材短边的一半。");
const QString kR6 = QStringLiteral("内框管宽不能超过屏体宽或高。");
const QString kR7 = QStringLiteral("管材排列过密，请减少管数或管宽。");
const QString kR8 = QStringLiteral("外框管宽超过包框可用尺寸。");
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Qt Test finds its test methods through the meta-object and calls the private slots, so a method
// moved out of that section would silently stop running.
class ModelTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds two results: fixed keeps all the decimals, trimmed drops trailing zeros and
    // then a bare point. Rounding goes by the exact binary value, and a true tie moves away from
    // zero: 0.125 is exactly 1/8, so two decimals give 0.13.
    void fixedDecimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("exact tie 0.125 rounds away") << 0.125 << 2 << "0.13" << "0.13";
        QTest::newRow("negative tie") << -0.125 << 2 << "-0.13" << "-0.13";
        // The nearest double to 2.675 lies slightly below it, so the right result is 2.67. Scaling
        // by 100 first would land on exactly 267.5 and round up to 2.68, which this row would
        // catch.
        QTest::newRow("2.675 is stored below the half") << 2.675 << 2 << "2.67" << "2.67";
        QTest::newRow("1.005 is stored below the half") << 1.005 << 2 << "1.00" << "1";
        QTest::newRow("0.005 is stored above the half") << 0.005 << 2 << "0.01" << "0.01";
        QTest::newRow("tie at zero decimals") << 2.5 << 0 << "3" << "3";
        QTest::newRow("negative tie at zero decimals") << -2.5 << 0 << "-3" << "-3";
        // The carry adds a digit, so the text becomes longer than the integer part of the input.
        QTest::newRow("tie carries") << 9.5 << 0 << "10" << "10";
        QTest::newRow("tie carries through the point") << 99.875 << 2 << "99.88" << "99.88";
        QTest::newRow("9.9995 is stored below") << 9.9995 << 3 << "9.999" << "9.999";  // stored below
        QTest::newRow("binary tie with carry") << 0.96875 << 4 << "0.9688" << "0.9688";
        QTest::newRow("one decimal tie") << 0.25 << 1 << "0.3" << "0.3";
        QTest::newRow("0.35 is stored below") << 0.35 << 1 << "0.3" << "0.3";
        // The sign is dropped once every remaining digit is zero; otherwise a dimension could read
        // -0.00.
        QTest::newRow("rounds to zero without sign") << -0.001 << 2 << "0.00" << "0";
        QTest::newRow("whole number") << 320.0 << 2 << "320.00" << "320";
        QTest::newRow("half") << 337.5 << 2 << "337.50" << "337.5";
        QTest::newRow("thirds") << 80.0 / 3 << 2 << "26.67" << "26.67";
        QTest::newRow("0.1") << 0.1 << 2 << "0.10" << "0.1";
        QTest::newRow("100.004") << 100.004 << 2 << "100.00" << "100";
        // Fixed notation holds at this size, whereas formatShortest switches to an exponent at the
        // same value.
        QTest::newRow("huge") << 1e21 << 1 << "1000000000000000000000.0" << "1000000000000000000000";
        QTest::newRow("six decimals") << 0.1234567 << 6 << "0.123457" << "0.123457";
        QTest::newRow("nan") << kNan << 2 << "nan" << "nan";
        QTest::newRow("inf") << kInf << 2 << "inf" << "inf";
        // The expected texts come from fixedText itself. The row therefore checks that formatFixed
        // passes on a text of over 300 digits uncut, and that trimming its 17 zero decimals gives
        // the same text as asking for none.
        QTest::newRow("max double") << std::numeric_limits<double>::max() << 17
                                    << QString::fromStdString(fixedText(std::numeric_limits<double>::max(), 17))
                                    << QString::fromStdString(fixedText(std::numeric_limits<double>::max(), 0));
    }
    void fixedDecimals() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, fixed);
        QFETCH(QString, trimmed);
        QCOMPARE(formatFixed(value, decimals), fixed);
        QCOMPARE(formatTrimmed(value, decimals), trimmed);
    }

    // Both helpers trim zeros but differ in precision: fmt keeps up to two decimals, decimalText
    // up to six. So 0.125 becomes 0.13 in the first, while 0.1234567 becomes 0.123457 in the
    // second.
    void fmtAndDecimalText() {
        QCOMPARE(fmt(320), QStringLiteral("320"));
        QCOMPARE(fmt(2.50), QStringLiteral("2.5"));
        QCOMPARE(fmt(0.125), QStringLiteral("0.13"));
        QCOMPARE(fmt(2.675), QStringLiteral("2.67"));
        QCOMPARE(decimalText(50), QStringLiteral("50"));
        QCOMPARE(decimalText(337.5), QStringLiteral("337.5"));
        QCOMPARE(decimalText(0.1234567), QStringLiteral("0.123457"));
        QCOMPARE(decimalText(0.0000005), QStringLiteral("0"));  // stored below the half
        QCOMPARE(decimalText(0.0000015), QStringLiteral("0.000002"));
    }

    // The shortest digits that identify the double are expected, in fixed notation from 1e-6 up to
    // but not including 1e21 and with an exponent outside that range. Whole numbers in fixed
    // notation gain ".0"; a mantissa before an exponent does not, as in 1e-7.
    void shortest_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 40.0 << "40.0";
        QTest::newRow("fraction") << 0.9 << "0.9";
        QTest::newRow("long") << 2.4000000000000004 << "2.4000000000000004";
        QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative") << -3.25 << "-3.25";
        QTest::newRow("zero") << 0.0 << "0.0";
        // Negative zero equals zero in a numeric comparison, so only the text can show that its
        // sign survived.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("small fixed") << 0.000001 << "0.000001";
        QTest::newRow("small exponent") << 1e-7 << "1e-7";
        QTest::newRow("small exponent fraction") << 1.5e-7 << "1.5e-7";
        QTest::newRow("large fixed") << 1e20 << "100000000000000000000.0";
        QTest::newRow("large digits") << 123456789012345680000.0 << "123456789012345680000.0";
        QTest::newRow("large exponent") << 1e21 << "1e+21";
        QTest::newRow("large exponent fraction") << 2.5e22 << "2.5e+22";
        QTest::newRow("0.0001 stays fixed") << 0.0001 << "0.0001";
        QTest::newRow("nan") << kNan << "NaN";
        QTest::newRow("inf") << -kInf << "-Infinity";
    }
    void shortest() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatShortest(value), text);
        // Reads the text back as a number. QCOMPARE allows doubles a small relative difference, so
        // it is the text comparison above that pins the last digit.
        if (std::isfinite(value)) QCOMPARE(text.toDouble(), value);
    }

    // The result is empty when the rounded value does not fit an int or the input is not finite,
    // since converting such a double to int is undefined. 2147483647 is the last value that fits;
    // one more gives no result.
    void roundingToInt() {
        QCOMPARE(roundHalfAway(2.5), std::optional<int>(3));
        QCOMPARE(roundHalfAway(-2.5), std::optional<int>(-3));
        QCOMPARE(roundHalfAway(12.4), std::optional<int>(12));
        QCOMPARE(roundHalfAway(2147483647.0), std::optional<int>(2147483647));
        QCOMPARE(roundHalfAway(2147483648.0), std::optional<int>());
        QCOMPARE(roundHalfAway(-1e300), std::optional<int>());
        QCOMPARE(roundHalfAway(kNan), std::optional<int>());
        QCOMPARE(roundHalfAway(kInf), std::optional<int>());
    }

    // The defaults give 22 columns of 320 mm, hence 7040, and 24 rows of 160 mm, hence 3840. The
    // 50 mm gap counts on both sides, which makes the outer size 7140 by 3940.
    void defaultModel() {
        const DrawParams params;
        QCOMPARE(validate(params), QString());
        const DrawModel m = computeModel(params);
        QCOMPARE(m.screenW, 7040.0);
        QCOMPARE(m.screenH, 3840.0);
        QCOMPARE(m.outerW, 7140.0);
        QCOMPARE(m.outerH, 3940.0);
        QCOMPARE(m.vtubeCount, 23);
        QVERIFY(!m.embedded);
        QCOMPARE(m.resolution, QStringLiteral("3784×2064"));
        QCOMPARE(m.span, 320.0);
        // Worked through: 23 vertical tubes of 3.84 m make 88.32 m, and two horizontal ones of
        // 7.04 m add 14.08 m, giving 102.40. The frame is the outer perimeter, 2 × (7.14 + 3.94) =
        // 22.16.
        QCOMPARE(formatFixed(m.tubeLenM, 2), QStringLiteral("102.40"));
        QCOMPARE(formatFixed(m.tubeKg, 1), QStringLiteral("93.2"));
        QCOMPARE(formatFixed(m.frameLenM, 2), QStringLiteral("22.16"));
        QCOMPARE(formatFixed(m.frameKg, 1), QStringLiteral("51.5"));
        QCOMPARE(formatFixed(m.totalKg, 1), QStringLiteral("144.7"));
        QCOMPARE(formatFixed(m.totalKg / 1000, 3), QStringLiteral("0.145"));
        QCOMPARE(m.params.cols, 22);
        // The automatic tube count goes to vtubeCount only; the copied parameters keep the field
        // empty, so "automatic" stays distinguishable from a typed 23.
        QVERIFY(!m.params.vtubes);
    }

    void variants_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<double>("screenW");
        QTest::addColumn<double>("screenH");
        QTest::addColumn<int>("vtubeCount");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("resolution");
        // A module turned upright swaps both its millimetres and its pixels, while the columns and
        // rows stay: 22 × 160 = 3520 wide and 22 × 86 = 1892 pixels across. The span follows as
        // 3520 / 22 = 160.
        QTest::newRow("upright swaps sides and pixels")
            << "vertical=1" << 3520.0 << 7680.0 << 23 << false << 160.0 << "1892×4128";
        QTest::newRow("custom has no pixels") << "preset=custom" << 7040.0 << 3840.0 << 23 << false << 320.0 << "0×0";
        // The span is the width divided by the tube count less one. A single tube would make that
        // zero, so the whole width is expected instead.
        QTest::newRow("one vertical tube spans the display")
            << "vtubes=1" << 7040.0 << 3840.0 << 1 << false << 7040.0 << "3784×2064";
        // The automatic count is one more than the columns, so it may reach 201 although a typed
        // count stops at 200.
        QTest::newRow("automatic count of 201")
            << "cols=200" << 64000.0 << 3840.0 << 201 << false << 320.0 << "34400×2064";
        // The switch lies exactly at 50: that gap still gets a frame, and anything below it counts
        // as embedded.
        QTest::newRow("gap 50 is framed") << "gap=50" << 7040.0 << 3840.0 << 23 << false << 320.0 << "3784×2064";
        QTest::newRow("gap 49.9 is embedded") << "gap=49.9" << 7040.0 << 3840.0 << 23 << true << 320.0 << "3784×2064";
        QTest::newRow("cabinet preset") << "preset=12 mw=600 mh=337.5" << 13200.0 << 8100.0 << 23 << false << 600.0
                                        << "7040×4320";
    }
    void variants() {
        QFETCH(QString, changes);
        const DrawModel m = computeModel(paramsWith(changes));
        QTEST(m.screenW, "screenW");
        QTEST(m.screenH, "screenH");
        QTEST(m.vtubeCount, "vtubeCount");
        QTEST(m.embedded, "embedded");
        QTEST(m.span, "span");
        QTEST(m.resolution, "resolution");
        // The outer size includes the gap even when embedded, so 49.9 still gives 7139.8; only the
        // frame's steel drops to zero.
        QCOMPARE(m.outerW, m.screenW + 2 * m.params.gap);
        if (m.embedded) {
            QCOMPARE(m.frameLenM, 0.0);
            QCOMPARE(m.frameKg, 0.0);
        } else {
            QVERIFY(m.frameKg > 0);
        }
    }

    // Limits come in pairs, the last value that passes and the first that fails, so a comparison
    // changed from < to <= shows up. An empty message means the set is accepted.
    void validation_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("message");
        QTest::newRow("defaults") << "" << QString();
        QTest::newRow("cols 0") << "cols=0" << kR1;
        QTest::newRow("cols 201") << "cols=201" << kR1;
        QTest::newRow("cols marker of an empty field") << "cols=-999999" << kR1;
        QTest::newRow("rows 0") << "rows=0" << kR1;
        QTest::newRow("htubes 201") << "htubes=201" << kR1;
        QTest::newRow("cols 200 passes") << "cols=200" << QString();
        QTest::newRow("cols 1 rows 1 pass") << "cols=1 rows=1 htubes=1" << QString();
        // Three rules are broken at once, and only the first message is reported; the order of the
        // checks is therefore part of the behaviour.
        QTest::newRow("first rule wins") << "cols=0 mw=nan gap=-1" << kR1;
        QTest::newRow("vtubes 0") << "vtubes=0" << kR2;
        QTest::newRow("vtubes 201") << "vtubes=201" << kR2;
        // The width has to shrink as well: 200 tubes of 30 mm need 6000 of the 7040 mm, while at
        // the default width they would fail the density rule.
        QTest::newRow("vtubes 200 passes") << "vtubes=200 tubeW=30" << QString();
        // NaN compares false with everything, so a check that merely asks whether a value is too
        // small or too large would let it through.
        QTest::newRow("mw nan") << "mw=nan" << kR3;
        QTest::newRow("mh inf") << "mh=inf" << kR3;
        QTest::newRow("tubeW 0") << "tubeW=0" << kR3;
        QTest::newRow("tubeH negative") << "tubeH=-1" << kR3;
        QTest::newRow("frameW nan") << "frameW=nan" << kR3;
        QTest::newRow("frameH 10000.01") << "frameH=10000.01" << kR3;
        QTest::newRow("wt 0") << "wt=0" << kR3;
        QTest::newRow("wtFrame inf") << "wtFrame=inf" << kR3;
        QTest::newRow("mw 10000 passes") << "mw=10000" << QString();
        QTest::newRow("mw 10000.01") << "mw=10000.01" << kR3;
        QTest::newRow("gap nan") << "gap=nan" << kR4;
        QTest::newRow("gap negative") << "gap=-0.1" << kR4;
        QTest::newRow("gap 2000.01") << "gap=2000.01" << kR4;
        QTest::newRow("gap 0 passes") << "gap=0" << QString();
        QTest::newRow("gap 2000 passes") << "gap=2000" << QString();
        QTest::newRow("wall of half the short side") << "wt=10" << kR5;
        QTest::newRow("wall just under half") << "wt=9.99" << QString();
        QTest::newRow("frame wall of half") << "wtFrame=25" << kR5;
        // Embedding removes the frame from the model but not the check of its wall, so an
        // impossible wall is still refused.
        QTest::newRow("frame wall checked when embedded") << "gap=49.9 wtFrame=25" << kR5;
        QTest::newRow("tube as wide as the display passes") << "cols=1 rows=1 htubes=1 tubeW=160" << QString();
        // At this width the two automatic tubes would also be too dense, 320.02 on 320 mm, so the
        // row shows that the width rule is tested before the density rule.
        QTest::newRow("tube wider than the display") << "cols=1 rows=1 htubes=1 tubeW=160.01" << kR6;
        // 176 tubes of 40 mm fill 7040 mm exactly, and touching tubes are allowed. The horizontal
        // limit works alike: 96 × 40 = 3840.
        QTest::newRow("vertical tubes fill exactly") << "vtubes=176" << QString();
        QTest::newRow("vertical tubes too dense") << "vtubes=177" << kR7;
        QTest::newRow("horizontal tubes fill exactly") << "htubes=96" << QString();
        QTest::newRow("horizontal tubes too dense") << "htubes=97" << kR7;
        // One module is 160 mm high, so the outer height is 260 and two frame tubes of 130 mm just
        // fill it; 131 no longer fits.
        QTest::newRow("frame fills the border exactly") << "cols=1 rows=1 htubes=1 tubeW=100 frameW=130" << QString();
        QTest::newRow("frame too wide") << "cols=1 rows=1 htubes=1 tubeW=100 frameW=131" << kR8;
        QTest::newRow("embedded skips the frame rule")
            << "cols=1 rows=1 htubes=1 tubeW=100 frameW=131 gap=49.9" << QString();
        QTest::newRow("upright placement is validated") << "vertical=1 cols=1 rows=1 htubes=1 tubeW=160.01" << kR6;
    }
    void validation() {
        QFETCH(QString, changes);
        QFETCH(QString, message);
        const DrawParams params = paramsWith(changes);
        QCOMPARE(validate(params), message);
        // An accepted set must also pass through computeModel, and an exception here would escape
        // the slot and fail the test. A refused one must throw the same text, so callers may skip
        // validate without losing the message.
        if (message.isEmpty()) {
            computeModel(params);  // does not throw
        } else {
            try {
                computeModel(params);
                QFAIL("computeModel accepted invalid parameters");
            } catch (const FormatError &e) {
                QCOMPARE(e.message(), message);
            }
        }
    }

    // A key must be written exactly as the plain number or the word custom. "05" and " 2" would
    // convert to valid numbers, so a parser that only converts and checks the range would wrongly
    // accept them.
    void presetKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("15") << "15" << true;
        QTest::newRow("custom") << "custom" << true;
        QTest::newRow("16") << "16" << false;
        QTest::newRow("05") << "05" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("blank") << " 2" << false;
    }
    void presetKeys() {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        // Everything but the key keeps its default, which passes validation, so a FormatError here
        // can only be about the key.
        DrawParams params;
        params.preset = key;
        try {
            computeModel(params);
            QVERIFY(valid);
        } catch (const FormatError &e) {
            QVERIFY(!valid);
            QCOMPARE(e.message(), QStringLiteral("模组规格无效。"));
        }
    }

    // These positions are fixed: inserting or reordering presets moves the checked entries, and
    // the size of 16 matches 15 being the last numeric key accepted above.
    void presetTable() {
        QCOMPARE(static_cast<int>(presets().size()), 16);
        QCOMPARE(presets()[2].name, QStringLiteral("P1.86 — 320×160mm"));
        QCOMPARE(presets()[9].name, QStringLiteral("P0.9 — 600×337.5mm（箱体）"));
        QCOMPARE(presets()[9].heightMm, 337.5);
        QCOMPARE(presets()[15].pixelRows, 192);
        QCOMPARE(customPresetLabel(), QStringLiteral("自定义模组尺寸"));
    }
};

// The moc include below has to follow the class, because the generated code needs its full
// definition and no header provides it.
REGISTER_TEST(ModelTest)
#include "test_model.moc"
