// The quotation form's exact decimal readers: sizes, money and percentages,
// validity. Each row is a text a user can type and what the form makes of it.
#include "app/quote/screen/quote_input_text.h"

#include "support/test_registry.h"

#include <QTest>

using namespace quote_input;

namespace {

// The value, or the message of the refusal.
template <typename F>
QString outcome(F read) {
    // Only a QuoteInputError becomes text; an exception of another type escapes and fails the
    // test.
    try {
        // The reader's return type selects the QString::number overload, so qint64 and int readers
        // share this helper.
        return QString::number(read());
    } catch (const QuoteInputError &error) {
        return error.message();
    }
}

}  // namespace

// Qt Test runs a slot once for each row that its _data twin adds, and a failure names the row.
// Since Q_OBJECT sits in a .cpp, the .moc include must stay below the class.
class TestQuoteInput : public QObject {
    Q_OBJECT
private slots:
    // Two refusals are kept apart: malformed text gets the "invalid" message, while a well-formed
    // number that is zero or too large gets the range message.
    void sizesInMillimetres_data() {
        QTest::addColumn<QString>("metres");
        QTest::addColumn<QString>("expected");
        const QString invalid = QStringLiteral("请输入有效的屏体尺寸。");
        const QString range = QStringLiteral("屏体尺寸超出范围。");
        QTest::newRow("3.2") << "3.2" << "3200";
        // Metres times 1000 with trailing zeros dropped: 1.6005 becomes 1600.5, and 3.2 becomes
        // 3200 with no point.
        QTest::newRow("1.6005") << "1.6005" << "1600.5";
        // U+3000 is the ideographic space that Chinese input methods type; it is trimmed like an
        // ASCII blank.
        QTest::newRow("blanks around") << " 3.2\u3000" << "3200";
        QTest::newRow("largest") << "9999.999999999" << "9999999.999999";
        QTest::newRow("nine decimals") << "0.000000001" << "0.000001";
        QTest::newRow("10000") << "10000" << range;
        QTest::newRow("0") << "0" << range;
        QTest::newRow("0.0") << "0.0" << range;
        QTest::newRow("3.") << "3." << invalid;
        QTest::newRow(".5") << ".5" << invalid;
        // Decimals are counted as typed, so the tenth one is refused even though it is a zero and
        // would not change the value.
        QTest::newRow("ten decimals") << "3.1234567890" << invalid;
        // Too many whole digits count as malformed, not as out of range, unlike the five digits of
        // 10000 above.
        QTest::newRow("eight whole digits") << "12345678" << invalid;
        QTest::newRow("two points") << "1.2.3" << invalid;
        QTest::newRow("sign") << "+3" << invalid;
        QTest::newRow("negative") << "-3" << invalid;
        QTest::newRow("comma") << "3,2" << invalid;
        // QChar::isDigit accepts this character, so a reader relying on it would let the row
        // through.
        QTest::newRow("full-width digits") << "３" << invalid;
        QTest::newRow("exponent") << "3e2" << invalid;
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow("many digits") << QString(400, u'9') << invalid;
    }
    void sizesInMillimetres() {
        QFETCH(QString, metres);
        QFETCH(QString, expected);
        QString actual;
        try {
            actual = mm(metres);
        } catch (const QuoteInputError &error) {
            actual = error.message();
        }
        QCOMPARE(actual, expected);
    }

    void moduleSizesUseSixDecimals() {
        QCOMPARE(scaledDimension(QStringLiteral("320"), 6), 320'000'000);
        // A seventh decimal is refused, not rounded away to 0.
        QCOMPARE(outcome([] { return scaledDimension(QStringLiteral("0.0000001"), 6); }),
                 QStringLiteral("请输入有效的屏体尺寸。"));
    }

