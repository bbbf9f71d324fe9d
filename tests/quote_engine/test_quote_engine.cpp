// Tests of the quotation engine: exact decimals, layout, power and control
// plans, assembly, pricing, limits, the canonical hash and the preview worker.
#include "app/quote/quote_context.h"
#include "app/quote/quote_engine.h"
#include "app/quote/quote_preview.h"
#include "quote_engine/quote_fixtures.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QCoreApplication>
#include <QtTest>

#include <limits>
#include <numeric>

using Json = nlohmann::ordered_json;
namespace qf = quote_fixtures;
namespace qd = quote_engine_detail;

namespace {

// Parsed on the first call and then shared by the whole run. Tests get a const reference and
// change the catalog through qf::edited, which works on a copy, so no test can see the edits of
// another.
const Json &basicCatalog() {
    static const Json doc = qf::load("catalog_basic.json");
    return doc;
}

const Json &estimateCatalog() {
    static const Json doc = qf::load("catalog_estimate.json");
    return doc;
}

// Written for the basic catalog: its skus and its override name lines that this catalog produces.
// Tests on the estimating catalog start from the minimal input instead.
const Json &completeInput() {
    static const Json input = qf::load("input_complete.json");
    return input;
}

const Json &minimalInput() {
    static const Json input = qf::load("input_minimal.json");
    return input;
}

// Empty text stands for an empty object, which as a merge patch changes nothing and as a list of
// edits has nothing to loop over. Data rows can therefore leave a column blank.
Json parse(const QByteArray &text) { return text.isEmpty() ? Json::object() : Json::parse(text.constData()); }

// The rejection code, "DATA_ERROR" for a catalog of the wrong shape, or ""
// when the quote is computed.
std::string outcome(const Json &document, const Json &input, bool accountPricing) {
    try {
        // The result is dropped, since callers ask just whether the quote was refused and why. An
        // exception of another type is not caught here and so fails the test instead of turning
        // into a code.
        calculateLocalQuote(document, input, accountPricing);
        return "";
    } catch (const QuoteCalculationError &error) {
        return error.code();
    } catch (const QuoteDataError &) {
        return "DATA_ERROR";
    }
}

// For tests that expect a result. The code is logged before the exception goes on, because a test
// ended by an escaping exception would not otherwise show which rule refused the quote.
Json quote(const Json &document, const Json &input, bool accountPricing = true) {
    try {
        return calculateLocalQuote(document, input, accountPricing);
    } catch (const QuoteCalculationError &error) {
        qWarning("rejected: %s", error.code().c_str());
        throw;
    }
}

// Json is the ordered variant, which keeps members in insertion order. Comparing this list
// therefore checks the order of the members as well as their names.
QStringList keysOf(const Json &map) {
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

QStringList lineKeys(const Json &result) {
    QStringList keys;
    for (const auto &line : result.at("items"))
        keys << QString::fromStdString(line.at("lineKey").get<std::string>());
    return keys;
}

// Joins code and field as "MISSING_PRICE@distribution", in the order of the result, so that one
// comparison covers the kind, the place and the sequence of the warnings.
QStringList issues(const Json &result) {
    QStringList list;
    for (const auto &issue : result.at("issues"))
        list << QString::fromStdString(issue.at("code").get<std::string>() + "@" +
                                       issue.at("field").get<std::string>());
    return list;
}

// Returns a pointer into the given result, or null when no line has the key. The result must
// outlive the pointer: on a temporary it may be used only within the same full expression, as the
// spares check below does.
const Json *lineOf(const Json &result, const std::string &key) {
    for (const auto &line : result.at("items")) {
        if (line.at("lineKey") == key) return &line;
    }
    return nullptr;
}

// Texts come out without quotes and other values as their JSON form, so the number 30 and the text
// "30" compare equal here, and null reads "null". Tests that care about the JSON type compare a
// dump or the value itself.
QString text(const Json &value) {
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// Being a merge patch, a null in it removes the member: {"layout": {"borderMm": null}} yields an
// input without a border, not one whose border is null. Tests that need a real null assign it
// afterwards.
Json minimalOn(const Json &patch) { return qf::merged(minimalInput(), patch); }

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data supplies
// the rows for the slot of the same name without that ending, which then runs once per row and
// reads the columns with QFETCH.
class QuoteEngineTest : public QObject {
    Q_OBJECT

private slots:
    // Decimals, rounding, ordering.
    void decimalPatterns_data();
    void decimalPatterns();
    void decimalConversions();
    void integersAreJsonIntegersOfSixtyFourBits();
    void roundingRoutines();
    void skuOrder();
    void trimmingAndUtf16();

    // Canonical hash and money format.
    void canonicalHash();
    void quoteMoneyFormat_data();
    void quoteMoneyFormat();

    // Layout.
    void targetSizeRounding_data();
    void targetSizeRounding();
    void screenMap();
    void layoutLimits_data();
    void layoutLimits();

    // Rejections and data errors.
    void rejections_data();
    void rejections();
    void customCatalogLimitsCountInactiveRows();
    void dataErrors_data();
    void dataErrors();
    void nestingIsCapped();

    // Power plan.
    void powerPlanning();
    void powerPlanWithoutFit();
    void powerIncludedWithCabinet();
    void powerEstimating();
    void powerReview();
    void drawingPowerMismatch();
    void distributionCapacityUsesExactRatedWatts();

    // Control plans.
    void compatibilityPlan();
    void compatibilityWarnings();
    void compatibilityPairOrder();
    void estimatingPlan();
    void estimatingReceiverChoiceOwn();

    // Assembly.
    void assemblyLinesAndQuantities();
    void integratedCabinetSuppressesAccessories();
    void accessoryQuantities();
    void missingBorderNeedsReview();
    void customCatalogRowsAndAutomaticLinks();

    // Pricing.
    void completeQuoteAmounts();
    void hiddenPricesLeaveMoneyOut();
    void missingPriceMakesUnpriced();
    void unitPriceAndAmountRounding_data();
    void unitPriceAndAmountRounding();
    void taxAverageAndLimits();
    void customItemRules();
    void nullOverridesCountAsAbsent_data();
    void nullOverridesCountAsAbsent();

    // Contract.
    void argumentsUnchangedAndResultFresh();
    void parallelRunsAreIdentical();
    void previewReturnsHashOnlyWhenPriced();
    void previewRethrowsRejection();
};

// ---- Decimals ------------------------------------------------------------

void QuoteEngineTest::decimalPatterns_data() {
    // The rows bracket two patterns. A dimension has up to 7 integer digits and 6 decimals, a
    // quantity up to 15 and 18, so a text such as "12345678" is a quantity but not a dimension.
    // Signs, exponents and surrounding white space are refused by both.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("dimension");
    QTest::addColumn<bool>("quantity");
    QTest::newRow("zero") << QByteArray("0") << true << true;
    QTest::newRow("one millionth") << QByteArray("0.000001") << true << true;
    QTest::newRow("largest dimension") << QByteArray("9999999.999999") << true << true;
    // The pattern accepts a trailing zero; dropping it is left to the conversion back to text.
    QTest::newRow("trailing zero kept") << QByteArray("5.0") << true << true;
    QTest::newRow("leading zero") << QByteArray("01") << false << false;
    QTest::newRow("double zero") << QByteArray("00") << false << false;
    QTest::newRow("trailing point") << QByteArray("1.") << false << false;
    QTest::newRow("leading point") << QByteArray(".5") << false << false;
    QTest::newRow("seven decimals") << QByteArray("1.0000001") << false << true;
    QTest::newRow("eight integer digits") << QByteArray("12345678") << false << true;
    QTest::newRow("minus") << QByteArray("-1") << false << false;
    QTest::newRow("plus") << QByteArray("+1") << false << false;
    QTest::newRow("leading space") << QByteArray(" 1") << false << false;
    // A pattern whose end anchor also matches before a final line break would let this one
    // through.
    QTest::newRow("trailing newline") << QByteArray("1\n") << false << false;
    QTest::newRow("exponent") << QByteArray("1e3") << false << false;
    // This row and the next are digits to a Unicode-aware digit test, yet the patterns take ASCII
    // digits only.
    QTest::newRow("arabic-indic digit") << QByteArray("\xd9\xa3") << false << false;
    QTest::newRow("fullwidth digit") << QByteArray("\xef\xbc\x91") << false << false;
    QTest::newRow("empty") << QByteArray("") << false << false;
    // Fifteen integer digits and eighteen decimals at once, the widest text that passes; the two
    // rows after it go one digit over on either side.
    QTest::newRow("largest quantity") << QByteArray("999999999999999.999999999999999999") << false << true;
    QTest::newRow("sixteen integer digits") << QByteArray("1000000000000000") << false << false;
    QTest::newRow("nineteen decimals") << QByteArray("0.0000000000000000001") << false << false;
}

void QuoteEngineTest::decimalPatterns() {
    QFETCH(QByteArray, text);
    QFETCH(bool, dimension);
    QFETCH(bool, quantity);
    const std::string value = text.toStdString();
    QCOMPARE(qd::isDimensionText(value), dimension);
    QCOMPARE(qd::isQuantityText(value), quantity);
}

void QuoteEngineTest::decimalConversions() {
    // The text is multiplied by the scale into a whole number: 337.5 mm × 1,000,000 gives
    // 337,500,000. Lengths are thus counted in millionths and no binary fraction is involved.
    QCOMPARE(qd::scaled("337.5", 6, qd::Big(qd::kScale)), qd::Big(337500000));
    QCOMPARE(qd::scaled("9999999.999999", 6, qd::Big(qd::kScale)), qd::Big(9999999999999LL));
    // The finest quantity, one unit in the eighteenth decimal, is still exactly 1 at the area
    // scale, which is the square of the length scale.
    QCOMPARE(qd::scaled("0.000000000000000001", 18, qd::areaScale()), qd::Big(1));

    // Without a second argument the value has six decimals. Trailing zeros go, and so does the
    // point when nothing is left behind it: 1500000 becomes "1.5" and 2000000 becomes "2".
    QCOMPARE(qd::asDecimal(1500000), std::string("1.5"));
    QCOMPARE(qd::asDecimal(2000000), std::string("2"));
    QCOMPARE(qd::asDecimal(1200000), std::string("1.2"));
    // The fraction is padded on the left, 5 being five millionths; without the padding it would
    // read 0.5.
    QCOMPARE(qd::asDecimal(5), std::string("0.000005"));
    QCOMPARE(qd::asDecimal(0), std::string("0"));
    QCOMPARE(qd::asDecimal(-1500000), std::string("-1.5"));
    QCOMPARE(qd::asDecimal(1, 18), std::string("0.000000000000000001"));
    // 1.536 at eighteen decimals is 1,536,000,000,000,000,000, the area in square metres of the
    // 960 × 1600 mm screen used throughout.
    QCOMPARE(qd::asDecimal(qd::Big("1536000000000000000"), 18), std::string("1.536"));

    // Zero is refused unless the third argument allows it. Sizes need the strict form, while a
    // border may be "0".
    const Json zero = "0";
    QVERIFY_THROWS_EXCEPTION(QuoteCalculationError, qd::decimalValue(&zero, "X"));
    QCOMPARE(qd::decimalValue(&zero, "X", true), qd::Big(0));
    try {
        // The second argument is the code that the exception carries, so each caller decides which
        // rejection a bad text produces. QFAIL is reached only when nothing was thrown.
        const Json number = 5;  // a JSON number is not a decimal text
        qd::decimalValue(&number, "INVALID_DIMENSION");
        QFAIL("a number passed as a decimal text");
    } catch (const QuoteCalculationError &error) {
        QCOMPARE(error.code(), std::string("INVALID_DIMENSION"));
    }
}

void QuoteEngineTest::integersAreJsonIntegersOfSixtyFourBits() {
    // The bounds span the whole 64-bit range, so a refusal can only come from the JSON type or
    // from a value that does not fit.
    auto accepted = [](const Json &value) {
        try {
            qd::boundedInteger(&value, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "X");
            return true;
        } catch (const QuoteCalculationError &) {
            return false;
        }
    };
    QVERIFY(accepted(Json(3)));
    QVERIFY(accepted(Json(std::numeric_limits<std::int64_t>::max())));
    QVERIFY(accepted(Json(std::numeric_limits<std::int64_t>::min())));
    // The parser reads -0 as an integer, so it counts as a plain zero.
    QVERIFY(accepted(Json::parse("-0")));
    // The parser stores this as an unsigned number. A cast to the signed type would turn it into
    // -2^63, so it has to be compared before it is converted.
    QVERIFY(!accepted(Json::parse("9223372036854775808")));  // 2^63 must not wrap
    QVERIFY(!accepted(Json::parse("18446744073709551615")));
    // A whole number written as a real is refused on its type, here and for 1e2, although its
    // value would fit.
    QVERIFY(!accepted(Json(3.0)));
    QVERIFY(!accepted(Json::parse("1e2")));
    QVERIFY(!accepted(Json("3")));
    QVERIFY(!accepted(Json(true)));
    QVERIFY(!accepted(Json(nullptr)));

    // Through the engine: 2^63 as a validity is refused, not read as -2^63.
    const auto input = minimalOn(Json::parse(R"({"validityDays": 9223372036854775808})"));
    QCOMPARE(outcome(basicCatalog(), input, false), std::string("INVALID_VALIDITY"));
    // 30 days would be fine as an integer; the double alone makes it invalid.
    QCOMPARE(outcome(basicCatalog(), minimalOn({{"validityDays", 30.0}}), false), std::string("INVALID_VALIDITY"));
}

void QuoteEngineTest::roundingRoutines() {
    // A half goes up: 5/2 = 2.5 gives 3 and 7/4 = 1.75 gives 2, while 1/4 stays 0. Prices and
    // amounts depend on this rule.
    QCOMPARE(qd::roundHalfUp(5, 2), qd::Big(3));
    QCOMPARE(qd::roundHalfUp(7, 4), qd::Big(2));
    QCOMPARE(qd::roundHalfUp(1, 4), qd::Big(0));
    QCOMPARE(qd::ceilDiv(qd::Big(0), qd::Big(5)), qd::Big(0));
    // 11/5 = 2.2 needs 3, as with supplies or cabinets, where a started unit is a whole one; an
    // exact 0 stays 0.
    QCOMPARE(qd::ceilDiv(qd::Big(11), qd::Big(5)), qd::Big(3));
    // The nearest count rounds an exact half down.
    QCOMPARE(qd::nearestCount(qd::Big(1120) * qd::kScale, qd::Big(320) * qd::kScale), std::int64_t(3));
    // 1121/320 is just above 3.5, so it goes up to 4, where 1120/320 = 3.5 stayed at 3. This is
    // the opposite tie rule to roundHalfUp, so the two routines are not interchangeable.
    QCOMPARE(qd::nearestCount(qd::Big(1121) * qd::kScale, qd::Big(320) * qd::kScale), std::int64_t(4));
    // A target far below one module still yields one, because a screen cannot have zero columns.
    QCOMPARE(qd::nearestCount(qd::Big(1), qd::Big(320) * qd::kScale), std::int64_t(1));
    // 10^20 lies above the largest 64-bit value, about 9.2 × 10^18, and is held at that limit
    // instead of wrapping to an unrelated number.
    QCOMPARE(qd::saturate(qd::Big("100000000000000000000")), std::numeric_limits<std::int64_t>::max());
}

void QuoteEngineTest::skuOrder() {
    // The comparison is three-way, so the sort needs the "< 0". Stability would let skus that
    // compare equal keep their given order.
    auto sorted = [](std::vector<std::string> skus) {
        std::stable_sort(skus.begin(), skus.end(),
                         [](const std::string &a, const std::string &b) { return qd::compareSku(a, b) < 0; });
        return skus;
    };
    // The underscore comes before the hyphen, the reverse of their ASCII order, and both come
    // before digits and letters. Comparing the bytes would give X-1, X-10, X_1.
    QCOMPARE(sorted({"X-10", "X_1", "X-1"}), (std::vector<std::string>{"X_1", "X-1", "X-10"}));
    QCOMPARE(sorted({"ab", "a0", "a-b", "a_b"}), (std::vector<std::string>{"a_b", "a-b", "a0", "ab"}));
    // Letters that differ only in case are put with the small one first, again unlike ASCII.
    QCOMPARE(sorted({"ABC", "abc"}), (std::vector<std::string>{"abc", "ABC"}));
    QCOMPARE(qd::compareSku("abc", "abc"), 0);
    QVERIFY(qd::compareSku("ab", "abc") < 0);  // a proper prefix first
    QCOMPARE(qd::comparePrice(std::nullopt, std::nullopt), 0);
    // An unknown price sorts after a known one, and two unknown prices tie. That lets a later
    // criterion, such as the sku, decide between candidates without prices.
    QCOMPARE(qd::comparePrice(std::nullopt, 5), 1);
    QCOMPARE(qd::comparePrice(5, std::nullopt), -1);
    QCOMPARE(qd::comparePrice(4, 5), -1);
}

void QuoteEngineTest::trimmingAndUtf16() {
    QCOMPARE(qd::trimmed("\xef\xbb\xbf \xe3\x80\x80安装\t\n"), std::string("安装"));  // BOM, ideographic space
    QCOMPARE(qd::trimmed(" a b "), std::string("a b"));
    // A no-break space counts as white space too, so a text of nothing else becomes empty.
    QCOMPARE(qd::trimmed("\xc2\xa0"), std::string());
    // One unit each for the letter and the Chinese character, two for the emoji, 4 in all. The
    // UTF-8 text has 8 bytes, so a length limit counted in bytes would differ.
    QCOMPARE(qd::utf16Length("a中\xf0\x9f\x98\x80"), std::size_t(4));  // the emoji takes two units
    // U+1F600 sorts before U+FF61 by UTF-16 code units (not by code points).
    QVERIFY(qd::compareUtf16("\xf0\x9f\x98\x80", "\xef\xbd\xa1") < 0);
}

// ---- Hash and money --------------------------------------------------------

void QuoteEngineTest::canonicalHash() {
    // The digest of the two bytes "{}".
    QCOMPARE(quoteCalculationHash(Json::object()),
             std::string("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"));

    // Keys sorted by UTF-16 units at every level, escapes as fixed, non-ASCII
    // kept; the digest matches an independent implementation.
    Json sample = Json::object();
    // Mixes the characters that have a short escape with two control characters that lack one, and
    // ends with a slash and 0x7F, which stay as they are.
    sample["b"] = "é中\"\\\b\t\n\f\r\x01\x1f/\x7f";
    sample["a"] = Json::array({3, Json::object({{"z", nullptr}, {"y", true}})});
    sample["\xef\xbd\xa1"] = 1;
    sample["\xf0\x9f\x98\x80"] = 2;
    sample["n"] = -5;
    // The largest unsigned value has to be written as such; passing it through a signed integer
    // would print -1.
    sample["big"] = std::numeric_limits<std::uint64_t>::max();
    // Members are sorted at each level, so "y" comes before "z" inside the list although it was
    // added later. "b" precedes "big" as its prefix, and the emoji key precedes U+FF61. Any change
    // to this text changes the digest, and with it the hash of every quote.
    QCOMPARE(qd::canonicalText(sample),
             std::string("{\"a\":[3,{\"y\":true,\"z\":null}],\"b\":\"é中\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\","
                         "\"big\":18446744073709551615,\"n\":-5,\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\xa1\":1}"));
    QCOMPARE(quoteCalculationHash(sample),
             std::string("5ac763512020318c46685c37beaad24b05a4f6ebd6cc90f8979559f9178b292d"));

    // Insertion order of members does not matter; list order does.
    const Json one = Json::parse(R"({"x": 1, "y": {"p": [1, 2], "q": "t"}})");
    const Json two = Json::parse(R"({"y": {"q": "t", "p": [1, 2]}, "x": 1})");
    // Differs from the second object only in the order of the numbers in "p", which is content and
    // so must alter the digest.
    const Json three = Json::parse(R"({"y": {"q": "t", "p": [2, 1]}, "x": 1})");
    QCOMPARE(quoteCalculationHash(one), quoteCalculationHash(two));
    QVERIFY(quoteCalculationHash(one) != quoteCalculationHash(three));

    // Floating numbers have no canonical form here.
    QVERIFY_THROWS_EXCEPTION(QuoteDataError, quoteCalculationHash(Json::parse(R"({"x": 1.5})")));
}

void QuoteEngineTest::quoteMoneyFormat_data() {
    // The value is parsed as JSON, so a row picks the JSON type as well as the number. Integers
    // are read as fen and shown with two decimals; the other types give a dash.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("yuan") << QByteArray("128000") << QStringLiteral("1280.00");
    QTest::newRow("fen") << QByteArray("250") << QStringLiteral("2.50");
    // Below 100 fen the whole part is 0 and the fen are padded to two digits.
    QTest::newRow("small") << QByteArray("5") << QStringLiteral("0.05");
    QTest::newRow("zero") << QByteArray("0") << QStringLiteral("0.00");
    QTest::newRow("seven") << QByteArray("7") << QStringLiteral("0.07");
    // Dividing -5 by 100 gives a whole part of 0, which has no sign, so the minus must be written
    // separately.
    QTest::newRow("negative small") << QByteArray("-5") << QStringLiteral("-0.05");
    QTest::newRow("negative") << QByteArray("-128000") << QStringLiteral("-1280.00");
    // The magnitude of this value has no signed 64-bit form, so simply negating it would overflow.
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << QStringLiteral("-92233720368547758.08");
    // Above the signed range, hence read as unsigned; a signed reading would show -0.01.
    QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << QStringLiteral("184467440737095516.15");
    QTest::newRow("null") << QByteArray("null") << QStringLiteral("—");
    QTest::newRow("text") << QByteArray("\"12\"") << QStringLiteral("—");
    QTest::newRow("real") << QByteArray("12.5") << QStringLiteral("—");
    // Whole or not, a real is no amount of fen, so the type decides and not the value.
    QTest::newRow("whole real") << QByteArray("12.0") << QStringLiteral("—");
    QTest::newRow("truth value") << QByteArray("true") << QStringLiteral("—");
}

void QuoteEngineTest::quoteMoneyFormat() {
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(quoteMoney(Json::parse(value.constData()))), expected);
    // A plain C++ integer gives the same text as the parsed JSON number.
    QCOMPARE(quoteMoney(128000), std::string("1280.00"));
}

// ---- Layout ------------------------------------------------------------------

void QuoteEngineTest::targetSizeRounding_data() {
    // The module is 320 mm wide, and the delta is the built size minus the wanted one: 1000 mm
    // gives 3 columns, 960 mm and -40, while 100 mm gives the least count of 1, 320 mm and +220.
    QTest::addColumn<QString>("widthMm");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("delta");
    QTest::newRow("nearest below") << "1000" << 3 << "-40";
    QTest::newRow("exact half rounds down") << "1120" << 3 << "-160";
    // One millionth of a millimetre beyond the tie is enough for a fourth column: 1280 -
    // 1120.000001 = 159.999999. Floating-point arithmetic could lose the difference.
    QTest::newRow("more than half rounds up") << "1120.000001" << 4 << "159.999999";
    QTest::newRow("at least one") << "100" << 1 << "220";
}

void QuoteEngineTest::targetSizeRounding() {
    QFETCH(QString, widthMm);
    QFETCH(int, cols);
    QFETCH(QString, delta);
    Json input = Json::object();
    // The height is 480 mm for each row, exactly 3 modules of 160 mm, so the height delta is 0 and
    // the width alone varies.
    input["layout"] = {{"mode", "target_size"}, {"widthMm", widthMm.toStdString()}, {"heightMm", "480"}};
    const auto result = quote(basicCatalog(), input, false);
    const auto &screen = result.at("screen");
    QCOMPARE(screen.at("cols").get<int>(), cols);
    QCOMPARE(screen.at("rows").get<int>(), 3);
    QCOMPARE(text(screen.at("widthDeltaMm")), delta);
    QCOMPARE(text(screen.at("heightDeltaMm")), QStringLiteral("0"));
    QCOMPARE(text(screen.at("targetWidthMm")), widthMm);
}

void QuoteEngineTest::screenMap() {
    // Builds the input from the given layout alone, so that nothing from a fixture, such as a
    // border, gets into the screen.
    auto screenOf = [](const Json &layout) {
        Json input = Json::object();
        input["layout"] = layout;
        return quote(basicCatalog(), input, false).at("screen");
    };
    const auto plain = screenOf(Json::parse(R"({"mode": "locked_grid", "cols": 3, "rows": 10})"));
    // The full set of members, in order. Those that do not apply to a locked grid without a border
    // are present as null, as checked below, so a reader can rely on the keys.
    QCOMPARE(keysOf(plain), QStringList({"cols",          "rows",           "modules",       "direction",
                                         "moduleWidthMm", "moduleHeightMm", "moduleWidthPx", "moduleHeightPx",
                                         "widthPx",       "heightPx",       "totalPixels",   "widthMm",
                                         "heightMm",      "areaM2",         "borderMm",      "structureAreaM2",
                                         "targetWidthMm", "targetHeightMm", "widthDeltaMm",  "heightDeltaMm"}));
    QCOMPARE(plain.at("modules").get<int>(), 30);
    QCOMPARE(text(plain.at("direction")), QStringLiteral("horizontal"));
    QCOMPARE(text(plain.at("widthMm")), QStringLiteral("960"));
    QCOMPARE(text(plain.at("heightMm")), QStringLiteral("1600"));
    QCOMPARE(text(plain.at("areaM2")), QStringLiteral("1.536"));
    // 3 columns of 128 px by 10 rows of 64 px.
    QCOMPARE(plain.at("totalPixels").get<std::int64_t>(), std::int64_t(384 * 640));
    // Without a border there is no structure area either: it stays null and does not fall back to
    // the screen's own area.
    QVERIFY(plain.at("borderMm").is_null());
    QVERIFY(plain.at("structureAreaM2").is_null());
    QVERIFY(plain.at("targetWidthMm").is_null());
    QVERIFY(plain.at("widthDeltaMm").is_null());

    // A border of "0" is a given value, unlike an absent one. The structure area is then known and
    // equals the screen area of 1.536.
    const auto zeroBorder = screenOf(Json::parse(R"({"mode": "locked_grid", "cols": 3, "rows": 10, "borderMm": "0"})"));
    QCOMPARE(text(zeroBorder.at("borderMm")), QStringLiteral("0"));
    QCOMPARE(text(zeroBorder.at("structureAreaM2")), QStringLiteral("1.536"));

    // The border counts on both sides: 960 + 2 × 50.5 = 1061 and 1600 + 2 × 50.5 = 1701. The text
    // itself comes back without its trailing zero.
    const auto border = screenOf(Json::parse(R"({"mode": "locked_grid", "cols": 3, "rows": 10, "borderMm": "50.50"})"));
    QCOMPARE(text(border.at("borderMm")), QStringLiteral("50.5"));
    QCOMPARE(text(border.at("structureAreaM2")), QStringLiteral("1.804761"));  // 1061 × 1701 mm

    // Turning the module swaps its sides in millimetres and in pixels. The module size stated in
    // the layout is compared with the turned size, and by value, so "160.0" matches 160.
    const auto vertical = screenOf(Json::parse(R"({"mode": "locked_grid", "cols": 2, "rows": 1, "direction": "vertical",
                        "moduleWidthMm": "160.0", "moduleHeightMm": "320"})"));
    QCOMPARE(text(vertical.at("direction")), QStringLiteral("vertical"));
    QCOMPARE(text(vertical.at("moduleWidthMm")), QStringLiteral("160"));
    QCOMPARE(text(vertical.at("moduleHeightMm")), QStringLiteral("320"));
    QCOMPARE(vertical.at("moduleWidthPx").get<int>(), 64);
    QCOMPARE(vertical.at("moduleHeightPx").get<int>(), 128);
    // Two columns of 64 px, the module's height before it was turned.
    QCOMPARE(vertical.at("widthPx").get<int>(), 128);
    QCOMPARE(text(vertical.at("widthMm")), QStringLiteral("320"));
}

void QuoteEngineTest::layoutLimits_data() {
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QByteArray>("edits");
    QTest::addColumn<QString>("code");
    // Exactly 100,000 modules, the largest screen that passes; one more row makes 101,000.
    QTest::newRow("1000 x 100 passes") << QByteArray(R"({"mode": "locked_grid", "cols": 1000, "rows": 100})")
                                       << QByteArray("[]") << QString();
    QTest::newRow("1000 x 101 exceeds") << QByteArray(R"({"mode": "locked_grid", "cols": 1000, "rows": 101})")
                                        << QByteArray("[]") << "CAPACITY_EXCEEDED";
    // A grid count above 1000 is a badly formed input, so it has another code than a screen with
    // too many modules.
    QTest::newRow("locked 1001 columns is malformed")
        << QByteArray(R"({"mode": "locked_grid", "cols": 1001, "rows": 1})") << QByteArray("[]") << "INVALID_DIMENSION";
    // 320,320 / 320 = 1001 columns. Here the size is well formed and the count is derived from it,
    // so the refusal is about capacity; the next row, at 320,000 mm, gives exactly 1000.
    QTest::newRow("target needing 1001 columns exceeds")
        << QByteArray(R"({"mode": "target_size", "widthMm": "320320", "heightMm": "160"})") << QByteArray("[]")
        << "CAPACITY_EXCEEDED";
    QTest::newRow("target of 1000 columns passes")
        << QByteArray(R"({"mode": "target_size", "widthMm": "320000", "heightMm": "160"})") << QByteArray("[]")
        << QString();
    // The width is a valid 64-bit integer, so it passes the type check and the pixel total is what
    // gets refused. Multiplying it in 64 bits would overflow.
    QTest::newRow("pixels above 2^53 - 1 exceed")
        << QByteArray(R"({"mode": "locked_grid", "cols": 1, "rows": 1})")
        << QByteArray(
               R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec/widthPx", "value": 9223372036854775807}])")
        << "CAPACITY_EXCEEDED";
    // The mode "auto" is invalid as well. The mismatch is reported, which fixes the order of the
    // two checks, and a millionth of a millimetre is enough to cause it.
    QTest::newRow("module mismatch before the mode") << QByteArray(R"({"mode": "auto", "moduleWidthMm": "320.000001"})")
                                                     << QByteArray("[]") << "DRAWING_MODULE_MISMATCH";
    // Present but null is not the same as absent: a layout without this member is accepted by the
    // rows above.
    QTest::newRow("null direction") << QByteArray(R"({"mode": "locked_grid", "cols": 1, "rows": 1, "direction": null})")
                                    << QByteArray("[]") << "INVALID_DIMENSION";
    QTest::newRow("grid as texts") << QByteArray(R"({"mode": "locked_grid", "cols": "3", "rows": 1})")
                                   << QByteArray("[]") << "INVALID_DIMENSION";
    QTest::newRow("zero target") << QByteArray(R"({"mode": "target_size", "widthMm": "0", "heightMm": "160"})")
                                 << QByteArray("[]") << "INVALID_DIMENSION";
    // "0.0" fits the dimension pattern, so the value has to be compared with zero after the
    // conversion.
    QTest::newRow("module of zero width")
        << QByteArray(R"({"mode": "locked_grid", "cols": 1, "rows": 1})")
        << QByteArray(R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec/widthMm", "value": "0.0"}])")
        << "INVALID_DIMENSION";
    QTest::newRow("border with a sign") << QByteArray(
                                               R"({"mode": "locked_grid", "cols": 1, "rows": 1, "borderMm": "-5"})")
                                        << QByteArray("[]") << "INVALID_DIMENSION";
}

void QuoteEngineTest::layoutLimits() {
    QFETCH(QByteArray, layout);
    QFETCH(QByteArray, edits);
    QFETCH(QString, code);
    Json input = Json::object();
    // Assigned rather than merged, because a merge patch would drop the null direction of one row
    // before the engine could see it.
    input["layout"] = parse(layout);
    const auto document = qf::edited(basicCatalog(), parse(edits));
    // An empty code means the quote was computed.
    QCOMPARE(QString::fromStdString(outcome(document, input, false)), code);
}

// ---- Rejections --------------------------------------------------------------

void QuoteEngineTest::rejections_data() {
    // Each row starts from the basic catalog and the complete input, which together give a priced
    // quote, and spoils one thing. The edits change the catalog, the patch changes the input.
    QTest::addColumn<QByteArray>("edits");  // catalog edits
    QTest::addColumn<QByteArray>("patch");  // merge patch of the complete input
    QTest::addColumn<bool>("account");
    QTest::addColumn<QString>("code");

    // An empty list of edits leaves the catalog as it is.
    const QByteArray none = "[]";
    QTest::newRow("schema 2") << QByteArray(R"([{"path": "/calculation/schema", "value": 2}])") << QByteArray() << true
                              << "CALCULATION_UNAVAILABLE";
    QTest::newRow("calculation not a map") << QByteArray(R"([{"path": "/calculation", "value": [1]}])") << QByteArray()
                                           << true << "CALCULATION_UNAVAILABLE";
    // An edit without a value removes the member, so this is the absent case next to the wrong
    // version and the wrong type above.
    QTest::newRow("no calculation") << QByteArray(R"([{"path": "/calculation"}])") << QByteArray() << true
                                    << "CALCULATION_UNAVAILABLE";
    QTest::newRow("custom catalog not a map")
        << none << QByteArray(R"({"customCatalog": "mine"})") << true << "INVALID_CUSTOM_CATALOG";
    QTest::newRow("four custom brands") << none << QByteArray(R"({"customCatalog": {"items": [], "variants": [],
                          "brands": [{"id": "a"}, {"id": "b"}, {"id": "c"}, {"id": "d"}]}})")
                                        << true << "INVALID_CUSTOM_CATALOG";
    QTest::newRow("unknown layout mode") << none << QByteArray(R"({"layout": {"mode": "auto"}})") << true
                                         << "INVALID_DIMENSION";
    QTest::newRow("layout not a map") << none << QByteArray(R"({"layout": [3, 10]})") << true << "INVALID_DIMENSION";
    QTest::newRow("module size mismatch")
        << none << QByteArray(R"({"layout": {"moduleHeightMm": "160.5"}})") << true << "DRAWING_MODULE_MISMATCH";
    QTest::newRow("too many rows") << none << QByteArray(R"({"layout": {"cols": 1000, "rows": 101}})") << true
                                   << "CAPACITY_EXCEEDED";
    QTest::newRow("unknown control brand")
        << none << QByteArray(R"({"controlBrandId": "nobody"})") << true << "INVALID_FILTER";
    QTest::newRow("power brand not a text") << none << QByteArray(R"({"powerBrandId": 7})") << true << "INVALID_FILTER";
    QTest::newRow("inactive module item")
        << none << QByteArray(R"({"moduleSku": "MOD-OLD"})") << true << "VARIANT_UNAVAILABLE";
    // RCV-A exists in the catalog, but as a receiver. The sku alone is not enough; its item must
    // be of the kind it is chosen for.
    QTest::newRow("power sku of another kind")
        << none << QByteArray(R"({"equipmentSkus": {"power": "RCV-A"}})") << true << "VARIANT_UNAVAILABLE";
    QTest::newRow("equipment kind unknown")
        << none << QByteArray(R"({"equipmentSkus": {"module": "MOD-P2-320"}})") << true << "VARIANT_UNAVAILABLE";
    // The fault lies in the catalog's rules, not in the input, yet the code is the one for an
    // unusable sku and not a data error.
    QTest::newRow("accessory sku missing")
        << QByteArray(R"([{"path": "/calculation/rules/accessories/0/sku", "value": "ACC-NONE"}])") << QByteArray()
        << true << "VARIANT_UNAVAILABLE";
    // The null in the patch removes the cabinet sku that the complete input carries, which leaves
    // "specific" with nothing to refer to.
    QTest::newRow("specific without sku")
        << none << QByteArray(R"({"equipmentSkus": {"cabinet": null}, "equipmentChoices": {"cabinet": "specific"}})")
        << true << "INVALID_EQUIPMENT_CHOICE";
    QTest::newRow("unknown choice") << none << QByteArray(R"({"equipmentChoices": {"power": "borrowed"}})") << true
                                    << "INVALID_EQUIPMENT_CHOICE";
    QTest::newRow("spare rate too high") << none << QByteArray(R"({"spareBps": 10001})") << true
                                         << "INVALID_SPARE_RATE";
    // The other members of the drawing power are usable, as the mismatch test shows with 3 group
    // columns, so the 4 is what is refused.
    QTest::newRow("group columns 4")
        << none << QByteArray(R"({"drawingPower": {"voltage": "5", "modulesPerSupply": 8, "supplyWatts": "200",
                          "moduleWatts": "20", "loadBps": 8000, "groupColumns": 4}})")
        << true << "INVALID_POWER_CONFIG";
    QTest::newRow("drawing power not a map")
        << none << QByteArray(R"({"drawingPower": "200W"})") << true << "INVALID_POWER_CONFIG";
    QTest::newRow("load tier 33") << none << QByteArray(R"({"loadTier": 33})") << true << "INVALID_POWER_CONFIG";
    QTest::newRow("unknown control mode")
        << none << QByteArray(R"({"controlMode": "mixed"})") << true << "INVALID_CONTROL_MODE";
    QTest::newRow("accessory value a text")
        << none << QByteArray(R"({"accessories": {"magnet": "yes"}})") << true << "INVALID_ACCESSORIES";
    // Unknown names are refused and not ignored, so a misspelt accessory cannot drop out of a
    // quote unnoticed.
    QTest::newRow("accessory kind unknown")
        << none << QByteArray(R"({"accessories": {"ribbon": true}})") << true << "INVALID_ACCESSORIES";
    QTest::newRow("validity 0") << none << QByteArray(R"({"validityDays": 0})") << true << "INVALID_VALIDITY";
    QTest::newRow("duplicate custom id")
        << none
        << QByteArray(R"({"customItems": [{"id": "a", "name": "x", "unit": "项", "quantity": "1", "unitPriceFen": 1},
                                          {"id": "a", "name": "y", "unit": "项", "quantity": "1", "unitPriceFen": 1}]})")
        << true << "INVALID_CUSTOM_ITEM";
    // Passes the quantity pattern and fails as a zero, which earns the quantity code instead of
    // the general one for custom items.
    QTest::newRow("custom quantity zero")
        << none
        << QByteArray(
               R"({"customItems": [{"id": "a", "name": "x", "unit": "项", "quantity": "0.0", "unitPriceFen": 1}]})")
        << true << "INVALID_QUANTITY";
    QTest::newRow("markup too high") << none << QByteArray(R"({"markupBps": 10001})") << true << "INVALID_MARKUP";
    QTest::newRow("tax too high") << none << QByteArray(R"({"taxBps": 2501})") << true << "INVALID_TAX";
    QTest::newRow("override of a missing line")
        << none << QByteArray(R"({"overrides": {"accessory:ribbon": 1}})") << true << "INVALID_OVERRIDE";
    // One fen above 100,000,000,000, the price that the amount tests below still use.
    QTest::newRow("override above the limit")
        << none << QByteArray(R"({"overrides": {"module": 100000000001}})") << true << "INVALID_OVERRIDE";
    // The patch is empty: the custom items of the complete input are themselves the offence once
    // account pricing is off.
    QTest::newRow("custom items while hidden") << none << QByteArray() << false << "PRICE_FORBIDDEN";
    // Removes the custom items, so that the overrides left in the complete input are the cause.
    QTest::newRow("overrides while hidden")
        << none << QByteArray(R"({"customItems": null})") << false << "PRICE_FORBIDDEN";
    // About 10^15 units at 10^11 fen each are some 10^26 fen, more than 64 bits can hold, so the
    // product has to be formed in a wider type and then compared.
    QTest::newRow("amount overflow")
        << none
        << QByteArray(R"({"customItems": [{"id": "big", "name": "x", "unit": "项", "quantity": "999999999999999",
                                           "unitPriceFen": 100000000000}]})")
        << true << "AMOUNT_LIMIT_EXCEEDED";
    // The screen becomes 0.003 × 0.01 mm, or 3 × 10^-11 square metres. Dividing a quote by that
    // area passes the limit although none of its lines has an unusual price.
    QTest::newRow("average per square metre")
        << QByteArray(R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec/widthMm", "value": "0.001"},
                          {"path": "/calculation/variants/[sku=MOD-P2-320]/spec/heightMm", "value": "0.001"}])")
        << QByteArray() << true << "AMOUNT_LIMIT_EXCEEDED";

    // Several faults: the earliest step decides.
    QTest::newRow("module before layout")
        << none << QByteArray(R"({"moduleSku": "NOPE", "layout": {"mode": "auto"}})") << true << "VARIANT_UNAVAILABLE";
    // Both the brand and the sku are wrong here. The codes of this group pin the sequence of the
    // checks, so moving a check inside the engine shows up as a changed code.
    QTest::newRow("filter before skus") << none
                                        << QByteArray(
                                               R"({"powerBrandId": "nobody", "equipmentSkus": {"power": "NOPE"}})")
                                        << true << "INVALID_FILTER";
    QTest::newRow("spare rate before control mode")
        << none << QByteArray(R"({"spareBps": -1, "controlMode": "x"})") << true << "INVALID_SPARE_RATE";
    // A load of 0 is refused while the power is planned, before the control mode is looked at.
    QTest::newRow("power before control")
        << none << QByteArray(R"({"controlMode": "x", "loadBps": 0})") << true << "INVALID_POWER_CONFIG";
    QTest::newRow("validity before custom items")
        << none << QByteArray(R"({"validityDays": 366, "customItems": "x"})") << true << "INVALID_VALIDITY";
    QTest::newRow("markup before tax") << none << QByteArray(R"({"markupBps": -1, "taxBps": -1})") << true
                                       << "INVALID_MARKUP";
    // With the custom items gone, the overrides break two rules: one names no line, and none may
    // be given while prices are hidden. The unknown line is reported.
    QTest::newRow("unknown override before hidden prices")
        << none << QByteArray(R"({"customItems": null, "overrides": {"nope": 1}})") << false << "INVALID_OVERRIDE";
}

