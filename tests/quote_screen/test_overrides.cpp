// The sheet as an editor, through the state with answered dialogs: details
// keep the result, rates and prices recompute, and answers that arrive for
// another account or result are dropped.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

#include <QCoroTimer>

using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// What the fake dialogs answer, and what they were asked.
struct Answers {
    // Each answer starts as nullopt and is handed back as it stands. A present but empty value is
    // a different answer: the last row of rates_data and the empty map in missingPrices depend on
    // that difference.
    std::optional<QString> field;
    std::optional<qint64> amount;
    std::optional<QMap<QString, qint64>> missing;
    QStringList titles;
    QStringList texts;
    // Kept so that a test can call the dialog's validator itself after the dialog has been
    // answered.
    QuoteScreenState::FieldCheck check;
    Json missingLines;
    // Runs while the dialog counts as open and before its answer is read, so a test can change the
    // account or the result under it.
    std::function<void()> whileOpen;
};

// The sleep suspends the coroutine, so the state really waits on a pending dialog. The shared
// pointer is taken by value: the coroutine frame keeps the answers alive even if cleanup resets
// m_answers first.
QCoro::Task<> openFor(std::shared_ptr<Answers> answers) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (answers->whileOpen) answers->whileOpen();
}

// The arguments are values because reference parameters of a coroutine can dangle once it has
// suspended. Title, text and check are recorded before the wait, the answer is read after it.
QCoro::Task<std::optional<QString>> askField(std::shared_ptr<Answers> answers, QString title, QString text,
                                             QuoteScreenState::FieldCheck check) {
    answers->titles << title;
    answers->texts << text;
    answers->check = check;
    co_await openFor(answers);
    co_return answers->field;
}

QCoro::Task<std::optional<qint64>> askAmount(std::shared_ptr<Answers> answers, QString title, QString text) {
    answers->titles << title;
    answers->texts << text;
    co_await openFor(answers);
    co_return answers->amount;
}

QCoro::Task<std::optional<QMap<QString, qint64>>> askMissing(std::shared_ptr<Answers> answers, Json lines) {
    answers->missingLines = lines;
    co_await openFor(answers);
    co_return answers->missing;
}

}  // namespace

class QuoteOverridesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    std::shared_ptr<Answers> m_answers;
    QuoteScreenState &state() { return *m_h->state; }
    bool idle() {
        return QTest::qWaitFor([this] { return !state().busy; }, 10000);
    }
    int previews() const { return m_previews; }
    // Counts the moments busy goes from false to true. Counting changed signals instead would
    // count one computation as often as it signals.
    int m_previews = 0;
    bool m_wasBusy = false;

    // Signed in, the fixture's quote generated (fully priced).
    void generated() {
        m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.installCatalog(m_h->catalog.answerFor(true));
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!idle()) qFatal("structure");
        s.generateQuote();
        if (!idle() || !s.result) qFatal("no result");
        // Connected after the first generation, so that one is not counted and previews() starts
        // at 0. The state is also the context object, so the connection ends with it.
        QObject::connect(&s, &QuoteScreenState::changed, &s, [this, &s] {
            if (s.busy && !m_wasBusy) ++m_previews;
            m_wasBusy = s.busy;
        });
        m_answers = std::make_shared<Answers>();
        // The askers capture this copy and not the test object, so they share one Answers with the
        // test and own it for as long as the state keeps them.
        const auto answers = m_answers;
        s.setFieldAsker([answers](QString title, QString text, QString, QuoteScreenState::FieldCheck check) {
            return askField(answers, title, text, check);
        });
        s.setAmountAsker([answers](QString title, QString text) { return askAmount(answers, title, text); });
        s.setMissingAsker([answers](Json lines) { return askMissing(answers, lines); });
    }
    // Returns a copy, which stays valid when a recomputation replaces the result. The result must
    // exist; without a module line the answer is a null Json.
    Json moduleLine() {
        for (const Json &line : state().result->at("items"))
            if (line["lineKey"] == "module") return line;
        return Json();
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        m_h.reset();
        m_answers.reset();
        // One test object serves all functions and data rows, so the count has to start again.
        m_previews = 0;
    }

    void detailsKeepTheResult() {
        generated();
        // A saved quote and a key are planted here so that the edit below has something to clear.
        // The contact is part of what is saved but not of the calculation: the result and its
        // generation stay, the saved state and the key go.
        state().savedQuote = Json::object();
        state().idempotencyKey = QStringLiteral("k");
        const int generation = state().resultGeneration;
        state().setContactText(QStringLiteral("王工"));
        QVERIFY(state().result && state().edited);
        QCOMPARE(state().resultGeneration, generation);
        QVERIFY(!state().savedQuote && !state().idempotencyKey);
        QCOMPARE(state().contactText, QStringLiteral("王工"));
    }

    void oneLinesPrice() {
        generated();
        // Prices are in fen: 100000 is 1000.00, and the catalog's 12000 is the 120.00 that the
        // dialog is given as its text.
        m_answers->amount = 100000;
        const QuoteReportConfig paper = state().paper();
        QCOMPARE(paper.groups[0].lines[0].name, QStringLiteral("LED模组"));
        paper.groups[0].lines[0].edit();  // the sheet's price link
        // The link returns before the dialog is answered, so the test polls, first for the
        // question and then for the override, and waits for the recomputation last.
        QTRY_COMPARE(m_answers->titles.size(), 1);
        QTRY_VERIFY(state().result && state().overrides.contains(QStringLiteral("module")));
        QVERIFY(idle());
        QCOMPARE(m_answers->titles.first(), QStringLiteral("调整 LED模组 未税单价"));
        QCOMPARE(m_answers->texts.first(), QStringLiteral("120.00"));
        QCOMPARE(state().overrides.value(QStringLiteral("module")), qint64(100000));
        QVERIFY(state().result);
        QCOMPARE_JSON(state().resultInput->at("overrides"), (Json{{"module", 100000}}));
        QCOMPARE_JSON(moduleLine()["unitPriceFen"], Json(100000));

        // This amount is a marker, not a price: it removes the override instead of being stored,
        // and the line returns to 12000.
        m_answers->amount = QuoteScreenState::kRestoreCatalogPrice;
        auto run = testing::start(state().overrideLine(moduleLine()));
        QTRY_VERIFY(run->done);
        QVERIFY(idle());
        QVERIFY(state().overrides.isEmpty());
        QCOMPARE_JSON(moduleLine()["unitPriceFen"], Json(12000));
    }

    void aPriceTypedForAnotherAccountIsDropped() {
        generated();
        m_answers->amount = 5;
        // The sign-out happens while the dialog is open, so the 5 arrives when the account it was
        // asked for is gone.
        m_answers->whileOpen = [this] { m_h->signOut(); };
        auto run = testing::start(state().overrideLine(moduleLine()));
        QTRY_VERIFY(run->done);
        QVERIFY(state().overrides.isEmpty());
    }

    void rates_data() {
        QTest::addColumn<bool>("tax");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("recomputed");
        QTest::newRow("tax 25") << true << QStringLiteral("25") << true;
        // 13 is the rate already in force and the markup starts empty, so these two answers change
        // nothing and must not start a computation.
        QTest::newRow("tax unchanged") << true << QStringLiteral("13") << false;
        QTest::newRow("markup 15") << false << QStringLiteral("15") << true;
        QTest::newRow("markup empty again") << false << QString() << false;
    }
    void rates() {
        QFETCH(bool, tax);
        QFETCH(QString, answer);
        QFETCH(bool, recomputed);
        generated();
        m_answers->field = answer;
        const int generation = state().resultGeneration;
        auto run = testing::start(
            state().editReportField(tax ? QuoteScreenState::SheetField::Tax : QuoteScreenState::SheetField::Markup));
        QTRY_VERIFY(run->done);
        QVERIFY(idle());
        QCOMPARE(m_answers->titles.first(), tax ? QStringLiteral("税率") : QStringLiteral("利润率"));
        QCOMPARE(state().resultGeneration != generation, recomputed);
        QCOMPARE(previews(), recomputed ? 1 : 0);
        if (recomputed) {
            QVERIFY(state().result);
            // Whole percents become basis points: 25 gives 2500 and 15 gives 1500.
            QCOMPARE_JSON(state().resultInput->at(tax ? "taxBps" : "markupBps"), Json(answer.toInt() * 100));
        }
        // The dialog's check.
        const auto check = m_answers->check;
        // The check returns a message or nothing, and value_or turns nothing into an empty string
        // so one comparison serves both fields. Tax refuses an empty text and 25.5, markup accepts
        // both.
        QCOMPARE(check(QString()).value_or(QString()), tax ? QStringLiteral("税率格式无效。") : QString());
        QCOMPARE(check(QStringLiteral("25.5")).value_or(QString()), tax ? QStringLiteral("税率超出范围。") : QString());
        QVERIFY(!check(QStringLiteral("25")));
    }

    void missingPrices() {
        generated();
        Json lines = state().result->at("items");
        // The price is nulled in this copy alone; the state's own result stays fully priced. The
        // dialog must then be asked about this one line.
        lines[0]["unitPriceFen"] = nullptr;
        m_answers->missing = QMap<QString, qint64>{{QStringLiteral("module"), 9900}};
        auto run = testing::start(state().fillMissingPrices(lines));
        QTRY_VERIFY(run->done);
        QVERIFY(idle());
        QCOMPARE(m_answers->missingLines.size(), size_t(1));
        QCOMPARE(state().overrides.value(QStringLiteral("module")), qint64(9900));

        // An empty answer changes nothing; a result changed meanwhile drops the entries.
        m_answers->missing = QMap<QString, qint64>();
        const int generation = state().resultGeneration;
        run = testing::start(state().fillMissingPrices(lines));
        QTRY_VERIFY(run->done);
        QCOMPARE(state().resultGeneration, generation);
        m_answers->missing = QMap<QString, qint64>{{QStringLiteral("power"), 1}};
        // A new width outdates the result while the dialog is open, so the price typed for the
        // power line belongs to a result that no longer counts.
        m_answers->whileOpen = [this] { state().setWidthText(QStringLiteral("4")); };
        run = testing::start(state().fillMissingPrices(lines));
        QTRY_VERIFY(run->done);
        QVERIFY(!state().overrides.contains(QStringLiteral("power")));
    }

    void thePaperLinksOnlyWhenPricesMayBeEdited() {
        generated();
        QuoteReportConfig paper = state().paper();
        QVERIFY(paper.onEditTax && paper.onEditMarkup);
        QVERIFY(paper.groups[0].lines[0].edit);
        // The flag is set directly, without a signal. That is enough because each call of paper()
        // builds its links from the state at that moment.
        state().busy = true;
        paper = state().paper();
        QVERIFY(!paper.onEditTax && !paper.groups[0].lines[0].edit);
        state().busy = false;
        state().result->at("priceVisibility") = "hidden";
        QVERIFY(!state().paper().groups[0].lines[0].edit);
        // Passing a record asks for the snapshot form of the paper, which offers no tax link. The
        // result in it is a copy of the one just marked hidden.
        QVERIFY(!state().paper(Json{{"input", Json::object()}, {"result", *state().result}}).onEditTax);
    }
};

REGISTER_TEST(QuoteOverridesTest)
#include "test_overrides.moc"
