// The workspace state's life cycle: initial values, the busy runner, the
// failure messages, the post-frame loads and the account sync.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

#include "app/quote/quote_engine.h"
#include "app/services/cloud_error.h"

#include <QCoroTimer>

using quotetest::catalogTarget;
using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// An action that waits for `release` to be set, then fails or succeeds.
QCoro::Task<> waitingAction(std::shared_ptr<bool> release, bool fail) {
    // The flag is read before the first sleep, so an action that is released from the start skips
    // the loop and goes straight to its end. The shared pointer is a by-value parameter, so the
    // coroutine keeps the flag alive while it is suspended.
    while (!*release) {
        // The sleep gives control back to the event loop, which lets the test thread change the
        // flag or edit the state while the action is still pending.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    // An exception thrown here does not reach the code that started the action; the task stores it
    // and hands it to whoever awaits the task.
    if (fail) throw CloudError(500, QStringLiteral("REQUEST_FAILED"));
}

}  // namespace

// Needed for a test-data column of this type and for QFETCH, which pass values through QVariant.
// It stands outside the anonymous namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(std::exception_ptr)

class QuoteStateTest : public QObject {
    Q_OBJECT

private slots:
    // Opened hidden, the state starts no load, so what is checked here is its own initial form and
    // nothing that an answer has filled in.
    void freshStateHoldsTheInitialForm() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        QCOMPARE(state.widthText, QStringLiteral("3.2"));
        QCOMPARE(state.heightText, QStringLiteral("1.6"));
        QCOMPARE(state.titleText, QStringLiteral("LED显示屏报价表"));
        QCOMPARE(state.taxText, QStringLiteral("0"));
        QVERIFY(state.markupText.isEmpty() && state.validityText.isEmpty());
        QCOMPARE(state.serviceFields.size(), 7);
        // The size check and the loop need each other: the size alone would accept seven wrong
        // ids, the loop alone would accept extra ones.
        QCOMPARE(state.selectedOptionalIds.size(), 7);
        for (const QString &id : quote::fixedServiceIds())
            QVERIFY(state.selectedOptionalIds.contains(QStringLiteral("fixed-") + id));
        QVERIFY(state.optionalServicesEnabled);
        QVERIFY(!state.catalog());
    }

    void failureMessages_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        // The parameter is taken by value with its exact type, because make_exception_ptr copies
        // the static type. Passed as a base class, a CloudTimeoutError, for example, would be cut
        // down and the type test behind the message would miss it.
        const auto row = [](const char *name, auto error, const char *message) {
            QTest::newRow(name) << std::make_exception_ptr(error) << QString::fromUtf8(message);
        };
        row("engine code", QuoteCalculationError("INVALID_DIMENSION"), "尺寸格式无效，请输入正数毫米值。");
        // A code without a text of its own gets the general message; the raw code is not shown to
        // the user.
        row("unlisted engine code", QuoteCalculationError("INVALID_TAX"), "操作失败，请检查输入后重试。");
        // This row and the next fix the order of the lookup. With an unlisted code the status 401
        // decides and asks for a login; with PRICE_FORBIDDEN the code decides, although the status
        // is 401 again.
        row("401 without a listed code", CloudError(401, QStringLiteral("UNAUTHENTICATED")), "请登录后重试。");
        row("code before status", CloudError(401, QStringLiteral("PRICE_FORBIDDEN")), "当前账号没有报价权限。");
        row("catalog changed", CloudError(409, QStringLiteral("CATALOG_CHANGED")),
            "目录或价格已更新，请刷新目录并重新生成。");
        row("unlisted service code", CloudError(500, QStringLiteral("REQUEST_FAILED")), "操作失败，请检查输入后重试。");
        row("network", CloudNetworkError(CloudNetworkError::Reason::ConnectionLost), "网络不可用，请重试。");
        row("time-out", CloudTimeoutError(), "网络不可用，请重试。");
        // A QuoteFormatError already carries a text for the user, which passes through unchanged.
        // The two rows after it carry technical details instead, and these are replaced by the
        // general message.
        row("own check", QuoteFormatError(QStringLiteral("这个型号暂无可选规格。")), "这个型号暂无可选规格。");
        row("malformed answer", CloudFormatError("not JSON"), "操作失败，请检查输入后重试。");
        row("broken catalog", QuoteDataError("missing key"), "操作失败，请检查输入后重试。");
    }
    void failureMessages() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, message);
        QCOMPARE(quoteErrorMessage(error), message);
    }

    void runDropsASecondActionAndHidesStaleFailures_data() {
        QTest::addColumn<bool>("editMeanwhile");
        QTest::newRow("result kept: the failure shows") << false;
        QTest::newRow("result invalidated: silent") << true;
    }
    void runDropsASecondActionAndHidesStaleFailures() {
        QFETCH(bool, editMeanwhile);
        Harness h;
        QuoteScreenState &state = h.open(false);
        auto release = std::make_shared<bool>(false);
        // run answers true when it accepts an action. The flag is still false, so the action is
        // suspended in its sleep and the state stays busy for the checks that follow.
        QVERIFY(state.run([release](int) { return waitingAction(release, true); }));
        QVERIFY(state.busy);
        int second = 0;
        // This lambda is an ordinary function that returns a task, so the counter would rise as
        // soon as it was called. A count of 0 therefore proves that a refused action is not even
        // created.
        QVERIFY(!state.run([&second](int) -> QCoro::Task<> {
            ++second;
            return waitingAction(std::make_shared<bool>(true), false);
        }));
        QCOMPARE(second, 0);
        // The edit makes the running action's outcome outdated. The action still ends and frees
        // the busy flag, but its failure is no longer reported: 0 notices instead of 1.
        if (editMeanwhile) state.setWidthText(QStringLiteral("4"));
        *release = true;
        QTRY_VERIFY(!state.busy);
        QCOMPARE(h.notices.size(), editMeanwhile ? 0 : 1);
        if (!editMeanwhile) {
            QCOMPARE(h.notices.first().message, QStringLiteral("操作失败，请检查输入后重试。"));
            QVERIFY(h.notices.first().error);
        }
    }

    void editMarksEditedAndDropsTheResult() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        // Each field gets a marker value first, so that an empty field after the edit shows that
        // the edit cleared it.
        state.result = Json::object();
        state.calculationHash = QStringLiteral("h");
        state.idempotencyKey = QStringLiteral("k");
        state.resultAccount = QStringLiteral("u");
        state.priceChange = std::make_pair(QStringLiteral("x"), qint64(1));
        const int generation = state.resultGeneration;
        state.setHeightText(QStringLiteral("2"));
        QVERIFY(state.edited);
        // One edit moves the generation by exactly one. The account and the price change outlive
        // the edit, unlike the result, its hash and its key.
        QCOMPARE(state.resultGeneration, generation + 1);
        QVERIFY(!state.result && !state.calculationHash && !state.idempotencyKey);
        QVERIFY(state.resultAccount && state.priceChange);  // left for their own Parts
    }

    void firstActivationSendsOneCatalogCall_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out: anonymous") << false;
        QTest::newRow("signed in: bearer token") << true;
    }
    void firstActivationSendsOneCatalogCall() {
        QFETCH(bool, signedIn);
        Harness h;
        h.addUser();
        // The user exists on the service in both rows. Signed out, the stored secrets are removed
        // too, so that the state finds no session to restore and has to ask anonymously.
        if (signedIn)
            QVERIFY(h.signIn());
        else
            h.secrets->entries.clear();
        // Signing in sends requests of its own; they are dropped from the log before the state
        // opens.
        h.service.clearLog();
        QuoteScreenState &state = h.open(true);
        QCOMPARE(h.catalogRequests(), 0);  // nothing before the frame
        QTRY_VERIFY(state.publicCatalog.has_value());
        // Waiting until everything has settled, and not just until the catalog is there, gives a
        // second, unwanted catalog call the time to show up in the count.
        QVERIFY(h.settled());
        const auto calls = h.service.requestsTo("GET", QStringLiteral("quote/catalog"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(QString::fromUtf8(calls.first().target), catalogTarget());
        const auto authorization = calls.first().header("authorization");
        QCOMPARE(authorization.has_value(), signedIn);
        if (signedIn) QVERIFY(authorization->startsWith("Bearer "));
        // Opened while shown, the catalog is loaded before the history. A state that was opened
        // hidden and is shown later loads them the other way round, as
        // hiddenStateLoadsNothingUntilShown checks.
        QCOMPARE(h.loads, QStringList({QStringLiteral("catalog"), QStringLiteral("history")}));
        QVERIFY(state.sessionRestoreTried);
    }

    void hiddenStateLoadsNothingUntilShown() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        // The wait runs the event loop, so a load that was wrongly scheduled at opening would be
        // sent before the count is read.
        QTest::qWait(50);
        QCOMPARE(h.catalogRequests(), 0);
        h.setActive(true);
        QTRY_COMPARE(h.catalogRequests(), 1);
        QVERIFY(h.settled());
        QCOMPARE(h.loads, QStringList({QStringLiteral("history"), QStringLiteral("catalog")}));
        QVERIFY(state.publicCatalog);
        // Leaving and coming back reloads in the background.
        h.setActive(false);
        h.setActive(true);
        // The log is not cleared in between: one call from the first showing plus one from the
        // return make 2.
        QTRY_COMPARE(h.catalogRequests(), 2);
        QVERIFY(h.settled());
        QVERIFY(h.notices.isEmpty());
    }

    void signingOutWhileHiddenClearsTheAccountsStateAtOnce() {
        Harness h;
        h.addUser();
        QVERIFY(h.signIn());
        QuoteScreenState &state = h.open(true);
        QVERIFY(h.settled());
        QTRY_VERIFY(state.publicCatalog);
        // The signed-in catalog must contain the account's pricing here, otherwise its absence
        // after the sign-out would prove nothing.
        QVERIFY(state.publicCatalog->at("calculation").contains("accountPricing"));
        h.setActive(false);
        // Every field checked below is given a value by hand, since a field that was empty anyway
        // could not show that it is cleared. idFor is called for its effect of setting the draft's
        // id, so its result is dropped.
        state.openQuote = std::make_pair(QStringLiteral("q-1"), std::optional<QString>(QStringLiteral("3")));
        state.overrides.insert(QStringLiteral("module"), 100);
        state.markupText = QStringLiteral("15");
        state.historyRows = Json::array({{{"id", "q-1"}}});
        state.selectedHistoryId = QStringLiteral("q-1");
        state.pendingDraft = Json::object();
        state.result = Json::object();
        (void)state.draftId.idFor(state.accountId);
        const int historyGeneration = state.historyGeneration;
        h.service.clearLog();

        // Nothing waits between the sign-out and the checks: the account's data has to be gone
        // when signOut returns, even though the tool is hidden.
        h.signOut();
        QVERIFY(!state.accountId);
        QVERIFY(!state.openQuote && state.overrides.isEmpty() && state.markupText.isEmpty());
        QVERIFY(state.historyRows.empty() && !state.selectedHistoryId && !state.pendingDraft && !state.result);
        QCOMPARE(state.historyGeneration, historyGeneration + 1);
        QVERIFY(!state.draftId.id);
        // The catalog itself stays in place and loses just its account pricing, so the form can go
        // on working with public data.
        QVERIFY(!state.publicCatalog->at("calculation").contains("accountPricing"));
        QTest::qWait(50);
        QCOMPARE(h.catalogRequests(), 0);  // loads wait for the tool to be shown
        // Both entries come from the first opening; the sign-out has added none.
        QVERIFY(h.loads.size() == 2);

        h.setActive(true);
        QTRY_COMPARE(h.catalogRequests(), 1);
        QVERIFY(h.settled());
    }

    void aLateCatalogOfTheAccountSignedOutMeanwhileIsDropped() {
        Harness h;
        h.addUser();
        QVERIFY(h.signIn());
        // The delay holds the signed-in answer back for 300 ms, long enough to sign out while it
        // is under way.
        h.service.fault("GET", QStringLiteral("quote/catalog"), testing::FakeFault::delayed(300));
        QuoteScreenState &state = h.open(true);
        QTRY_COMPARE(h.catalogRequests(), 1);
        h.signOut();
        QTRY_COMPARE(h.catalogRequests(), 2);  // the signed-out reload
        QVERIFY(h.settled());
        // 400 ms is longer than the delay of 300 ms. Had the late answer been applied, the account
        // pricing would be back in the catalog.
        QTest::qWait(400);  // the first answer has arrived by now
        QVERIFY(state.publicCatalog);
        QVERIFY(!state.publicCatalog->at("calculation").contains("accountPricing"));
        QVERIFY(h.notices.isEmpty());
    }

    void sameAccountAgainChangesNothing() {
        Harness h;
        h.addUser();
        QVERIFY(h.signIn());
        QuoteScreenState &state = h.open(false);
        state.overrides.insert(QStringLiteral("module"), 100);
        state.result = Json::object();
        // Both calls leave the same user signed in. The override and the result act as markers: a
        // sync that took this for a change of account would wipe them.
        h.reconfigure();
        h.setCustomCatalog(Json::object());
        QCOMPARE(state.overrides.size(), 1);
        QVERIFY(state.result);
    }

    void switchingAccountsWhileShownLoadsHistoryThenTheCatalog() {
        Harness h;
        const QString alice = h.addUser(QStringLiteral("alice"));
        QVERIFY(h.signIn());
        QuoteScreenState &state = h.open(true);
        QVERIFY(h.settled());
        QTRY_VERIFY(state.publicCatalog);
        h.loads.clear();
        h.signOut();
        // The sign-out starts two loads of its own. They must be finished before the lists are
        // cleared, or they would be counted as loads of the next account.
        QTRY_COMPARE(h.loads.size(), 2);
        QVERIFY(h.settled());
        h.loads.clear();
        h.service.clearLog();

        const QString bob = h.addUser(QStringLiteral("bob"));
        QVERIFY(h.signIn());
        // Read without a wait: the new account is in place when signIn returns, while its loads
        // follow later.
        QCOMPARE(state.accountId, std::optional<QString>(bob));
        QTRY_COMPARE(h.loads, QStringList({QStringLiteral("history"), QStringLiteral("catalog")}));
        QVERIFY(h.settled());
        const auto calls = h.service.requestsTo("GET", QStringLiteral("quote/catalog"));
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first().header("authorization").has_value());
        QVERIFY(state.publicCatalog->at("calculation").contains("accountPricing"));
        QVERIFY(alice != bob);
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a source file gets
// its meta-object code there, and that code needs the complete class.
REGISTER_TEST(QuoteStateTest)
#include "test_state.moc"