void QuoteEngineTest::rejections() {
    QFETCH(QByteArray, edits);
    QFETCH(QByteArray, patch);
    QFETCH(bool, account);
    QFETCH(QString, code);
    // Works on copies, so a row cannot spoil the shared catalog for the next one.
    const auto document = qf::edited(basicCatalog(), parse(edits));
    const auto input = qf::merged(completeInput(), parse(patch));
    QCOMPARE(QString::fromStdString(outcome(document, input, account)), code);
}

void QuoteEngineTest::customCatalogLimitsCountInactiveRows() {
    Json custom = Json::parse(R"({"items": [], "variants": [], "brands": []})");
    // The rows are inactive and name an item that does not exist. They must be counted before
    // inactive rows are filtered out, or the limit would not apply to them.
    for (int i = 0; i < 81; ++i)
        custom["variants"].push_back({{"sku", "local-" + std::to_string(i)}, {"itemId", "none"}, {"active", false}});
    QCOMPARE(outcome(basicCatalog(), minimalOn({{"customCatalog", custom}}), false),
             std::string("INVALID_CUSTOM_CATALOG"));
    // Leaves 80 rows, the largest number accepted. The same rows now pass, which shows that 81 was
    // refused for the count and not for their content.
    custom["variants"].erase(0);
    QCOMPARE(outcome(basicCatalog(), minimalOn({{"customCatalog", custom}}), false), std::string());
}