    void hundredths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("max");  // -1: no maximum
        QTest::addColumn<QString>("expected");
        const QString tax = QStringLiteral("税率");
        const QString price = QStringLiteral("单价");
        QTest::newRow("7 with blanks") << " 7 " << tax << qint64(-1) << "700";
        QTest::newRow("12.5") << "12.5" << tax << qint64(-1) << "1250";
        // The zero after the point has to keep its place: 12 * 100 + 5 = 1205, whereas 12.5 is
        // padded to 12 * 100 + 50 = 1250.
        QTest::newRow("12.05") << "12.05" << tax << qint64(-1) << "1205";
        QTest::newRow("leading zeros") << "0007.5" << tax << qint64(-1) << "750";
        QTest::newRow("12.345") << "12.345" << tax << qint64(-1) << "税率格式无效。";
        QTest::newRow("empty") << "" << tax << qint64(-1) << "税率格式无效。";
        QTest::newRow("point only") << "." << tax << qint64(-1) << "税率格式无效。";
        QTest::newRow("12.") << "12." << tax << qint64(-1) << "税率格式无效。";
        QTest::newRow("sign") << "-1" << tax << qint64(-1) << "税率格式无效。";
        QTest::newRow("grouping") << "1,000" << price << qint64(-1) << "单价格式无效。";
        QTest::newRow("letters") << "abc" << price << qint64(-1) << "单价格式无效。";
        // Without a maximum the built-in bound still lets a whole part of 1000000000 carry a
        // fraction; the next whole number is refused.
        QTest::newRow("1000000000.99") << "1000000000.99" << price << qint64(-1) << "100000000099";
        QTest::newRow("1000000001") << "1000000001" << price << qint64(-1) << "单价超出范围。";
        // Forty digits overflow qint64, yet the answer is the range message, not the format one
        // that overlong sizes get.
        QTest::newRow("overlong digits") << QString(40, u'9') << price << qint64(-1) << "单价超出范围。";
        // The maximum is in hundredths and inclusive: 25.01 reads as 2501 and fails against 2500,
        // while 25 reads as exactly 2500 and passes.
        QTest::newRow("25.01 over 2500") << "25.01" << tax << qint64(2500) << "税率超出范围。";
        QTest::newRow("25 at 2500") << "25" << tax << qint64(2500) << "2500";
    }
    void hundredths() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(qint64, max);
        QFETCH(QString, expected);
        // Any negative maximum in the table turns into an empty optional; 0 would remain a real
        // limit.
        const std::optional<qint64> limit = max < 0 ? std::nullopt : std::optional<qint64>(max);
        QCOMPARE(outcome([&] { return fixed(text, label, limit); }), expected);
    }

    void pricesStopAtTheirMaximum() {
        QCOMPARE(priceFen(QStringLiteral("1000000000")), 100'000'000'000);
        // One hundredth above the maximum is refused here, although fixed() without a limit
        // accepts 1000000000.99.
        QCOMPARE(outcome([] { return priceFen(QStringLiteral("1000000000.01")); }), QStringLiteral("单价超出范围。"));
    }

    // Malformed and out-of-range texts share one message, which names the allowed days; both ends,
    // 1 and 365, are accepted.
    void validity_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString refused = QStringLiteral("报价有效期须为 1–365 天。");
        QTest::newRow("1") << "1" << "1";
        QTest::newRow("365") << " 365 " << "365";
        QTest::newRow("leading zeros") << "007" << "7";
        QTest::newRow("0") << "0" << refused;
        QTest::newRow("366") << "366" << refused;
        QTest::newRow("decimal") << "3.5" << refused;
        QTest::newRow("negative") << "-3" << refused;
        // Thirty nines do not fit an int, so this must end in the refusal and not in a wrapped
        // number.
        QTest::newRow("overlong") << QString(30, u'9') << refused;
    }
    void validity() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return validityDays(text); }), expected);
    }

    void validityOptionsList365Days() {
        const auto &options = validityOptions();
        QCOMPARE(options.size(), 365);
        QCOMPARE(options.first().first, QStringLiteral("1 天"));
        // The extra parentheses keep the comma in the pair's template arguments from splitting the
        // QCOMPARE macro's arguments.
        QCOMPARE(options.last(), (std::pair<QString, int>(QStringLiteral("365 天"), 365)));
    }
};

REGISTER_TEST(TestQuoteInput)
TEST_MAIN(QCoreApplication)
#include "test_quote_input.moc"
