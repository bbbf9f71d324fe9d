// The form as the engine's input: the exact readers of sizes, money and
// percentages, the input map's keys, and the preview (account pricing, its
// guards and the error toasts).
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

#include "app/quote/screen/quote_input_text.h"

using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// The message of the reader's failure, or the value as text.
template <typename Read>
QString outcome(Read read) {
    try {
        // The reader must return something that converts to QString, which is why callers of
        // numeric readers wrap them in QString::number. One expected column can then hold either a
        // value or a message.
        return read();
    } catch (const QuoteFormatError &e) {
        // Just QuoteFormatError becomes text. Another exception type leaves this helper and fails
        // the test instead of passing for a refusal.
        return e.message();
    }
}

}  // namespace

// Tests of the text readers call them directly. The others get a state from ready(), change its
// fields, then either inspect input() or start generateQuote() and wait with idle() before looking
// at the result and the notices.
class QuoteInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // The reference belongs to the current harness, so it must not outlive the test function that
    // took it.
    QuoteScreenState &state() { return *m_h->state; }

    // A state with the fake's catalog installed, signed in or not.
    QuoteScreenState &ready(bool signedIn) {
        // The account is added even for a signed-out state, and it has to exist before signIn() is
        // tried.
        m_h->addUser();
        // QVERIFY cannot be used here, because it returns without a value and this function
        // returns a reference. qFatal stops the run instead.
        if (signedIn && !m_h->signIn()) qFatal("the fake's sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.installCatalog(m_h->catalog.answerFor(signedIn));
        // With the structure chosen the layout carries its border, and the
        // fixture's quote is fully priced.
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        // Choosing an item may leave the state busy. Waiting here lets a test read a later busy
        // flag as the effect of its own action.
        if (!QTest::qWaitFor([&s] { return !s.busy; }, 5000)) qFatal("the structure was not chosen");
        return s;
    }
    // Returns true at once if nothing is running and false after ten seconds, so callers wrap it
    // in QVERIFY. Where the run itself matters, they check busy first.
    bool idle() {
        return QTest::qWaitFor([this] { return !state().busy; }, 10000);
    }

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so edits
    // made to the form in one row never reach the next.
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() { m_h.reset(); }

    void sizesInMillimetres_data() {
        QTest::addColumn<QString>("metres");
        QTest::addColumn<QString>("expected");
        const QString invalid = QStringLiteral("请输入有效的屏体尺寸。");
        const QString range = QStringLiteral("屏体尺寸超出范围。");
        // Metres become millimetres as decimal text, the point moving three places: 1.6005 gives
        // 1600.5. No floating-point rounding can creep in, even at nine decimals.
        QTest::newRow("3.2") << QStringLiteral("3.2") << QStringLiteral("3200");
        QTest::newRow("1.6005") << QStringLiteral("1.6005") << QStringLiteral("1600.5");
        QTest::newRow("padded") << QStringLiteral(" 2 ") << QStringLiteral("2000");
        QTest::newRow("largest") << QStringLiteral("9999.999999999") << QStringLiteral("9999999.999999");
        QTest::newRow("nanometre") << QStringLiteral("0.000000001") << QStringLiteral("0.000001");
        QTest::newRow("10000") << QStringLiteral("10000") << range;
        QTest::newRow("0") << QStringLiteral("0") << range;
        QTest::newRow("0.0") << QStringLiteral("0.0") << range;
        QTest::newRow("3.") << QStringLiteral("3.") << invalid;
        QTest::newRow(".5") << QStringLiteral(".5") << invalid;
        // The trailing zero counts as a tenth decimal. The number equals 3.123456789 and is within
        // range, yet it is refused for its format.
        QTest::newRow("ten decimals") << QStringLiteral("3.1234567890") << invalid;
        // Too many integer digits is a format error, while 10000 is well formed and merely out of
        // range. The two messages must stay distinct.
        QTest::newRow("eight integer digits") << QStringLiteral("12345678") << invalid;
        QTest::newRow("two points") << QStringLiteral("1.2.3") << invalid;
        QTest::newRow("sign") << QStringLiteral("-3") << invalid;
        // Unicode classes this character as a digit, so a reader built on a general digit test
        // would accept it. ASCII digits alone are allowed.
        QTest::newRow("full-width digit") << QStringLiteral("３") << invalid;
        QTest::newRow("empty") << QString() << invalid;
    }
    void sizesInMillimetres() {
        QFETCH(QString, metres);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] { return quote::millimetres(metres); }), expected);
    }

    void hundredths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("max");  // -1: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("7 with blanks") << QStringLiteral(" 7 ") << qint64(-1) << QStringLiteral("700");
        QTest::newRow("12.5") << QStringLiteral("12.5") << qint64(-1) << QStringLiteral("1250");
        QTest::newRow("12.345") << QStringLiteral("12.345") << qint64(-1) << QStringLiteral("税率格式无效。");
        QTest::newRow("1000000000.99") << QStringLiteral("1000000000.99") << qint64(-1)
                                       << QStringLiteral("100000000099");
        // Even without a caller's limit there is a ceiling: 1000000000.99 passes and 1000000001
        // does not.
        QTest::newRow("1000000001") << QStringLiteral("1000000001") << qint64(-1) << QStringLiteral("税率超出范围。");
        // This exceeds what qint64 can hold, so the reader has to report the range rather than let
        // the number wrap.
        QTest::newRow("twenty digits") << QStringLiteral("99999999999999999999") << qint64(-1)
                                       << QStringLiteral("税率超出范围。");
        // The limit is given in hundredths and is inclusive: 25.01 becomes 2501 and fails against
        // 2500, while 25 becomes exactly 2500 and passes.
        QTest::newRow("25.01 over 2500") << QStringLiteral("25.01") << qint64(2500) << QStringLiteral("税率超出范围。");
        QTest::newRow("25 at 2500") << QStringLiteral("25") << qint64(2500) << QStringLiteral("2500");
        QTest::newRow("empty") << QString() << qint64(2500) << QStringLiteral("税率格式无效。");
        QTest::newRow("grouping") << QStringLiteral("1,000") << qint64(-1) << QStringLiteral("税率格式无效。");
        QTest::newRow("sign") << QStringLiteral("+5") << qint64(-1) << QStringLiteral("税率格式无效。");
    }
    void hundredths() {
        QFETCH(QString, text);
        QFETCH(qint64, max);
        QFETCH(QString, expected);
        const std::optional<qint64> limit = max < 0 ? std::nullopt : std::optional<qint64>(max);
        QCOMPARE(outcome([&] { return QString::number(quote::fixedHundredths(text, QStringLiteral("税率"), limit)); }),
                 expected);
    }

    void pricesAndDays() {
        QCOMPARE(quote::priceFen(QStringLiteral("1000000000.00")), qint64(100000000000));
        QCOMPARE(outcome([] { return QString::number(quote::priceFen(QStringLiteral("1.234"))); }),
                 QStringLiteral("单价格式无效。"));
        QCOMPARE(quote::validityDays(QStringLiteral(" 365 ")), 365);
        // 0 and 366 lie just outside the range. 0365 has a permitted value but is refused for its
        // leading zero, and all five share one message.
        for (const char *bad : {"0", "366", "1.5", "", "0365"})
            QCOMPARE(outcome([bad] { return QString::number(quote::validityDays(QString::fromLatin1(bad))); }),
                     QStringLiteral("报价有效期须为 1–365 天。"));
        QCOMPARE(QuoteScreenState::validityOptions().size(), 365);
        QCOMPARE(QuoteScreenState::validityOptions().last().label, QStringLiteral("365 天"));
    }

    void theInputFollowsTheForm() {
        // Signed out is enough here, since input() builds custom lines without asking for an
        // account. That refusal appears when generateQuote() is called, as inputFailures shows.
        QuoteScreenState &s = ready(false);
        Json in = s.input();
        std::vector<std::string> keys;
        for (const auto &item : in.items())
            keys.push_back(item.key());
        const std::vector<std::string> order = {"catalogVersion",
                                                "moduleSku",
                                                "layout",
                                                "loadTier",
                                                "controlMode",
                                                "taxBps",
                                                "equipmentChoices",
                                                "equipmentSkus",
                                                "accessories",
                                                "customItems",
                                                "optionalServicesEnabled",
                                                "optionalServiceIds",
                                                "overrides"};
        // ordered_json keeps insertion order, so this pins the order of the keys as well as their
        // names. markupBps and validityDays are absent until their fields are filled in below.
        QVERIFY(keys == order);
        QCOMPARE_JSON(in["layout"], (Json{{"mode", "target_size"},
                                          {"widthMm", "3200"},
                                          {"heightMm", "1600"},
                                          {"borderMm", "50"},
                                          {"direction", "horizontal"}}));
        QCOMPARE_JSON(in["taxBps"], Json(1300));
        QCOMPARE(in["optionalServiceIds"].size(), size_t(7));
        QVERIFY(in["customItems"].empty());  // selected services with blank fields send no line

        // With both brands cleared, power, processor and receiver come out as "own", even though
        // the receiver's stored choice says "specific". The structure keeps its choice.
        s.controlBrandId = QString();
        s.powerBrandId = QString();
        s.equipmentChoices.insert(QStringLiteral("receiver"), QStringLiteral("specific"));
        s.markupText = QStringLiteral("15");
        s.validityText = QStringLiteral("20");
        // The service line needs just a price, as its quantity mode is the screen area. Shipping
        // also gets a quantity, and its price of 300 becomes 30000 fen.
        s.serviceFields[QStringLiteral("service")].unitPrice = QStringLiteral("12.5");
        s.serviceFields[QStringLiteral("shipping")].quantity = QStringLiteral("2");
        s.serviceFields[QStringLiteral("shipping")].unitPrice = QStringLiteral("300");
        s.customItems = Json::array({{{"id", "c1"},
                                      {"name", "安装"},
                                      {"unit", "项"},
                                      {"quantityMode", "fixed"},
                                      {"quantity", "1"},
                                      {"unitPriceFen", 100}}});
        // Overrides of custom lines are keyed by "custom:" and the line's id. c1 is not selected
        // yet, so input() leaves out both the line and this price.
        s.overrides.insert(QStringLiteral("custom:c1"), 5);
        s.overrides.insert(QStringLiteral("module"), 7);
        in = s.input();
        QCOMPARE_JSON(in["equipmentChoices"],
                      (Json{{"power", "own"}, {"processor", "own"}, {"receiver", "own"}, {"structure", "specific"}}));
        QCOMPARE_JSON(in["markupBps"], Json(1500));
        QCOMPARE_JSON(in["validityDays"], Json(20));
        QCOMPARE(in["customItems"].size(), size_t(2));
        QCOMPARE_JSON(in["customItems"][0]["quantityMode"], Json("screen_area"));
        QCOMPARE_JSON(in["customItems"][0]["notes"], Json("安装调试、使用培训、售后服务"));
        QCOMPARE_JSON(in["customItems"][1]["quantity"], Json("2"));
        QCOMPARE_JSON(in["customItems"][1]["unitPriceFen"], Json(30000));
        QCOMPARE_JSON(in["overrides"], (Json{{"module", 7}}));  // the deselected custom line's price stays home
        // Selecting the line brings its price back without entering it again: input() filters the
        // overrides but does not remove them from the state.
        s.selectedOptionalIds.insert(QStringLiteral("c1"));
        in = s.input();
        QCOMPARE(in["customItems"].size(), size_t(3));
        QCOMPARE_JSON(in["overrides"], (Json{{"custom:c1", 5}, {"module", 7}}));

        s.optionalServicesEnabled = false;
        s.serviceFields[QStringLiteral("shipping")].unitPrice = QStringLiteral("abc");  // not checked when off
        in = s.input();
        // c1 is still selected, yet it is not sent either: the switch overrules the individual
        // selections.
        QVERIFY(in["customItems"].empty() && in["optionalServiceIds"].empty());
    }

    // The field column names the branch in inputFailures() that applies the value. A name without
    // a branch would leave the form valid, and the row would fail for want of a notice.
    void inputFailures_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("no module") << QStringLiteral("module") << QString() << QStringLiteral("请选择模组规格。");
        QTest::newRow("bad width") << QStringLiteral("width") << QStringLiteral("3,2")
                                   << QStringLiteral("请输入有效的屏体尺寸。");
        QTest::newRow("too high") << QStringLiteral("height") << QStringLiteral("10000")
                                  << QStringLiteral("屏体尺寸超出范围。");
        QTest::newRow("empty tax") << QStringLiteral("tax") << QString() << QStringLiteral("税率格式无效。");
        QTest::newRow("tax over 25%") << QStringLiteral("tax") << QStringLiteral("25.5")
                                      << QStringLiteral("税率超出范围。");
        QTest::newRow("markup over 100%")
            << QStringLiteral("markup") << QStringLiteral("100.01") << QStringLiteral("加价率超出范围。");
        QTest::newRow("validity") << QStringLiteral("validity") << QStringLiteral("400")
                                  << QStringLiteral("报价有效期须为 1–365 天。");
        // Notes alone make the line count as filled in, so a price is demanded. A line with all
        // its fields blank is simply left out.
        QTest::newRow("service without price") << QStringLiteral("serviceNotes") << QStringLiteral("备注")
                                               << QStringLiteral("请填写控制电脑单价，或清空该行。");
        QTest::newRow("service quantity zero")
            << QStringLiteral("serviceQuantity") << QStringLiteral("0") << QStringLiteral("控制电脑数量须大于零。");
        QTest::newRow("custom line signed out")
            << QStringLiteral("servicePrice") << QStringLiteral("100") << QStringLiteral("请登录后使用手填配套费用。");
        QTest::newRow("engine refusal") << QStringLiteral("drawing") << QStringLiteral("diagonal")
                                        << QStringLiteral("尺寸格式无效，请输入正数毫米值。");
    }
    void inputFailures() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QuoteScreenState &s = ready(false);
        ServiceFields &computer = s.serviceFields[QStringLiteral("computer")];
        if (field == QStringLiteral("module")) s.moduleSku.reset();
        if (field == QStringLiteral("width")) s.widthText = value;
        if (field == QStringLiteral("height")) s.heightText = value;
        if (field == QStringLiteral("tax")) s.taxText = value;
        if (field == QStringLiteral("markup")) s.markupText = value;
        if (field == QStringLiteral("validity")) s.validityText = value;
        if (field == QStringLiteral("serviceNotes")) computer.notes = value;
        if (field == QStringLiteral("serviceQuantity")) {
            // The price is valid, so the zero quantity is the one fault that can be reported.
            computer.quantity = value;
            computer.unitPrice = QStringLiteral("10");
        }
        if (field == QStringLiteral("servicePrice")) {
            computer.quantity = QStringLiteral("1");
            computer.unitPrice = value;
        }
        if (field == QStringLiteral("drawing"))
            s.drawing = Json{{"layout", {{"mode", "locked_grid"}, {"cols", 3}, {"rows", 2}, {"direction", "diagonal"}}},
                             {"power", Json::object()}};
        s.generateQuote();
        // This holds whether the refusal comes before a run starts or from the run itself.
        QVERIFY(idle());
        QCOMPARE(m_h->notices.size(), 1);
        QCOMPARE(m_h->notices.first().message, message);
        QVERIFY(m_h->notices.first().error);
        QVERIFY(!s.result);
    }

    void accountPricingGivesAHash_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out: public prices, no hash") << false;
        QTest::newRow("signed in: manual pricing and a hash") << true;
    }
    void accountPricingGivesAHash() {
        QFETCH(bool, signedIn);
        QuoteScreenState &s = ready(signedIn);
        s.generateQuote();
        QVERIFY(s.busy);
        QVERIFY(idle());
        QVERIFY2(m_h->notices.isEmpty(), qPrintable(m_h->notices.value(0).message));
        QVERIFY(s.result);
        // Signed out, the key must be missing altogether, not present with the value false.
        QCOMPARE(s.resultInput->contains("manualPricing"), signedIn);
        if (signedIn) QCOMPARE_JSON(s.resultInput->at("manualPricing"), Json(true));
        // Built beforehand so that the text behind c_str() is still alive when QVERIFY2 prints it.
        // The defaults cover a result without these keys.
        const std::string why = s.result->value("status", std::string()) + " " +
                                s.result->value("issues", Json()).dump();
        QVERIFY2(s.calculationHash.has_value() == signedIn, why.c_str());
        QCOMPARE(s.resultAccount, s.signedInUser());
        QVERIFY(s.resultTime);
    }

    void anEditDuringTheRunDropsTheAnswer() {
        QuoteScreenState &s = ready(true);
        s.generateQuote();
        QVERIFY(s.busy);
        s.setWidthText(QStringLiteral("4"));  // the worker is still computing
        QVERIFY(idle());
        QVERIFY(!s.result);
        // The outdated answer is dropped silently, and busy must still be cleared or the form
        // would go on waiting.
        QVERIFY(m_h->notices.isEmpty());
        QVERIFY(!s.busy);
    }

    void aChangedTotalAfterARefusedSaveIsNoticedOnce() {
        QuoteScreenState &s = ready(true);
        // The hash must match that of the coming run, which is signed in and so carries
        // manualPricing. The flag goes into a copy, leaving the form alone.
        const QString hash = QuoteScreenState::quoteInputHash([&] {
            Json in = s.input();
            in["manualPricing"] = true;
            return in;
        }());
        // The old total is 1 fen, which the notice shows as ¥0.01. Any real total differs from it.
        s.priceChange = std::make_pair(hash, qint64(1));
        s.generateQuote();
        QVERIFY(idle());
        QVERIFY(s.result);
        QCOMPARE(m_h->notices.size(), 1);
        QVERIFY(m_h->notices.first().message.startsWith(QStringLiteral("报价合计由 ¥0.01 更新为 ¥")));
        QVERIFY(!m_h->notices.first().error);
        // The remembered total is cleared once reported, which is why the second run below adds no
        // notice.
        QVERIFY(!s.priceChange);
        s.generateQuote();
        QVERIFY(idle());
        QCOMPARE(m_h->notices.size(), 1);
    }

    void changingTheValidityRegenerates() {
        QuoteScreenState &s = ready(true);
        const int before = s.resultGeneration;
        // No quote exists yet, so this must not start a run.
        s.changeValidity(std::nullopt);
        QCOMPARE(s.resultGeneration, before);
        s.generateQuote();
        QVERIFY(idle());
        QVERIFY(s.result);
        // With a result present, the change writes the text and starts the new run by itself,
        // without a call to generateQuote().
        s.changeValidity(20);
        QCOMPARE(s.validityText, QStringLiteral("20"));
        QVERIFY(idle());
        QTRY_VERIFY(s.result);
        QCOMPARE_JSON(s.resultInput->at("validityDays"), Json(20));
        const int generation = s.resultGeneration;
        // Setting the same validity again must leave the current result and its generation
        // untouched.
        s.changeValidity(20);
        QCOMPARE(s.resultGeneration, generation);
    }
};

REGISTER_TEST(QuoteInputTest)
#include "test_input.moc"