void QuoteEngineTest::dataErrors_data() {
    // These rows break the shape of the catalog data itself, such as a wrong type or an absent
    // member, and end in QuoteDataError. The rejections above concern values and choices and carry
    // a code.
    QTest::addColumn<bool>("estimating");
    QTest::addColumn<QByteArray>("edits");
    QTest::addColumn<QByteArray>("patch");

    // The number of cards is found by dividing by this value, so a zero has to be caught first.
    QTest::newRow("receiver of 0 module columns")
        << true << QByteArray(R"([{"path": "/calculation/variants/[sku=RCV-N1]/spec/moduleCols", "value": 0}])")
        << QByteArray();
    QTest::newRow("module of 0 pixels")
        << false << QByteArray(R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec/heightPx", "value": 0}])")
        << QByteArray();
    QTest::newRow("module pixels as text")
        << false << QByteArray(R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec/widthPx", "value": "128"}])")
        << QByteArray();
    // This row and the next take effect because the test runs with account pricing on; with hidden
    // prices the amounts have no part in the result.
    QTest::newRow("negative price") << false
                                    << QByteArray(
                                           R"([{"path": "/calculation/accountPricing/prices/PSU-200", "value": -1}])")
                                    << QByteArray();
    QTest::newRow("price as text") << false
                                   << QByteArray(
                                          R"([{"path": "/calculation/accountPricing/prices/RCV-A", "value": "15000"}])")
                                   << QByteArray();
    QTest::newRow("item without sortOrder")
        << true << QByteArray(R"([{"path": "/calculation/items/[id=item-rcv-nova-a]/sortOrder"}])") << QByteArray();
    QTest::newRow("variant without spec")
        << false << QByteArray(R"([{"path": "/calculation/variants/[sku=MOD-P2-320]/spec"}])") << QByteArray();
    QTest::newRow("items not a list") << false << QByteArray(R"([{"path": "/calculation/items", "value": {}}])")
                                      << QByteArray();
    QTest::newRow("processor without limits")
        << false << QByteArray(R"([{"path": "/calculation/variants/[sku=PROC-4]/spec/maxPixels"}])") << QByteArray();
    QTest::newRow("link without relation")
        << false << QByteArray(R"([{"path": "/calculation/compatibility/0/relation"}])") << QByteArray();
    QTest::newRow("rules not a map") << false << QByteArray(R"([{"path": "/calculation/rules", "value": []}])")
                                     << QByteArray();
    QTest::newRow("custom catalog without brands")
        << false << QByteArray("[]") << QByteArray(R"({"customCatalog": {"items": [], "variants": []}})");
    // The "-" at the end of the path appends to the list, so the kind "magnet" then occurs twice
    // and its quantity and line key would be ambiguous.
    QTest::newRow("accessory kind twice")
        << false
        << QByteArray(
               R"([{"path": "/calculation/rules/accessories/-", "value": {"kind": "magnet", "sku": "ACC-MAG"}}])")
        << QByteArray();
}

void QuoteEngineTest::dataErrors() {
    QFETCH(bool, estimating);
    QFETCH(QByteArray, edits);
    QFETCH(QByteArray, patch);
    const auto document = qf::edited(estimating ? estimateCatalog() : basicCatalog(), parse(edits));
    // The estimating catalog gets the minimal input, since the complete one is made for the basic
    // catalog and could be refused before the data fault is met.
    const auto base = estimating ? minimalInput() : completeInput();
    const auto input = qf::merged(base, parse(patch));
    QCOMPARE(outcome(document, input, true), std::string("DATA_ERROR"));
}

void QuoteEngineTest::nestingIsCapped() {
    // An ignored key of the input still may not nest without bound.
    Json deep = Json::array();
    // Wraps the list 200 times, which makes 201 levels. Code that recurses over an input needs a
    // bound, as the stack does not grow with it.
    for (int i = 0; i < 200; ++i)
        deep = Json::array({deep});
    // The engine makes no other use of this member, so the refusal can come only from a check over
    // the whole input.
    QCOMPARE(outcome(basicCatalog(), minimalOn({{"optionalServiceIds", deep}}), false), std::string("DATA_ERROR"));
    QVERIFY_THROWS_EXCEPTION(QuoteDataError, quoteCalculationHash(Json::object({{"x", deep}})));
    // Two levels under the same member pass, which shows that the depth is refused and not the
    // member.
    QCOMPARE(outcome(basicCatalog(), minimalOn({{"optionalServiceIds", Json::array({Json::array({1})})}}), false),
             std::string());
}

// ---- Power ---------------------------------------------------------------------

void QuoteEngineTest::powerPlanning() {
    // 16 × 9 modules of 20 W on 200 W supplies at 80 %: 8 per supply, groups
    // of 3, 3, 3, 3, 3 and 1 columns need 4, 4, 4, 4, 4 and 2 supplies.
    const auto input = minimalOn(Json::parse(R"({"layout": {"cols": 16, "rows": 9}})"));
    // One supply at 80 % gives 160 W, enough for 8 modules of 20 W. A group of 3 columns by 9 rows
    // has 27 modules and needs 4 supplies, the last column with 9 modules needs 2: 5 × 4 + 2 = 22.
    // Without groups, 144 / 8 would give 18.
    const auto result = quote(basicCatalog(), input, false);
    const auto &power = result.at("equipment").at("power");
    QCOMPARE(keysOf(power),
             QStringList({"status", "sku", "quantity", "capacity", "groupColumns", "regions", "moduleWatts",
                          "supplyWatts", "ratedWatts", "totalModuleWatts", "loadBps", "reason"}));
    QCOMPARE(text(power.at("status")), QStringLiteral("selected"));
    QCOMPARE(text(power.at("sku")), QStringLiteral("PSU-200"));  // the default supply sorts first
    QCOMPARE(power.at("quantity").get<int>(), 22);
    QCOMPARE(power.at("capacity").get<int>(), 8);
    QCOMPARE(power.at("regions").get<int>(), 6);
    // 22 × 200 W, the power installed, while the next value, 144 × 20 W, is what the modules draw.
    // Neither is scaled by the load rate.
    QCOMPARE(text(power.at("ratedWatts")), QStringLiteral("4400"));
    QCOMPARE(text(power.at("totalModuleWatts")), QStringLiteral("2880"));
    QCOMPARE(text(power.at("reason")), QStringLiteral("REGIONAL_SNAKE_GROUPING"));
    QCOMPARE(text(lineOf(result, "power")->at("quantity")), QStringLiteral("22"));
    QVERIFY(issues(result).isEmpty());

    // At 50 % a supply gives 100 W, enough for 5 modules, now below the tier, so the load decides.
    const auto halfLoad = quote(basicCatalog(), qf::merged(input, {{"loadBps", 5000}}), false);
    QCOMPARE(halfLoad.at("equipment").at("power").at("capacity").get<int>(), 5);

    // The supply's own module limit caps the capacity: 300 W at 80 % carries
    // 12 modules by load, but the supply takes at most 10; tier 16 allows more.
    const auto rated = quote(basicCatalog(),
                             qf::merged(input,
                                        Json::parse(R"({"loadTier": 16, "equipmentSkus": {"power": "PSU-300"}})")),
                             false);
    // The capacity is the least of three limits: 12 by load, 16 by tier and 10 by the supply.
    // Raising the tier alone would therefore not help.
    QCOMPARE(rated.at("equipment").at("power").at("capacity").get<int>(), 10);
}

void QuoteEngineTest::powerPlanWithoutFit() {
    // 100 W supplies cannot carry one 150 W module.
    const auto document = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=PSU-200]/spec/watts", "value": "100"},
        {"path": "/calculation/variants/[sku=MOD-P2-320]/spec/watts", "value": "150"}])"));
    // At 80 % a supply offers 80 W for a module of 150 W. The capacity is 0, and dividing by it to
    // find a quantity has to be avoided.
    const auto result = quote(document, minimalInput(), false);
    const auto &power = result.at("equipment").at("power");
    // The plan shrinks to two members, so readers must look at the status before they ask for a
    // quantity or a capacity.
    QCOMPARE(keysOf(power), QStringList({"status", "sku"}));
    QCOMPARE(text(power.at("status")), QStringLiteral("unavailable"));
    QCOMPARE(issues(result), QStringList({"CAPACITY_EXCEEDED@power"}));
    // The line stays, with a null quantity, so the quote shows that a supply is still needed. A
    // quantity of 0 would remove it.
    QVERIFY(lineOf(result, "power")->at("quantity").is_null());
    QCOMPARE(text(result.at("status")), QStringLiteral("needs_review"));
}

void QuoteEngineTest::powerIncludedWithCabinet() {
    const auto document = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=CAB-500]/spec/integratedPower", "value": true}])"));
    const auto input = minimalOn(Json::parse(R"({"equipmentSkus": {"cabinet": "CAB-500"}, "loadTier": 33,
                                                 "accessories": {"power220v": true}})"));
    // The load tier is never read when the cabinet carries the supplies.
    const auto result = quote(document, input, false);
    // The load tier of 33 is refused when the power is planned, as one of the rejection rows
    // shows. That it passes here proves that the planning is skipped.
    QCOMPARE(result.at("equipment").at("power").dump(), std::string(R"({"status":"included","quantity":0})"));
    QVERIFY(!lineOf(result, "power"));
    QVERIFY(!lineOf(result, "accessory:power220v"));  // a quantity of 0 makes no line
    QVERIFY(issues(result).isEmpty());
}

void QuoteEngineTest::powerEstimating() {
    const auto input = minimalOn(Json::parse(R"({"layout": {"cols": 12, "rows": 12}})"));
    const auto result = quote(estimateCatalog(), input, false);
    const auto &power = result.at("equipment").at("power");
    // 144 modules / 8 = 18 supplies for the screen as a whole. The estimating mode does not plan
    // by column groups; four groups of 36 modules would need 5 each, or 20. The plan also has
    // fewer members than in compatibility mode.
    QCOMPARE(power.dump(),
             std::string(R"({"status":"selected","sku":"PSU-M200","quantity":18,"capacity":8,"ratedWatts":"3600"})"));
    QCOMPARE(text(lineOf(result, "power")->at("quantity")), QStringLiteral("18"));
    // One 220 V cable for each supply, so this count follows the power plan.
    QCOMPARE(text(lineOf(result, "accessory:power220v")->at("quantity")), QStringLiteral("18"));

    // Power brand other than the default supply's: the cheapest public price
    // (the reference-only supply has none, so it comes last).
    const auto delta = quote(estimateCatalog(), qf::merged(input, {{"powerBrandId", "delta"}}), false);
    QCOMPARE(text(delta.at("equipment").at("power").at("sku")), QStringLiteral("PSU-D250"));
    // 18 × 250 W. The choice of supply changes the rated power but not the quantity.
    QCOMPARE(text(delta.at("equipment").at("power").at("ratedWatts")), QStringLiteral("4500"));

    // Own supplies: quantity 0, no line, and the 220 V cables follow.
    const auto own = quote(estimateCatalog(),
                           qf::merged(input, Json::parse(R"({"equipmentChoices": {"power": "own"}})")), false);
    // The capacity is still reported, while the rated power is null because it depends on a supply
    // that the quote does not choose.
    QCOMPARE(own.at("equipment").at("power").dump(),
             std::string(R"({"status":"own","sku":null,"quantity":0,"capacity":8,"ratedWatts":null})"));
    QVERIFY(!lineOf(own, "power"));
    QVERIFY(!lineOf(own, "accessory:power220v"));

    // No supply of the brand at all: the unlisted line.
    const auto document = qf::edited(estimateCatalog(), Json::parse(R"([
        {"path": "/calculation/brands/-", "value": "acme"}])"));
    // The brand is added to the catalog's list so that the filter accepts it; an unknown brand
    // would be refused with INVALID_FILTER before any supply is looked for.
    const auto acme = quote(document, qf::merged(input, {{"powerBrandId", "acme"}}), false);
    QCOMPARE(text(acme.at("equipment").at("power").at("status")), QStringLiteral("unavailable"));
    const auto *line = lineOf(acme, "power");
    // The line has no catalog row behind it: the item id is absent, while the sku is present as
    // null. The quantity is still worked out, since it does not depend on the brand.
    QVERIFY(line && !line->contains("itemId") && line->at("sku").is_null());
    QCOMPARE(text(line->at("name")), QStringLiteral("开关电源"));
    QCOMPARE(text(line->at("quantity")), QStringLiteral("18"));
}

void QuoteEngineTest::powerReview() {
    // A module without power data: the supply is quoted for review, without
    // a quantity, so the line cannot be priced.
    const auto noWatts = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=MOD-P2-320]/spec/watts"}])"));
    // Prices are visible in this quote, so a line without a quantity is also tested against the
    // pricing step, which must leave it without an amount.
    const auto input = minimalOn(Json::parse(R"({"manualPricing": true, "accessories": {"power220v": true}})"));
    const auto result = quote(noWatts, input, true);
    QCOMPARE(result.at("equipment").at("power").dump(),
             std::string(R"({"status":"needs_review","quantity":null,"sku":"PSU-200"})"));
    QVERIFY(lineOf(result, "power")->at("quantity").is_null());
    // The 220 V cables have no quantity either.
    QVERIFY(lineOf(result, "accessory:power220v")->at("quantity").is_null());
    // The unknown supply count is passed on to the cables, and it is the accessory that raises the
    // warning. No MISSING_PRICE is added.
    QCOMPARE(issues(result), QStringList({"ACCESSORY_QUANTITY_UNKNOWN@power220v"}));
    QCOMPARE(text(result.at("status")), QStringLiteral("needs_review"));

    // A reference-only supply named by the user.
    const auto reference = quote(basicCatalog(), minimalOn(Json::parse(R"({"equipmentSkus": {"power": "PSU-REF"}})")),
                                 false);
    // Naming the sku does not make its data complete; the supply is taken but marked, and the
    // warning is raised for the power.
    QCOMPARE(text(reference.at("equipment").at("power").at("status")), QStringLiteral("needs_review"));
    QCOMPARE(issues(reference), QStringList({"SPEC_REVIEW_REQUIRED@power"}));

    // No supply of the filtered brand: nothing to review.
    const auto none = quote(basicCatalog(), minimalOn({{"powerBrandId", "ledco"}}), false);
    // The member sku is absent here, whereas the supply under review above keeps its sku. The two
    // cases can be told apart without looking at the warnings.
    QCOMPARE(none.at("equipment").at("power").dump(), std::string(R"({"status":"unavailable","quantity":null})"));
    QCOMPARE(issues(none), QStringList({"NO_COMPATIBLE_DEVICE@power"}));
    QVERIFY(!lineOf(none, "power"));

    // The same while the power is the customer's: no warning.
    const auto own = quote(basicCatalog(),
                           minimalOn(Json::parse(R"({"powerBrandId": "ledco", "equipmentChoices": {"power": "own"}})")),
                           false);
    // The quantity is null and not 0 as in the estimating mode, so the two modes must not be
    // treated alike by a reader of this plan.
    QCOMPARE(own.at("equipment").at("power").dump(), std::string(R"({"status":"own","quantity":null})"));
    QVERIFY(issues(own).isEmpty());
}

void QuoteEngineTest::drawingPowerMismatch() {
    const Json drawing = Json::parse(R"({"voltage": "5", "modulesPerSupply": 8, "supplyWatts": "200.0",
                                         "moduleWatts": "20", "loadBps": 8000, "groupColumns": 3})");
    // "200.0" is compared with the supply's watts by value, so it raises no mismatch although the
    // texts may differ.
    const auto same = quote(basicCatalog(), minimalOn({{"drawingPower", drawing}}), false);
    QVERIFY(issues(same).isEmpty());
    // The plan keeps the drawing's texts as given.
    QCOMPARE(text(same.at("equipment").at("power").at("supplyWatts")), QStringLiteral("200.0"));

    auto other = drawing;
    other["supplyWatts"] = "300";
    const auto result = quote(basicCatalog(), minimalOn({{"drawingPower", other}}), false);
    // The mismatch is a warning and not a rejection, so the quote is still computed with the
    // drawing's figures.
    QCOMPARE(issues(result), QStringList({"DRAWING_POWER_SPEC_MISMATCH@power"}));
    // The drawing's settings take precedence: 300 W at 80 % carries 12, tier 8.
    QCOMPARE(result.at("equipment").at("power").at("capacity").get<int>(), 8);
    // 30 modules at 8 per supply need 4, and 4 × 300 W = 1200 W. The watts are the drawing's, not
    // those of the selected supply.
    QCOMPARE(text(result.at("equipment").at("power").at("ratedWatts")), QStringLiteral("1200"));

    // The drawing's voltage must match the supplies it selects.
    auto volts = drawing;
    volts["voltage"] = "12";
    const auto unmatched = quote(basicCatalog(), minimalOn({{"drawingPower", volts}}), false);
    // No supply of 12 V is left, so the sku is null. Json(nullptr) is spelt out because the helper
    // text() would also accept the text "null".
    QCOMPARE(unmatched.at("equipment").at("power").at("sku"), Json(nullptr));
    QCOMPARE(issues(unmatched), QStringList({"NO_COMPATIBLE_DEVICE@power"}));
}

void QuoteEngineTest::distributionCapacityUsesExactRatedWatts() {
    // Two supplies of 9,999,999 W: 19,999,998 W, beyond what a decimal text
    // of the input pattern can hold.
    auto document = [](const char *capacityKw) {
        // Sets the watts of the supply and the capacity of the distribution box together, since
        // the test depends on how close these two come to each other.
        return qf::edited(
            basicCatalog(),
            Json::array({{{"path", "/calculation/variants/[sku=PSU-200]/spec/watts"}, {"value", "9999999"}},
                         {{"path", "/calculation/variants/[sku=DIST-10]/spec/capacityKw"}, {"value", capacityKw}}}));
    };
    // One column of 16 modules is a single group, and 16 / 8 = 2 supplies.
    const auto input = minimalOn(Json::parse(R"({"layout": {"cols": 1, "rows": 16}})"));
    const auto within = quote(document("20000"), input, false);
    // Eight integer digits, one more than the dimension pattern allows. The total must go on as a
    // number; reading it back through the input pattern would refuse it.
    QCOMPARE(text(within.at("equipment").at("power").at("ratedWatts")), QStringLiteral("19999998"));
    QVERIFY(issues(within).isEmpty());
    // 19,999.997 kW is one watt below the 19,999,998 W installed, and that watt must be enough for
    // the warning. Rounded to whole kilowatts, both would be 20,000.
    const auto over = quote(document("19999.997"), input, false);
    QCOMPARE(issues(over), QStringList({"CAPACITY_EXCEEDED@distribution"}));
}

// ---- Control -------------------------------------------------------------------

void QuoteEngineTest::compatibilityPlan() {
    const auto result = quote(basicCatalog(), completeInput(), true);
    const auto &control = result.at("equipment").at("control");
    QCOMPARE(keysOf(control), QStringList({"receiverCount", "partitions", "ports", "receiverSku", "processorSku",
                                           "receiverStatus", "processorStatus", "reason"}));
    // Cards of 2 × 4 modules (the receiver's 256 px width and height) beat
    // 1 × 4: 6 cards instead of 9.
    QCOMPARE(control.at("receiverCount").get<int>(), 6);
    // Rows and columns count modules from 0, and the cards are listed row by row. A module has 128
    // × 64 = 8192 px, so a full card has 65,536 and the last one, 1 column by 2 rows, 16,384.
    QCOMPARE(
        control.at("partitions").dump(),
        std::string(
            R"([{"row":0,"col":0,"rows":4,"cols":2,"pixels":65536},{"row":0,"col":2,"rows":4,"cols":1,"pixels":32768},)"
            R"({"row":4,"col":0,"rows":4,"cols":2,"pixels":65536},{"row":4,"col":2,"rows":4,"cols":1,"pixels":32768},)"
            R"({"row":8,"col":0,"rows":2,"cols":2,"pixels":32768},{"row":8,"col":2,"rows":2,"cols":1,"pixels":16384}])"));
    // Ports and receivers are numbered from 1, unlike the positions above. The pixels are those of
    // the whole screen, 384 × 640.
    QCOMPARE(control.at("ports").dump(), std::string(R"([{"port":1,"pixels":245760,"receivers":[1,2,3,4,5,6]}])"));
    QCOMPARE(text(control.at("reason")), QStringLiteral("COMPATIBILITY_AND_PIXEL_CAPACITY"));
    QCOMPARE(text(control.at("receiverStatus")), QStringLiteral("selected"));
    QCOMPARE(text(lineOf(result, "receiver")->at("quantity")), QStringLiteral("6"));
    QCOMPARE(text(lineOf(result, "processor")->at("quantity")), QStringLiteral("1"));

    // With 65,536 px per port, cards of 2 × 4 modules need 5 ports, more
    // than the processor has; cards of 1 × 4 fit on its 4 ports.
    const auto smallPorts = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=PROC-4]/spec/pixelsPerPort", "value": 65536}])"));
    // Filled in order, the six cards of 2 × 4 go [1], [2], [3], [4,5], [6]: card 3 is full by
    // itself and does not fit behind card 2. That makes 5 ports, so the plan with fewer cards
    // loses to one that the processor can carry.
    const auto spread = quote(smallPorts, minimalInput(), false).at("equipment").at("control");
    QCOMPARE(spread.at("receiverCount").get<int>(), 9);
    QCOMPARE(spread.at("ports").size(), std::size_t(4));
    QCOMPARE(spread.at("ports").at(0).at("receivers").dump(), std::string("[1,2]"));
    // The last three cards cover 2 rows each, 16,384 px, so three of them share a port and stay
    // below its limit. The ports before it hold two cards of 32,768 px.
    QCOMPARE(spread.at("ports").at(3).dump(), std::string(R"({"port":4,"pixels":49152,"receivers":[7,8,9]})"));
}

void QuoteEngineTest::compatibilityWarnings() {
    // No link between the candidates.
    const auto unlinked = qf::edited(basicCatalog(), Json::parse(R"([{"path": "/calculation/compatibility/3"}])"));
    // The link is removed by its position in the list. Adding a link ahead of it in the fixture
    // would make this edit remove another one, here and in the accessory test.
    auto result = quote(unlinked, minimalInput(), false);
    QCOMPARE(result.at("equipment").at("control").dump(),
             std::string(R"({"receiverStatus":"unavailable","processorStatus":"unavailable"})"));
    // The cables are counted by receiver cards, so the control warning brings a second one with
    // it. The cases below switch the cables off to see the control warning alone.
    QCOMPARE(issues(result), QStringList({"NO_COMPATIBLE_DEVICE@control", "ACCESSORY_QUANTITY_UNKNOWN@network"}));
    QVERIFY(!lineOf(result, "receiver") && !lineOf(result, "processor"));

    // A linked pair that cannot drive the screen.
    const auto narrow = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=PROC-4]/spec/maxWidthPx", "value": 383}])"));
    // The screen is 384 px wide, one more than the processor now takes. A linked pair that is too
    // small gets a capacity code, not the one for devices that do not fit together.
    result = quote(narrow, minimalOn(Json::parse(R"({"accessories": {"network": false}})")), false);
    QCOMPARE(issues(result), QStringList({"CAPACITY_EXCEEDED@control"}));

    // The receivers are the customer's: no candidate, so no plan.
    const Json noNetwork = Json::parse(R"({"accessories": {"network": false}})");
    result = quote(basicCatalog(),
                   qf::merged(minimalOn(noNetwork), Json::parse(R"({"equipmentChoices": {"receiver": "own"}})")),
                   false);
    // The processor is unavailable although one exists, because a pair is looked for and its
    // receiver half is empty.
    QCOMPARE(result.at("equipment").at("control").dump(),
             std::string(R"({"receiverStatus":"own","processorStatus":"unavailable"})"));
    QCOMPARE(issues(result), QStringList({"NO_COMPATIBLE_DEVICE@control"}));
    result = quote(basicCatalog(),
                   qf::merged(minimalOn(noNetwork),
                              Json::parse(R"({"equipmentChoices": {"receiver": "own", "processor": "own"}})")),
                   false);
    // When both halves are the customer's there is nothing to supply, so the absent plan is no
    // reason for a warning.
    QVERIFY(issues(result).isEmpty());

    // A named own receiver still plans; only its line is left out.
    result = quote(basicCatalog(), minimalOn(Json::parse(R"({"equipmentSkus": {"receiver": "RCV-A"},
                                                              "equipmentChoices": {"receiver": "own"}})")),
                   false);
    // The sku gives the engine the card's limits to plan with, so the processor can still be
    // chosen and quoted.
    QCOMPARE(text(result.at("equipment").at("control").at("receiverStatus")), QStringLiteral("own"));
    QVERIFY(!lineOf(result, "receiver") && lineOf(result, "processor"));
}

void QuoteEngineTest::compatibilityPairOrder() {
    // Two processors that both carry the screen with the same cards.
    const auto document = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/-", "value": {"sku": "PROC-3", "itemId": "item-processor", "name": "三网口",
         "unit": "台", "active": true, "sortOrder": 2,
         "spec": {"ports": 3, "pixelsPerPort": 655360, "maxWidthPx": 3840, "maxHeightPx": 2160, "maxPixels": 2621440,
                  "controlModes": ["dual"]}}},
        {"path": "/calculation/compatibility/-", "value": {"fromSku": "RCV-A", "toSku": "PROC-3", "relation": "receiver_processor"}}])"));
    // Prices hidden: both costs unknown, so the processor skus decide.
    auto result = quote(document, minimalInput(), false);
    // "PROC-3" sorts before "PROC-4". With the costs equal and the cards the same, the order of
    // the skus keeps the choice fixed from run to run.
    QCOMPARE(text(result.at("equipment").at("control").at("processorSku")), QStringLiteral("PROC-3"));
    // Prices visible and only PROC-4 priced: a known cost wins.
    result = quote(document, minimalOn({{"manualPricing", true}}), true);
    // PROC-3 has no price in the catalog. An unknown cost ranks behind a known one, otherwise the
    // pair without a price would win and leave the quote unpriced.
    QCOMPARE(text(result.at("equipment").at("control").at("processorSku")), QStringLiteral("PROC-4"));
    // Both priced: the cheaper pair.
    const auto priced = qf::edited(document, Json::parse(R"([
        {"path": "/calculation/accountPricing/prices/PROC-3", "value": 700000}])"));
    result = quote(priced, minimalOn({{"manualPricing", true}}), true);
    // The skus would favour PROC-3, so PROC-4 can win here only by its lower cost.
    QCOMPARE(text(result.at("equipment").at("control").at("processorSku")), QStringLiteral("PROC-4"));
}

void QuoteEngineTest::estimatingPlan() {
    // 20 × 20 modules of 128 × 64 px; the receiver spec has no module grid:
    // 1 module column and up to 12 rows per card, so 20 × 2 cards of 10
    // modules (81,920 px), 40 cards, 80 unused slots.
    const auto input = minimalOn(Json::parse(R"({"layout": {"cols": 20, "rows": 20}})"));
    const auto result = quote(estimateCatalog(), input, false);
    const auto &control = result.at("equipment").at("control");
    QCOMPARE(text(control.at("reason")), QStringLiteral("CATALOG_ESTIMATE"));
    QCOMPARE(text(control.at("receiverSku")), QStringLiteral("RCV-N1"));  // "HUB75 / HUB320" fits "hub75"
    // 20 rows with at most 12 per card need 2 card rows, and one module column per card makes 20 ×
    // 2.
    QCOMPARE(control.at("receiverCount").get<int>(), 40);
    // The 20 rows are divided evenly into 10 and 10, not into 12 and 8, so all cards carry the
    // same load.
    for (const auto &partition : control.at("partitions")) {
        QCOMPARE(partition.at("rows").get<int>(), 10);
        QCOMPARE(partition.at("cols").get<int>(), 1);
    }
    // Seven cards per port (eight would pass 655,000 px), a new port at each
    // card row: 7 + 7 + 6 per row, 6 ports; the smallest processor with as
    // many ports.
    const auto &ports = control.at("ports");
    // 7 cards are 573,440 px and 8 would be 655,360. Since no port runs over the end of a card
    // row, each of the two rows needs 3 ports; 40 cards filled without a break would also need 6,
    // so the lists below tell the two apart.
    QCOMPARE(ports.size(), std::size_t(6));
    // The third port stops at card 20 with room for one more, because card 21 begins the next card
    // row.
    QCOMPARE(ports.at(2).at("receivers").dump(), std::string("[15,16,17,18,19,20]"));
    QCOMPARE(ports.at(3).at("receivers").at(0).get<int>(), 21);
    QCOMPARE(text(control.at("processorSku")), QStringLiteral("PROC-N8"));

    // An empty receiver spec makes the grid use its own defaults. The first variant of the catalog
    // must remain the module, because its spec is what the screen is laid out with.
    const auto grid = qd::catalogReceiverGrid(qd::layoutScreen(input.at("layout"),
                                                               estimateCatalog()["calculation"]["variants"][0]["spec"]),
                                              Json::object());
    QCOMPARE(grid.columns, std::int64_t(20));
    QCOMPARE(grid.rows, std::int64_t(2));
    QCOMPARE(grid.count, std::int64_t(40));
    // 40 cards with 12 slots each hold 480 modules, and 400 are used.
    QCOMPARE(grid.unused, qd::Big(80));

    // A small screen needs two ports: the two-port processor suffices.
    const auto small = quote(estimateCatalog(), minimalOn(Json::parse(R"({"layout": {"cols": 8, "rows": 8}})")), false);
    QCOMPARE(text(small.at("equipment").at("control").at("processorSku")), QStringLiteral("PROC-N2"));

    // No receiver fits the connector: all of the brand compete; the grid
    // with fewer card rows wins (N1 with 12 rows per card over N2 with 8).
    const auto other = qf::edited(estimateCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=MOD-E320]/spec/connector", "value": "T75"}])"));
    QCOMPARE(text(quote(other, input, false).at("equipment").at("control").at("receiverSku")),
             QStringLiteral("RCV-N1"));
    // The colorlight brand: its single receiver.
    const auto color = quote(estimateCatalog(), qf::merged(input, {{"controlBrandId", "colorlight"}}), false);
    QCOMPARE(text(color.at("equipment").at("control").at("receiverSku")), QStringLiteral("RCV-C1"));
    // The brand has a receiver but no processor, so the control plan is still made and the
    // processor sku is null.
    QCOMPARE(color.at("equipment").at("control").at("processorSku"), Json(nullptr));
    QCOMPARE(text(lineOf(color, "processor")->at("specification")), QStringLiteral("商品未入库，请联系客服"));
    // As with the supply of an unlisted brand, the line exists without an item id, and its
    // specification tells the customer what to do.
    QVERIFY(!lineOf(color, "processor")->contains("itemId"));
}

void QuoteEngineTest::estimatingReceiverChoiceOwn() {
    const auto input = minimalOn(Json::parse(R"({"equipmentChoices": {"receiver": "own"}})"));
    const auto result = quote(estimateCatalog(), input, false);
    const auto &control = result.at("equipment").at("control");
    // In compatibility mode the same choice without a sku leaves no plan at all. The estimate
    // still lays out cards, because the processor and the cables depend on their number.
    QVERIFY(control.contains("partitions"));
    QCOMPARE(text(control.at("receiverStatus")), QStringLiteral("own"));
    QVERIFY(!lineOf(result, "receiver"));
    // The network cables still follow the cards.
    QCOMPARE(text(lineOf(result, "accessory:network")->at("quantity")), text(control.at("receiverCount")));
}

// ---- Assembly --------------------------------------------------------------------

void QuoteEngineTest::assemblyLinesAndQuantities() {
    const auto result = quote(basicCatalog(), completeInput(), true);
    // The order of the members is part of what is checked here, so inserting one in the middle of
    // the result fails this comparison.
    QCOMPARE(keysOf(result), QStringList({"versions", "validityDays", "screen", "equipment", "items", "issues",
                                          "summary", "priceVisibility", "status"}));
    QCOMPARE(result.at("versions").dump(),
             std::string(R"({"channel":"production","releaseVersion":"2024.06","catalogVersion":"c-17",)"
                         R"("priceVersion":"p-9","rulesVersion":"r-3"})"));
    QCOMPARE(keysOf(result.at("equipment")), QStringList({"power", "control", "structure", "cabinet", "distribution"}));
    // The main devices come first in a fixed order, then the accessories, then the custom lines.
    // The input cannot reorder the devices, and this order is what a printed quote follows.
    QCOMPARE(lineKeys(result), QStringList({"module", "spares", "power", "receiver", "processor", "structure",
                                            "cabinet", "distribution", "accessory:magnet", "accessory:network",
                                            "accessory:power220v", "custom:install", "custom:shipping"}));
    const auto *module = lineOf(result, "module");
    // The prices are members of the line because this quote is visible; with hidden prices both
    // are left out.
    QCOMPARE(keysOf(*module), QStringList({"lineKey", "group", "sku", "itemId", "name", "specification", "unit",
                                           "quantity", "unitPriceFen", "amountFen"}));
    QCOMPARE(text(module->at("name")), QStringLiteral("P2室内模组"));
    QCOMPARE(text(module->at("specification")), QStringLiteral("P2 320×160"));
    QCOMPARE(text(module->at("quantity")), QStringLiteral("30"));
    QCOMPARE(text(lineOf(result, "spares")->at("quantity")), QStringLiteral("1"));         // 1 % of 30, up
    QCOMPARE(text(lineOf(result, "structure")->at("quantity")), QStringLiteral("1.802"));  // 1060 × 1700 mm
    // 960 mm and 1600 mm in steps of 500 need 2 and 4 cabinets, each side being rounded up by
    // itself. Dividing the areas, 1.536 / 0.25, would give 7.
    QCOMPARE(text(lineOf(result, "cabinet")->at("quantity")), QStringLiteral("8"));        // 2 × 4 of 500 mm
    QCOMPARE(text(lineOf(result, "distribution")->at("quantity")), QStringLiteral("1"));
    QCOMPARE(text(lineOf(result, "accessory:magnet")->at("quantity")), QStringLiteral("30"));
    // The 6 receiver cards of the control plan, one cable for each.
    QCOMPARE(text(lineOf(result, "accessory:network")->at("quantity")), QStringLiteral("6"));
    // 30 modules at 8 per supply make 4 supplies, and a cable for each.
    QCOMPARE(text(lineOf(result, "accessory:power220v")->at("quantity")), QStringLiteral("4"));
    QCOMPARE(text(lineOf(result, "accessory:magnet")->at("group")), QStringLiteral("accessories"));
    const auto *install = lineOf(result, "custom:install");
    // A custom line has no catalog item, so the item id is absent while the sku member remains.
    QCOMPARE(keysOf(*install), QStringList({"lineKey", "group", "sku", "name", "specification", "unit", "quantity",
                                            "unitPriceFen", "amountFen"}));
    QCOMPARE(text(install->at("name")), QStringLiteral("安装调试"));
    QCOMPARE(text(install->at("specification")), QStringLiteral("含高空作业"));
    // Takes the screen area as its quantity, 0.96 × 1.6 m, instead of a number from the input.
    QCOMPARE(text(lineOf(result, "custom:shipping")->at("quantity")), QStringLiteral("1.536"));
    QCOMPARE(result.at("equipment").at("cabinet").dump(), std::string(R"({"status":"selected","sku":"CAB-500"})"));
    QCOMPARE(result.at("validityDays").get<int>(), 20);

    // Spare rate 150 bps: 15 of 1000 modules, 1 of 10.
    auto spares = [](int cols, int rows) {
        // Rounds up: 1000 × 150 / 10,000 is exactly 15 and must not become 16, whereas 10 modules
        // give 0.15, which becomes 1.
        const auto input = minimalOn(Json::object({{"layout", {{"cols", cols}, {"rows", rows}}}, {"spareBps", 150}}));
        return text(lineOf(quote(basicCatalog(), input, false), "spares")->at("quantity"));
    };
    QCOMPARE(spares(100, 10), QStringLiteral("15"));
    QCOMPARE(spares(10, 1), QStringLiteral("1"));
    // A rate of 0 produces no line at all, rather than a line with a quantity of 0.
    QVERIFY(!lineOf(quote(basicCatalog(), minimalOn({{"spareBps", 0}}), false), "spares"));

    // A cabinet priced by area takes the screen's area.
    const auto byArea = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=CAB-500]/unit", "value": "㎡"}])"));
    // The unit of the variant decides how the cabinet is counted: by pieces it would be 8, as
    // above.
    const auto areaResult = quote(byArea, minimalOn(Json::parse(R"({"equipmentSkus": {"cabinet": "CAB-500"}})")),
                                  false);
    QCOMPARE(text(lineOf(areaResult, "cabinet")->at("quantity")), QStringLiteral("1.536"));

    // A cabinet that is not linked to the module.
    const auto unlinked = qf::edited(basicCatalog(), Json::parse(R"([{"path": "/calculation/compatibility/4"}])"));
    // The cabinet was asked for by sku, so it is reported as not fitting and not replaced by
    // another one. This link too is addressed by its position in the list.
    QCOMPARE(issues(quote(unlinked, minimalOn(Json::parse(R"({"equipmentSkus": {"cabinet": "CAB-500"}})")), false)),
             QStringList({"NO_COMPATIBLE_DEVICE@cabinet"}));

    // Optional kinds without a sku are the customer's.
    const auto bare = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/rules/defaultSkus/structure"}, {"path": "/calculation/rules/defaultSkus/distribution"}])"));
    // Taking away the default skus leaves these kinds without a choice. They are optional, so that
    // is no fault and gives neither a line nor a warning.
    const auto own = quote(bare, minimalInput(), false);
    QCOMPARE(own.at("equipment").at("structure").dump(), std::string(R"({"status":"own","sku":null})"));
    QVERIFY(!lineOf(own, "structure") && !lineOf(own, "distribution") && !lineOf(own, "cabinet"));
}

void QuoteEngineTest::integratedCabinetSuppressesAccessories() {
    const auto input = minimalOn(Json::parse(R"({"moduleSku": "MOD-CAB", "accessories": {"magnet": true},
                                                 "layout": {"borderMm": null}})"));
    const auto result = quote(estimateCatalog(), input, false);
    // The supplies are part of this module, so the plan equals that of a cabinet with integrated
    // power, with a quantity of 0.
    QCOMPARE(result.at("equipment").at("power").dump(), std::string(R"({"status":"included","quantity":0})"));
    QCOMPARE(text(result.at("equipment").at("control").at("receiverStatus")), QStringLiteral("included"));
    // Spares, power, receiver and accessories are all absent, even the magnets that the input
    // switches on explicitly. The processor stays, because the screen still has to be driven.
    QCOMPARE(lineKeys(result), QStringList({"module", "processor", "structure", "distribution"}));
    // Structure from the variant's own border: (1800 + 100) × (3375 + 100) mm.
    QCOMPARE(text(lineOf(result, "structure")->at("quantity")), QStringLiteral("6.6025"));
    QCOMPARE(text(result.at("status")), QStringLiteral("priced"));
}

void QuoteEngineTest::accessoryQuantities() {
    // Estimating mode, all five accessory kinds.
    const auto result = quote(estimateCatalog(), minimalInput(), false);
    // Magnets and ribbons go by the 30 modules, the network and 5 V cables by the receiver cards,
    // and the 220 V cables by the supplies.
    QCOMPARE(text(lineOf(result, "accessory:magnet")->at("quantity")), QStringLiteral("30"));
    QCOMPARE(text(lineOf(result, "accessory:ribbon")->at("quantity")), QStringLiteral("30"));
    const auto cards = text(result.at("equipment").at("control").at("receiverCount"));
    QCOMPARE(text(lineOf(result, "accessory:network")->at("quantity")), cards);
    QCOMPARE(text(lineOf(result, "accessory:power5v")->at("quantity")), cards);
    QCOMPARE(text(lineOf(result, "accessory:power220v")->at("quantity")), QStringLiteral("4"));  // 30 / 8, up

    // Input values override the rules' switches.
    const auto off = quote(estimateCatalog(),
                           minimalOn(Json::parse(R"({"accessories": {"magnet": false, "ribbon": false}})")), false);
    QVERIFY(!lineOf(off, "accessory:magnet") && !lineOf(off, "accessory:ribbon"));

    // Without a control plan the network cables cannot be counted.
    const auto unlinked = qf::edited(basicCatalog(), Json::parse(R"([{"path": "/calculation/compatibility/3"}])"));
    // The remaining accessories still have quantities. Just the cables that need the number of
    // cards are left open, with a null that keeps the line in the quote.
    const auto noPlan = quote(unlinked, minimalInput(), false);
    QVERIFY(lineOf(noPlan, "accessory:network")->at("quantity").is_null());
    QCOMPARE(issues(noPlan), QStringList({"NO_COMPATIBLE_DEVICE@control", "ACCESSORY_QUANTITY_UNKNOWN@network"}));
}

void QuoteEngineTest::missingBorderNeedsReview() {
    // Structure chosen, no border, not estimating: no quantity.
    const auto result = quote(basicCatalog(), minimalOn(Json::parse(R"({"manualPricing": true,
                                                                       "layout": {"borderMm": null}})")),
                              true);
    // The area cannot be derived without the border, and the engine neither assumes 0 nor leaves
    // the line out. In the estimating mode the module's own border would step in.
    QVERIFY(lineOf(result, "structure")->at("quantity").is_null());
    QCOMPARE(issues(result), QStringList({"MISSING_BORDER@structure"}));
    QCOMPARE(text(result.at("status")), QStringLiteral("needs_review"));
    // No total is given while a quantity is open, since a partial sum could be taken for the
    // price.
    QVERIFY(result.at("summary").is_null());
    // The priced lines still carry their prices.
    QCOMPARE(lineOf(result, "module")->at("amountFen").get<int>(), 360000);
    QVERIFY(lineOf(result, "structure")->at("amountFen").is_null());
}

void QuoteEngineTest::customCatalogRowsAndAutomaticLinks() {
    // A custom module of 5.0 V and a custom receiver of its brand; the
    // catalog's 5 V supplies and the custom processor link automatically.
    const Json custom = Json::parse(R"({
        "brands": [{"id": "local-brand", "name": "自有", "sortOrder": 10000}],
        "items": [
          {"id": "local-mod", "kind": "module", "brandId": "local-brand", "name": "自有模组", "active": true, "sortOrder": 10001},
          {"id": "local-rcv", "kind": "receiver", "brandId": "local-brand", "name": "自有接收卡", "active": true, "sortOrder": 10002},
          {"id": "local-proc", "kind": "processor", "brandId": "local-brand", "name": "自有处理器", "active": true, "sortOrder": 10003}
        ],
        "variants": [
          {"sku": "local-mod", "itemId": "local-mod", "name": "自有模组", "unit": "张", "active": true, "sortOrder": 10001,
           "spec": {"widthMm": "250", "heightMm": "250", "widthPx": 64, "heightPx": 64, "watts": "15", "voltage": "5.0", "connector": "HUB12"}},
          {"sku": "local-rcv", "itemId": "local-rcv", "name": "自有接收卡", "unit": "张", "active": true, "sortOrder": 10002,
           "spec": {"connector": "HUB12", "moduleCols": 4, "moduleRows": 4, "maxWidthPx": 256, "maxHeightPx": 256, "maxPixels": 65536}},
          {"sku": "local-proc", "itemId": "local-proc", "name": "自有处理器", "unit": "台", "active": true, "sortOrder": 10003,
           "spec": {"ports": 2, "pixelsPerPort": 655360, "maxWidthPx": 4096, "maxHeightPx": 4096, "maxPixels": 2000000, "controlModes": ["sync"]}},
          {"sku": "PSU-300", "itemId": "item-psu", "name": "改装 300W", "unit": "台", "active": true, "sortOrder": 0,
           "spec": {"watts": "300", "voltage": "5", "maxModules": 10}}
        ]})");
    // The brand filter limits the control devices to the custom brand, so the pair found below
    // must be linked without an entry in the catalog's list.
    const auto input = minimalOn(
        Json::object({{"customCatalog", custom}, {"moduleSku", "local-mod"}, {"controlBrandId", "local-brand"}}));
    const auto result = quote(basicCatalog(), input, false);
    // The module says "5.0" volts and the custom supply "5", so the voltages have to be compared
    // as numbers for the automatic links to arise.
    QVERIFY2(issues(result).filter("@power").isEmpty(), qPrintable(issues(result).join(',')));
    // The catalog's default supply wins over the custom one, although the sort order of the latter
    // is 0.
    QCOMPARE(text(result.at("equipment").at("power").at("sku")), QStringLiteral("PSU-200"));
    QCOMPARE(text(result.at("equipment").at("control").at("receiverSku")), QStringLiteral("local-rcv"));
    QCOMPARE(text(result.at("equipment").at("control").at("processorSku")), QStringLiteral("local-proc"));

    // The custom PSU-300 replaces the catalog's in its place: its new name.
    const auto named = quote(basicCatalog(),
                             qf::merged(input, Json::parse(R"({"equipmentSkus": {"power": "PSU-300"}})")), false);
    // The custom row has the sku of a catalog row and takes its place, so a lookup by sku finds
    // one variant with the new name instead of two.
    QCOMPARE(text(lineOf(named, "power")->at("specification")), QStringLiteral("改装 300W"));

    // A catalog module links only to custom supplies: without the custom
    // PSU-300 and with a module voltage of 5.0, the catalog module keeps
    // its catalog links.
    const auto catalogModule = quote(basicCatalog(), minimalOn(Json::object({{"customCatalog", custom}})), false);
    QVERIFY(issues(catalogModule).filter("@power").isEmpty());

    // A supply without a voltage cannot take part in the voltage test.
    auto broken = custom;
    // Index 3 is the custom PSU-300, the only supply in this list.
    broken["variants"][3]["spec"].erase("voltage");
    // The brand and the module are those of the first case, so the absent voltage alone turns a
    // good quote into a data error. It is not treated as a voltage that simply does not match.
    QCOMPARE(outcome(basicCatalog(), qf::merged(input, Json::object({{"customCatalog", broken}})), false),
             std::string("DATA_ERROR"));
}

// ---- Pricing ---------------------------------------------------------------------

void QuoteEngineTest::completeQuoteAmounts() {
    // The complete input uses a markup of 15 % and a tax of 13 %; the table below is the result
    // line by line, in the order of the quote.
    const auto result = quote(basicCatalog(), completeInput(), true);
    QCOMPARE(text(result.at("status")), QStringLiteral("priced"));
    QCOMPARE(text(result.at("priceVisibility")), QStringLiteral("visible"));
    QVERIFY(issues(result).isEmpty());

    // Unit prices: base × 1.15 rounded half up; the override as it is.
    const std::vector<std::tuple<const char *, int, int>> expected = {
        {"module", 13800, 414000},
        {"spares", 13800, 13800},
        {"power", 9775, 39100},
        {"receiver", 17250, 103500},
        {"processor", 800000, 800000},
        {"structure", 23000, 41446},  // 1.802 ㎡
        {"cabinet", 114999, 919992},
        {"distribution", 138000, 138000},
        {"accessory:magnet", 173, 5190},
        {"accessory:network", 383, 2298},  // 172.5 up; 382.95 up
        {"accessory:power220v", 1151, 4604},
        {"custom:install", 57500, 57500},
        {"custom:shipping", 3833, 5887},  // 3833 × 1.536 = 5887.488
    };
    // The module goes from 12,000 to 13,800 fen with the markup and then times 30 to 414,000. The
    // unit price is rounded before it is multiplied: magnets are 173 × 30 = 5190, where 172.5 × 30
    // would give 5175.
    for (const auto &[key, unit, amount] : expected) {
        const auto *line = lineOf(result, key);
        QVERIFY2(line, key);
        QCOMPARE(line->at("unitPriceFen").get<int>(), unit);
        QCOMPARE(line->at("amountFen").get<int>(), amount);
    }
    // The lines add up to 2,545,317. 13 % of that is 330,891.21, rounded to 330,891, and the total
    // is their sum. The average divides the total with tax by the screen area: 2,876,208 / 1.536 =
    // 1,872,531.25.
    QCOMPARE(result.at("summary").dump(),
             std::string(R"({"subtotalFen":2545317,"taxFen":330891,"totalFen":2876208,"averageFenPerM2":1872531,)"
                         R"("markupBps":1500,"taxBps":1300,"roundingAdjustmentFen":0})"));
}

void QuoteEngineTest::hiddenPricesLeaveMoneyOut() {
    // The nulls remove both members, since either of them would be refused while prices are
    // hidden.
    const auto input = qf::merged(completeInput(), Json::parse(R"({"customItems": null, "overrides": null})"));
    const auto result = quote(basicCatalog(), input, false);
    QCOMPARE(text(result.at("priceVisibility")), QStringLiteral("hidden"));
    QCOMPARE(text(result.at("status")), QStringLiteral("unpriced"));
    QVERIFY(result.at("summary").is_null());
    for (const auto &line : result.at("items")) {
        // The members are absent and not null, so hidden prices differ from an unknown price,
        // which is shown as null.
        QVERIFY(!line.contains("unitPriceFen"));
        QVERIFY(!line.contains("amountFen"));
    }
    // Signed in without manual pricing, the account's own switch decides.
    const auto account = quote(basicCatalog(), qf::merged(input, {{"manualPricing", false}}), true);
    // The switch in this catalog is on; turning it off below hides the prices of the same input.
    QCOMPARE(text(account.at("priceVisibility")), QStringLiteral("visible"));
    const auto hiddenAccount = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/accountPricing/visible", "value": false}])"));
    QCOMPARE(text(quote(hiddenAccount, qf::merged(input, {{"manualPricing", false}}), true).at("priceVisibility")),
             QStringLiteral("hidden"));
    // The input still asks for manual pricing here, and that outweighs the account's switch.
    QCOMPARE(text(quote(hiddenAccount, input, true).at("priceVisibility")), QStringLiteral("visible"));
    // Without account pricing "manualPricing" counts for nothing.
    QCOMPARE(text(quote(basicCatalog(), input, false).at("priceVisibility")), QStringLiteral("hidden"));
}

void QuoteEngineTest::missingPriceMakesUnpriced() {
    const auto document = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/accountPricing/prices/DIST-10"}])"));
    // The complete input chooses its prices from the account's list, so removing one entry leaves
    // exactly one line without a price.
    const auto result = quote(document, completeInput(), true);
    QCOMPARE(text(result.at("status")), QStringLiteral("unpriced"));
    QVERIFY(result.at("summary").is_null());
    // The status is "unpriced" and not "needs_review", because the devices and the quantities are
    // settled and only money is absent.
    QCOMPARE(issues(result), QStringList({"MISSING_PRICE@distribution"}));
    QVERIFY(lineOf(result, "distribution")->at("unitPriceFen").is_null());
    QVERIFY(lineOf(result, "distribution")->at("amountFen").is_null());

    // An override supplies the missing price.
    const auto overridden = quote(document,
                                  qf::merged(completeInput(), Json::parse(R"({"overrides": {"distribution": 0}})")),
                                  true);
    // An override of 0 is a price like any other. It must be told apart from no override, or the
    // line would count as unpriced again.
    QCOMPARE(text(overridden.at("status")), QStringLiteral("priced"));
    QCOMPARE(lineOf(overridden, "distribution")->at("amountFen").get<int>(), 0);

    // Earlier warnings come first and keep "needs_review".
    const auto review = quote(document, qf::merged(completeInput(), Json::parse(R"({"layout": {"borderMm": null}})")),
                              true);
    // Warnings from the assembly precede those from pricing. The structure has no quantity here
    // but does have a price, so it does not get a second warning.
    QCOMPARE(issues(review), QStringList({"MISSING_BORDER@structure", "MISSING_PRICE@distribution"}));
    QCOMPARE(text(review.at("status")), QStringLiteral("needs_review"));
}

void QuoteEngineTest::unitPriceAndAmountRounding_data() {
    // The rows apply two roundings in turn: base and markup give a whole unit price, and that
    // price times the quantity gives the amount, each with a half going up.
    QTest::addColumn<qint64>("baseFen");
    QTest::addColumn<int>("markupBps");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<qint64>("unitPriceFen");
    QTest::addColumn<qint64>("amountFen");
    QTest::newRow("markup 15 %") << qint64(1000) << 1500 << "1" << qint64(1150) << qint64(1150);
    // 999 × 1.0001 = 999.0999, so a small markup on a low price may change nothing.
    QTest::newRow("999.0999 rounds down") << qint64(999) << 1 << "1" << qint64(999) << qint64(999);
    // 1 × 1.5 becomes 2 fen, and the amount is then worked out from the 2.
    QTest::newRow("1.5 rounds up") << qint64(1) << 5000 << "1" << qint64(2) << qint64(2);
    // 333 × 2.5 = 832.5. Rounding halves to the even number would give 832.
    QTest::newRow("832.5 rounds up") << qint64(333) << 0 << "2.5" << qint64(333) << qint64(833);
    QTest::newRow("0.499 rounds down") << qint64(499) << 0 << "0.001" << qint64(499) << qint64(0);
    // 100,000,000 × 0.000000005 is exactly 0.5, which goes up to 1. The tie is found only if the
    // quantity is kept as an exact decimal.
    QTest::newRow("eighteenth decimal") << qint64(100000000) << 0 << "0.000000005" << qint64(100000000) << qint64(1);
    // Doubling 2,000,000,000 passes the 32-bit range already in the unit price, so the
    // intermediate values need a wider type.
    QTest::newRow("beyond 32 bits") << qint64(2000000000) << 10000 << "2" << qint64(4000000000) << qint64(8000000000);
}

void QuoteEngineTest::unitPriceAndAmountRounding() {
    QFETCH(qint64, baseFen);
    QFETCH(int, markupBps);
    QFETCH(QString, quantity);
    QFETCH(qint64, unitPriceFen);
    QFETCH(qint64, amountFen);
    // A custom item lets each row set its base price and quantity directly, without editing the
    // catalog.
    Json item = {{"id", "item"},
                 {"name", "测试"},
                 {"unit", "项"},
                 {"quantity", quantity.toStdString()},
                 {"unitPriceFen", baseFen}};
    const auto input = minimalOn(
        Json::object({{"manualPricing", true}, {"markupBps", markupBps}, {"customItems", Json::array({item})}}));
    const auto result = quote(basicCatalog(), input, true);
    // The key is the prefix "custom:" followed by the item's id.
    const auto *line = lineOf(result, "custom:item");
    QCOMPARE(line->at("unitPriceFen").get<qint64>(), unitPriceFen);
    QCOMPARE(line->at("amountFen").get<qint64>(), amountFen);
}

void QuoteEngineTest::taxAverageAndLimits() {
    // A 1000 × 750 mm module on a 1 × 2 grid: 1.5 ㎡. Everything else is the
    // customer's, the module is overridden to 0 and one custom line costs
    // 100 fen.
    const auto document = qf::edited(basicCatalog(), Json::parse(R"([
        {"path": "/calculation/variants/[sku=MOD-P2-320]/spec/widthMm", "value": "1000"},
        {"path": "/calculation/variants/[sku=MOD-P2-320]/spec/heightMm", "value": "750"},
        {"path": "/calculation/rules/defaultSkus/structure"},
        {"path": "/calculation/rules/defaultSkus/distribution"},
        {"path": "/calculation/rules/accessories", "value": []}])"));
    // The override of the module is 0, so the fee is the whole subtotal and the figures can be
    // followed by hand.
    const Json base = Json::parse(R"({
        "manualPricing": true, "layout": {"mode": "locked_grid", "cols": 1, "rows": 2}, "spareBps": 0,
        "equipmentChoices": {"power": "own", "receiver": "own", "processor": "own"},
        "overrides": {"module": 0}, "taxBps": 1300,
        "customItems": [{"id": "fee", "name": "费用", "unit": "项", "quantity": "1", "unitPriceFen": 100}]})");
    auto result = quote(document, base, true);
    // Confirms that nothing else is charged before the sums are compared.
    QCOMPARE(lineKeys(result), QStringList({"module", "custom:fee"}));
    QCOMPARE(result.at("summary").at("subtotalFen").get<int>(), 100);
    QCOMPARE(result.at("summary").at("taxFen").get<int>(), 13);
    QCOMPARE(result.at("summary").at("totalFen").get<int>(), 113);
    // The total of 113 fen with tax, divided by 1.5 square metres.
    QCOMPARE(result.at("summary").at("averageFenPerM2").get<int>(), 75);  // 75.33…

    // The subtotal may reach 799,999,999,999,999 fen, not one more.
    auto limit = base;
    // 7999.99999999999 × 100,000,000,000 is exactly 799,999,999,999,999, so the limit is reached
    // without any rounding.
    limit["customItems"][0]["quantity"] = "7999.99999999999";
    limit["customItems"][0]["unitPriceFen"] = 100000000000;
    limit["taxBps"] = 0;
    result = quote(document, limit, true);
    QCOMPARE(result.at("summary").at("subtotalFen").get<std::int64_t>(), std::int64_t(799999999999999));
    // 799,999,999,999,999 / 1.5 ends in .67 and goes up. A double may not hold numbers of this
    // size with their fraction, so the division works on integers.
    QCOMPARE(result.at("summary").at("averageFenPerM2").get<std::int64_t>(), std::int64_t(533333333333333));
    // One fen for each of the two modules takes the subtotal over the limit.
    limit["overrides"]["module"] = 1;
    QCOMPARE(outcome(document, limit, true), std::string("AMOUNT_LIMIT_EXCEEDED"));

    // 999,999,999,999,999 × 100,000,000,000 fen: about 2^96, never wrapped.
    auto huge = base;
    huge["customItems"][0]["quantity"] = "999999999999999";
    huge["customItems"][0]["unitPriceFen"] = 100000000000;
    // The true product is compared with the limit. Wrapped to 64 bits, it could land on a small
    // amount and pass.
    QCOMPARE(outcome(document, huge, true), std::string("AMOUNT_LIMIT_EXCEEDED"));
    // Marked up and with 18 decimals, the product passes 128 bits before the
    // division by 10^18; still exact.
    huge["customItems"][0]["quantity"] = "999999999999999.999999999999999999";
    // Doubles the unit price to 2 × 10^11. With the quantity as 10^33 units of the last decimal,
    // the product is about 2 × 10^44, while 2^128 is about 3.4 × 10^38.
    huge["markupBps"] = 10000;
    QCOMPARE(outcome(document, huge, true), std::string("AMOUNT_LIMIT_EXCEEDED"));
}

void QuoteEngineTest::customItemRules() {
    // Passes as it stands, which the first check confirms, so a code returned further down is due
    // to the one member that was patched.
    const Json valid = {{"id", "a"}, {"name", "安装"}, {"unit", "项"}, {"quantity", "1"}, {"unitPriceFen", 1}};
    auto withItems = [](const Json &items) {
        return minimalOn(Json::object({{"manualPricing", true}, {"customItems", items}}));
    };
    // Merges the patch into the valid item and quotes it alone, with manual pricing on, because
    // custom items are refused while prices are hidden.
    auto codeFor = [&](const Json &patch) {
        return outcome(basicCatalog(), withItems(Json::array({qf::merged(valid, patch)})), true);
    };
    QCOMPARE(codeFor(Json::object()), std::string());
    QCOMPARE(codeFor({{"id", "with space"}}), std::string("INVALID_CUSTOM_ITEM"));
    // An id of 41 characters is refused; it would become part of the line key.
    QCOMPARE(codeFor({{"id", std::string(41, 'x')}}), std::string("INVALID_CUSTOM_ITEM"));
    QCOMPARE(codeFor({{"name", " \xe3\x80\x80 "}}), std::string("INVALID_CUSTOM_ITEM"));  // white space only
    // 120 is the longest name that passes. The check after it adds one leading space and fails, so
    // the length is taken before the white space is removed.
    QCOMPARE(codeFor({{"name", std::string(120, 'n')}}), std::string());
    QCOMPARE(codeFor({{"name", " " + std::string(120, 'n')}}),
             std::string("INVALID_CUSTOM_ITEM"));  // 121 before trimming
    // Each of the 31 emoji counts as two units, 62 in all, and 58 letters bring the name to 120.
    // Counting characters would give 89, and counting bytes 182.
    std::string emoji;
    for (int i = 0; i < 31; ++i)
        emoji += "\xf0\x9f\x98\x80";
    QCOMPARE(codeFor({{"name", std::string(58, 'n') + emoji}}), std::string());  // 120 UTF-16 units
    // One letter more makes 121 units and is refused.
    QCOMPARE(codeFor({{"name", std::string(59, 'n') + emoji}}), std::string("INVALID_CUSTOM_ITEM"));
    // Units come from a fixed set, to which the other units used in these items belong.
    QCOMPARE(codeFor({{"unit", "箱"}}), std::string("INVALID_CUSTOM_ITEM"));
    QCOMPARE(codeFor({{"notes", std::string(241, 'n')}}), std::string("INVALID_CUSTOM_ITEM"));
    QCOMPARE(codeFor({{"notes", 5}}), std::string("INVALID_CUSTOM_ITEM"));
    // A quantity that cannot be read has its own code, and so has a JSON number in its place; the
    // other faults of an item share INVALID_CUSTOM_ITEM.
    QCOMPARE(codeFor({{"quantity", "1.5e2"}}), std::string("INVALID_QUANTITY"));
    QCOMPARE(codeFor({{"quantity", 2}}), std::string("INVALID_QUANTITY"));
    // One fen above the largest unit price, the same limit as for an override.
    QCOMPARE(codeFor({{"unitPriceFen", 100000000001}}), std::string("INVALID_CUSTOM_ITEM"));
    QCOMPARE(codeFor({{"unitPriceFen", -1}}), std::string("INVALID_CUSTOM_ITEM"));
    QCOMPARE(codeFor({{"unitPriceFen", 1.0}}), std::string("INVALID_CUSTOM_ITEM"));
    // The area mode ignores the item's own quantity.
    QCOMPARE(codeFor({{"quantityMode", "screen_area"}, {"quantity", "0"}}), std::string());

    Json items = Json::array();
    // The ids must differ, because a repeated id would be refused on its own account and hide the
    // limit on the number of items.
    for (int i = 0; i < 24; ++i)
        items.push_back(qf::merged(valid, {{"id", "i" + std::to_string(i)}}));
    // 24 items pass and the 25th is refused.
    QCOMPARE(outcome(basicCatalog(), withItems(items), true), std::string());
    items.push_back(qf::merged(valid, {{"id", "i24"}}));
    QCOMPARE(outcome(basicCatalog(), withItems(items), true), std::string("INVALID_CUSTOM_ITEM"));
    // An empty object is not taken for an empty list: the type is checked even when there is
    // nothing inside.
    QCOMPARE(outcome(basicCatalog(), withItems(Json::object()), true), std::string("INVALID_CUSTOM_ITEM"));
    // Empty lists are fine while prices are hidden.
    QCOMPARE(outcome(basicCatalog(), minimalOn(Json::parse(R"({"customItems": [], "overrides": {}})")), false),
             std::string());
}

void QuoteEngineTest::nullOverridesCountAsAbsent_data() {
    // The code column is empty where the quote must be computed.
    QTest::addColumn<QByteArray>("overrides");
    QTest::addColumn<bool>("account");
    QTest::addColumn<QString>("code");
    // A null value is no override at all: the line keeps its own price, an
    // unknown key with null names nothing, and hidden prices see no override.
    QTest::newRow("null on a line, visible") << QByteArray(R"({"module": null})") << true << QString();
    QTest::newRow("null on no line, visible") << QByteArray(R"({"accessory:ribbon": null})") << true << QString();
    QTest::newRow("null only, hidden") << QByteArray(R"({"module": null})") << false << QString();
    // The null is skipped, but the real override beside it still offends, so the hidden-price rule
    // has to look at the values and not at the number of keys.
    QTest::newRow("null beside a real one, hidden")
        << QByteArray(R"({"module": null, "spares": 1})") << false << "PRICE_FORBIDDEN";
    // Of the two keys, only the one with a value is held against the lines of the quote.
    QTest::newRow("null beside an unknown key")
        << QByteArray(R"({"module": null, "accessory:ribbon": 1})") << true << "INVALID_OVERRIDE";
}

void QuoteEngineTest::nullOverridesCountAsAbsent() {
    QFETCH(QByteArray, overrides);
    QFETCH(bool, account);
    QFETCH(QString, code);
    // Set after the merge patch, which would drop the null members.
    auto input = minimalOn({{"manualPricing", true}});
    input["overrides"] = parse(overrides);
    QCOMPARE(QString::fromStdString(outcome(basicCatalog(), input, account)), code);
    // Rows that expect a rejection, or hidden prices, have no line price left to check.
    if (!code.isEmpty() || !account) return;
    // The module line is priced from the catalog: 12000 fen, 30 modules.
    const auto result = quote(basicCatalog(), input, true);
    // The null must not be read as a price of 0, which would make the amount 0 as well.
    QCOMPARE(lineOf(result, "module")->at("unitPriceFen").get<int>(), 12000);
    QCOMPARE(lineOf(result, "module")->at("amountFen").get<int>(), 360000);
}

// ---- Contract ----------------------------------------------------------------------

void QuoteEngineTest::argumentsUnchangedAndResultFresh() {
    // Takes copies, so that a change made by the engine would show in the dumps below and could
    // not spread to the fixtures shared by the other tests.
    const Json document = basicCatalog();
    const Json input = completeInput();
    const auto documentText = document.dump();
    const auto inputText = input.dump();
    auto result = calculateLocalQuote(document, input, true);
    // The dump keeps the order of the members, so even a reordering inside an argument would be
    // noticed.
    QCOMPARE(document.dump(), documentText);
    QCOMPARE(input.dump(), inputText);
    // The result shares nothing with the arguments: changing it leaves the
    // next result as it was.
    const auto first = result.dump();
    result["versions"]["channel"] = "changed";
    result["items"].clear();
    // A second run after the changes has to match the first text. State kept between calls, or a
    // result that refers to the engine's own data, would show up here.
    QCOMPARE(calculateLocalQuote(document, input, true).dump(), first);
}

void QuoteEngineTest::parallelRunsAreIdentical() {
    const Json document = basicCatalog();
    const Json input = completeInput();
    // The reference is worked out on this thread before the parallel runs begin.
    const auto expected = calculateLocalQuote(document, input, true).dump();
    QList<int> runs(100);
    std::iota(runs.begin(), runs.end(), 0);
    // The lambda may capture by reference because the call blocks until the last run is done. The
    // numbers from 0 to 99 only set how many runs there are; the thread pool runs them against the
    // same two documents.
    const QList<std::string> texts = QtConcurrent::blockingMapped(runs, [&](int) {
        return calculateLocalQuote(document, input, true).dump();
    });
    QCOMPARE(texts.size(), 100);
    // Whole texts are compared, so an order that depended on timing or on addresses would fail as
    // much as a wrong amount.
    for (const auto &value : texts)
        QCOMPARE(value, expected);
}

void QuoteEngineTest::previewReturnsHashOnlyWhenPriced() {
    // The coroutine finishes through the event loop, so its outcome is kept in a handle with a
    // flag, an error and a value. The value may be read once the flag is set and the error is
    // empty.
    auto priced = testing::start(previewLocalQuote(basicCatalog(), completeInput(), true));
    // Keeps the event loop running while it waits, up to 5 seconds; a plain blocking wait would
    // keep the coroutine from resuming here.
    QTRY_VERIFY_WITH_TIMEOUT(priced->done, 5000);
    QVERIFY(!priced->error);
    QCOMPARE(text(priced->value->result.at("status")), QStringLiteral("priced"));
    QVERIFY(priced->value->hash.has_value());
    // The hash has to equal that of a direct calculation with the same arguments, so it covers the
    // whole result and going through the worker adds nothing to it.
    QCOMPARE(*priced->value->hash, quoteCalculationHash(calculateLocalQuote(basicCatalog(), completeInput(), true)));

    // Public pricing: no hash even for a priced result.
    auto publicQuote = testing::start(previewLocalQuote(estimateCatalog(), minimalInput(), false));
    QTRY_VERIFY_WITH_TIMEOUT(publicQuote->done, 5000);
    QVERIFY(!publicQuote->error);
    QCOMPARE(text(publicQuote->value->result.at("status")), QStringLiteral("priced"));
    // The status above is "priced", so the hash is withheld because of the last argument and not
    // because a price is unknown.
    QVERIFY(!publicQuote->value->hash);

    // Account pricing but needs review: no hash.
    auto review = testing::start(
        previewLocalQuote(basicCatalog(),
                          minimalOn(Json::parse(R"({"manualPricing": true, "layout": {"borderMm": null}})")), true));
    QTRY_VERIFY_WITH_TIMEOUT(review->done, 5000);
    QVERIFY(!review->error);
    QCOMPARE(text(review->value->result.at("status")), QStringLiteral("needs_review"));
    // Here the last argument is true, so the status is what withholds the hash. Both conditions
    // must hold for a hash.
    QVERIFY(!review->value->hash);
}

void QuoteEngineTest::previewRethrowsRejection() {
    // The tax rate is refused even with hidden prices, where no tax would be worked out.
    auto rejected = testing::start(previewLocalQuote(basicCatalog(), minimalOn({{"taxBps", 9999}}), false));
    QTRY_VERIFY_WITH_TIMEOUT(rejected->done, 5000);
    QVERIFY(rejected->error);
    try {
        // An exception cannot cross to another thread by itself; it travels as a pointer and is
        // thrown again here, which shows that the type and the code arrive intact.
        std::rethrow_exception(rejected->error);
    } catch (const QuoteCalculationError &error) {
        QCOMPARE(error.code(), std::string("INVALID_TAX"));
    } catch (...) {
        // Catches the case where the rejection arrives as a more general exception and its code is
        // lost.
        QFAIL("not a QuoteCalculationError");
    }

    // Without the list of variants the catalog has the wrong shape, so the second exception type
    // takes the same route as the first.
    const auto broken = qf::edited(basicCatalog(), Json::parse(R"([{"path": "/calculation/variants"}])"));
    auto malformed = testing::start(previewLocalQuote(broken, minimalInput(), false));
    QTRY_VERIFY_WITH_TIMEOUT(malformed->done, 5000);
    QVERIFY(malformed->error);
    QVERIFY_THROWS_EXCEPTION(QuoteDataError, std::rethrow_exception(malformed->error));
}

// The moc output included at the end is needed because the Q_OBJECT class is defined in a source
// file and not in a header; it must come after the class.
REGISTER_TEST(QuoteEngineTest)
TEST_MAIN(QCoreApplication)
#include "test_quote_engine.moc"
