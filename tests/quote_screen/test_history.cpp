// The quote history against the fake quote store: the cache-first list and
// the forced reload, pin, unpin and delete, opening a saved quote and taking
// it over into the form, the snapshot's own Excel export, and the panel and
// dialog as a user sees them.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/screen/quote_draft.h"
#include "app/quote/screen/quote_history_panel.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/sheet/quote_report.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/record_list.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_sidebar.h"

#include <QCoroTimer>
#include <QScrollArea>
#include <QScrollBar>

// Runs the quote history through a fake service and checks three things side by side: what the
// state holds, which requests the service counted, and what the stored history record contains.
// The first class drives a QuoteScreenState directly, with a recorder in place of the snapshot
// dialog and queued answers for its questions; the second shows a real QuoteScreen and presses its
// buttons. Set-up order matters: a user is added before sign-in, and cached records and service
// faults go in before the load that should meet them. Races are staged with delayed answers, and a
// test then waits longer than the delay to show that a late answer changed nothing.
Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(testing::FakeFault)

using quotetest::Harness;
using testing::FakeFault;
using testing::FakeResponse;
using Json = nlohmann::ordered_json;

namespace {

// Arms faults and counts requests with the same string, so both speak of one endpoint. It leaves
// out the "/api/v1/" prefix that a request's raw target carries.
const QString kListPath = QStringLiteral("quote/quotes");

// One list row, in the shape both the service and the cached record use. A null pinnedAt means not
// pinned. The name is built from the id, so row("q2", 2000) is called "报价 q2", which is the text
// the delete question has to quote.
Json row(const char *id, qint64 createdAt, Json pinnedAt = nullptr) {
    return {{"id", id}, {"name", std::string("报价 ") + id}, {"createdAt", createdAt}, {"pinnedAt", pinnedAt}};
}

// Reduces rows to their ids in list order, so one comparison checks both content and sorting. A
// row without an id gives an empty string, and a null value gives an empty list, so bad data shows
// up as a mismatch instead of an exception.
QStringList ids(const Json &rows) {
    QStringList out;
    for (const Json &r : rows)
        out << QString::fromStdString(r.value("id", std::string()));
    return out;
}

// A saved quote's input as the workspace saves it, on the harness's form catalog.
Json savedInput(Json layout, const char *sku) {
    // Callers vary only the layout and the SKU; the rest is fixed because editRefillsTheForm
    // checks the form against it. Rates are in hundredths of a percent and prices in hundredths of
    // the currency unit: taxBps 650 must come back as "6.5" and unitPriceFen 12345 as "123.45".
    // The cabinet is "specific" but has no entry in equipmentSkus, which is the choice the form is
    // expected to drop.
    Json in = Json::object();
    in["moduleSku"] = sku;
    in["layout"] = std::move(layout);
    in["drawingPower"] = {{"moduleWatts", "40"}, {"supplyWatts", "200"}, {"voltage", "5"}};
    in["loadTier"] = 6;
    in["controlMode"] = "async";
    in["taxBps"] = 650;
    in["markupBps"] = 1000;
    in["controlBrandId"] = "brand-control";
    in["equipmentChoices"] = {{"power", "specific"}, {"cabinet", "specific"}, {"processor", "own"}};
    in["equipmentSkus"] = {{"power", "PSU-1"}};
    in["accessories"] = {{"magnet", false}};
    in["overrides"] = {{"module", 8800}};
    in["validityDays"] = 30;
    // Three shapes that the form takes apart differently. The "fixed-" items go into serviceFields
    // under "service" and "shipping", one priced by area without a quantity and one with a
    // quantity of 2. Only "own-1" stays in customItems.
    in["customItems"] = Json::array({
        {{"id", "fixed-service"}, {"quantityMode", "screen_area"}, {"unitPriceFen", 150000}, {"notes", "按面积"}},
        {{"id", "fixed-shipping"}, {"quantityMode", "fixed"}, {"quantity", "2"}, {"unitPriceFen", 12345}},
        {{"id", "own-1"}, {"name", "吊装"}, {"quantity", "1"}, {"unit", "项"}, {"unitPriceFen", 500}},
    });
    in["optionalServiceIds"] = Json::array({"service", "shipping"});
    in["optionalServicesEnabled"] = true;
    return in;
}

// The full quote as the service returns it for one id. Its result repeats some facts on purpose:
// the 3200 x 1600 screen fills in sizes a layout lacks, while validityDays is 15 here and 30 in
// savedInput, so a form showing 15 would have read the wrong one.
Json savedQuote(Json input) {
    return {{"id", "q-1"},
            {"revision", "r-7"},
            {"name", "会议室大屏"},
            {"contact", "王工"},
            {"phone", "13800000000"},
            {"quoteDate", "2026-03-07"},
            {"projectId", "p-1"},
            {"createdAt", 1'700'000'000'000},
            {"input", std::move(input)},
            {"result", {{"screen", {{"widthMm", "3200"}, {"heightMm", "1600"}}}, {"validityDays", 15}}}};
}

// Answers the snapshot with `edit` once the dialog's Excel export (pressed
// twice at once) has finished.
QCoro::Task<bool> exportTwiceThenClose(QPointer<QuoteScreenState> state, QuoteScreenState::SnapshotPtr snapshot,
                                       bool edit) {
    // The second call is made while the first export is still running. The parameters are taken by
    // value because they must live in the coroutine across its sleeps.
    state->exportSnapshot(snapshot);
    state->exportSnapshot(snapshot);
    // Relies on exportSnapshot raising the flag before it returns; otherwise this loop would end
    // at once and the dialog would close during the export.
    while (snapshot->exporting)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return edit;
}

// Stands for a dialog that closes at once: true is a press on "编辑", false a plain close. It has no
// suspension point, so the flow that awaits it goes straight on.
QCoro::Task<bool> closeWith(bool edit) { co_return edit; }

// A file saver that writes nothing. It joins name and bytes with a colon, so one string checks
// both, and returns a path as an accepted save would. The list is held by pointer and must outlive
// the export, which is why tests keep it as a local for their whole run.
QCoro::Task<std::optional<QString>> savedTo(QString baseName, QByteArray bytes, QStringList *saves) {
    saves->append(baseName + QStringLiteral(":") + QString::fromUtf8(bytes));
    co_return QStringLiteral("/tmp/") + baseName + QStringLiteral(".xlsx");
}

}  // namespace

// Tests the history on the state alone, without a panel. Qt Test calls init and cleanup around
// each test function and each data row, so every case gets a new harness; tests with special
// timing sign in and open the state themselves instead of using signedIn.
class QuoteHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // The account that seed and the record helpers write to. It has to be set from addUser before
    // either is called.
    QString m_user;
    QList<Json> m_snapshots;  // the quotes the snapshot dialog was asked to show
    bool m_edit = false;      // how the snapshot dialog closes

    // A signed-in state whose history load is the real one.
    QuoteScreenState &signedIn(bool shown) {
        // Helpers that return a value end the run with qFatal, because QFAIL expands to a bare
        // return and works only in void functions.
        m_user = m_h->addUser();
        if (!m_h->signIn()) qFatal("the fake's sign-in failed");
        QuoteScreenState &s = m_h->open(shown);
        // An empty loader puts the state's own history load in place of the one the harness
        // installs. Without it, reloadHistory would not reach the fake's list.
        s.setHistoryLoader({});
        // Keeps the fetched quote and closes with m_edit. The flag is read when a quote is opened,
        // so a test may still set it after this helper has returned.
        s.setSnapshotShower([this](QuoteScreenState::SnapshotPtr snapshot) {
            m_snapshots.append(snapshot->quote);
            return closeWith(m_edit);
        });
        return s;
    }
    // Expects an array, even for a single row: iterating a lone object would add its field values
    // as quotes.
    void seed(const Json &rows) {
        for (const Json &r : rows)
            m_h->quotes.add(m_user, r);
    }
    // Writes into the same per-account storage the state reads. Call it before the state opens, or
    // the cache-first load may look before the record is there.
    void writeRecord(const char *name, Json record) {
        auto done = testing::start(QuoteScreenState::quoteStorage(m_user).write(QString::fromLatin1(name), record));
        if (!QTest::qWaitFor([&] { return done->done; }, 5000)) qFatal("the record was not written");
    }
    // Returns null when the read times out, fails or finds no record. Indexing that null with
    // "rows" gives an empty id list, so the comparison in the test fails with a readable
    // difference.
    Json readHistoryRecord() {
        auto read = testing::start(QuoteScreenState::quoteStorage(m_user).read(QStringLiteral("history")));
        if (!QTest::qWaitFor([&] { return read->done; }, 5000) || !read->value || !*read->value) return nullptr;
        return **read->value;
    }
    // Tells only that the state is idle, not that a load took place. Callers pair it with
    // something that proves the load, such as the row count or the number of requests.
    bool loaded(QuoteScreenState &s) {
        return QTest::qWaitFor([&s] { return !s.historyRequested && !s.busy; }, 5000);
    }
    // Gives a test a known list to change. The rows are added after the state has opened, so only
    // the forced reload is sure to bring them in, and the size check catches a load that ended
    // early or failed.
    QuoteScreenState &loadedWith(const Json &rows) {
        QuoteScreenState &s = signedIn(false);
        seed(rows);
        s.reloadHistory();
        if (!loaded(s) || s.historyRows.size() != rows.size()) qFatal("the history did not load");
        return s;
    }

private slots:
    // The test object is shared by its test functions, so the recorded snapshots and the closing
    // choice of one case would otherwise carry over into the next.
    void init() {
        m_h = std::make_unique<Harness>();
        m_snapshots.clear();
        m_edit = false;
    }
    void cleanup() { m_h.reset(); }

    // The two ages lie on either side of the limit for trusting the cache: a record 1,000 ms old
    // is used alone, one 200,000 ms old is shown and then refreshed. An empty object as draft
    // means there is nothing to offer.
    void cacheFirst_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<Json>("draft");
        QTest::addColumn<bool>("asksService");
        QTest::addColumn<bool>("draftPending");
        // Built by the save code itself, so the record has the form that a real unsent quote
        // leaves behind. The foreign one has the fields of a request too, but its path is not a
        // quote's, and that must be enough to ignore it.
        const Json draft = quote_save::newSaveRequest(std::nullopt, {{"id", "d-1"}}).toRecord();
        const Json foreign = {{"path", "auth/login"}, {"body", Json::object()}, {"key", "k"}};
        QTest::newRow("fresh record, no request") << qint64(1000) << Json::object() << false << false;
        QTest::newRow("old record, then the service") << qint64(200'000) << Json::object() << true << false;
        QTest::newRow("unsent draft offered") << qint64(1000) << draft << false << true;
        QTest::newRow("foreign draft ignored") << qint64(1000) << foreign << false << false;
    }
    void cacheFirst() {
        QFETCH(qint64, ageMs);
        QFETCH(Json, draft);
        QFETCH(bool, asksService);
        QFETCH(bool, draftPending);
        // Does the steps of signedIn by hand because both records must be stored before sign-in:
        // here the load starts by itself once the state is open.
        m_user = m_h->addUser();
        seed(Json::array({row("served", 5000)}));
        const Json cached = Json::array({row("cached", 4000)});
        writeRecord("history", {{"time", QDateTime::currentMSecsSinceEpoch() - ageMs}, {"rows", cached}});
        writeRecord("draft", draft);
        // Held back, so the cached rows can be seen before the answer.
        m_h->service.fault("GET", kListPath, FakeFault::delayed(300));
        if (!m_h->signIn()) QFAIL("sign-in failed");
        QuoteScreenState &s = m_h->open(true);
        s.setHistoryLoader({});
        // In the old-record case this must succeed within the 300 ms the answer is held back;
        // after that the served row takes the cached one's place.
        QTRY_COMPARE(ids(s.historyRows), QStringList{QStringLiteral("cached")});
        QCOMPARE(s.selectedHistoryId, QStringLiteral("cached"));
        QVERIFY(loaded(s));
        // Counted only once the state is idle, so a request sent late by the fresh case would
        // still be seen.
        QCOMPARE(m_h->service.count("GET", kListPath), asksService ? 1 : 0);
        QCOMPARE(ids(s.historyRows), QStringList{asksService ? QStringLiteral("served") : QStringLiteral("cached")});
        QCOMPARE(s.pendingDraft.has_value(), draftPending);
        if (draftPending) QCOMPARE_JSON(*s.pendingDraft, draft);
        // The served list must also replace the stored record, or the next start would show the
        // old rows again.
        if (asksService) QCOMPARE(ids(readHistoryRecord()["rows"]), QStringList{QStringLiteral("served")});
        QVERIFY(m_h->notices.isEmpty());
    }

    void aForcedLoadWinsOverARunningCacheFirstLoad() {
        m_user = m_h->addUser();
        seed(Json::array({row("a", 1000), row("b", 2000)}));
        // A time of 0 makes the record decades old, so the cache-first load is certain to ask the
        // service as well.
        writeRecord("history", {{"time", 0}, {"rows", Json::array({row("a", 1000)})}});
        // The cache-first load's list answers late, with what the service held before the save.
        m_h->service.fault(
            "GET", kListPath,
            FakeFault::answer(FakeResponse::json({{"quotes", Json::array({row("a", 1000)})}})).after(400));
        if (!m_h->signIn()) QFAIL("sign-in failed");
        QuoteScreenState &s = m_h->open(true);
        s.setHistoryLoader({});
        // The first request must have reached the service before the reload starts. Otherwise the
        // reload could take the delayed answer that is meant for the first load.
        QTRY_COMPARE(m_h->service.count("GET", kListPath), 1);
        s.reloadHistory();
        QTRY_COMPARE(ids(s.historyRows), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        QTest::qWait(600);  // the late answer has come and gone
        // The same comparison as before the wait, now as proof that the old answer, which lacks
        // "b", did not overwrite the newer list. The stored record is checked below for the same
        // reason.
        QCOMPARE(ids(s.historyRows), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        QVERIFY(!s.historyRequested);
        QCOMPARE(ids(readHistoryRecord()["rows"]), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    }

    // Signs out while the list is on its way. The rows belong to the account that asked, so the
    // answer must leave no rows, no selection and no failure mark in the signed-out state.
    void aLateListOfALeftAccountIsDropped() {
        m_user = m_h->addUser();
        seed(Json::array({row("q1", 1000)}));
        m_h->service.fault("GET", kListPath, FakeFault::delayed(300));
        if (!m_h->signIn()) QFAIL("sign-in failed");
        QuoteScreenState &s = m_h->open(true);
        s.setHistoryLoader({});
        QTRY_COMPARE(m_h->service.count("GET", kListPath), 1);
        m_h->signOut();
        // Checked before the 300 ms answer can arrive: signing out itself ends the wait, not the
        // answer.
        QVERIFY(!s.historyRequested);
        QTest::qWait(500);  // the answer has come
        QVERIFY(s.historyRows.empty() && !s.selectedHistoryId && !s.historyFailed);
    }

    // Three ways for the list to fail, none of which may raise a notice. historyFailed is expected
    // only where nothing can be shown: with a cached row in place the failure stays hidden and the
    // row stays.
    void aFailedListIsSilent_data() {
        QTest::addColumn<FakeFault>("fault");
        QTest::addColumn<bool>("cachedRows");
        QTest::addColumn<bool>("failed");
        // One row without createdAt makes the whole list count as failed; the row is not shown
        // without its time.
        const FakeFault malformed = FakeFault::answer(
            FakeResponse::json({{"quotes", Json::array({{{"id", "x"}, {"name", "无时间"}}})}}));
        QTest::newRow("row without createdAt") << malformed << false << true;
        // The network layer sends a GET once more when its connection closes unanswered.
        QTest::newRow("dropped connection") << FakeFault::dropped().repeat(2) << false << true;
        QTest::newRow("cached rows stay") << FakeFault::status(500, QStringLiteral("INTERNAL")) << true << false;
    }
    void aFailedListIsSilent() {
        QFETCH(FakeFault, fault);
        QFETCH(bool, cachedRows);
        QFETCH(bool, failed);
        m_user = m_h->addUser();
        if (cachedRows) writeRecord("history", {{"time", 0}, {"rows", Json::array({row("cached", 1)})}});
        m_h->service.fault("GET", kListPath, fault);
        if (!m_h->signIn()) QFAIL("sign-in failed");
        QuoteScreenState &s = m_h->open(true);
        s.setHistoryLoader({});
        // At least one, not exactly one, because a dropped GET is sent twice. Waiting for it first
        // keeps loaded() from passing before the load has begun.
        QTRY_VERIFY(m_h->service.count("GET", kListPath) >= 1);
        QVERIFY(loaded(s));
        QCOMPARE(s.historyFailed, failed);
        QCOMPARE(ids(s.historyRows), cachedRows ? QStringList{QStringLiteral("cached")} : QStringList());
        QVERIFY(m_h->notices.isEmpty());
        // The retry asks again and shows what the service has.
        seed(Json::array({row("later", 9)}));
        // Works only because the faults are used up by now. A repeat count above 2 in the dropped
        // case would hit this reload too.
        s.reloadHistory();
        // The size is checked first because indexing a non-const JSON array past its end adds null
        // elements, so a bare [0] would change the state's rows.
        QTRY_VERIFY(s.historyRows.size() == 1 && s.historyRows[0]["id"] == "later");
        QVERIFY(!s.historyFailed);
    }

    // Pinned rows come first and the others run from newest to oldest. q1 is the oldest (1000), so
    // pinning moves it from last to first and unpinning sends it back to the end, which a stable
    // list could not do by chance.
    void pinComesFirstAndUnpinMovesBack() {
        QuoteScreenState &s = loadedWith(Json::array({row("q1", 1000), row("q2", 2000), row("q3", 3000)}));
        QCOMPARE(ids(s.historyRows), QStringList({"q3", "q2", "q1"}));
        s.startChangeHistory(s.historyRows[2], QStringLiteral("pin"));
        QTRY_COMPARE(ids(s.historyRows), QStringList({"q1", "q3", "q2"}));
        QVERIFY(s.historyRows[0]["pinnedAt"].is_number_integer());
        // value(0) yields an empty request when none was sent, so a missing call fails the
        // comparison below and does not read outside the list.
        const testing::FakeRequest pin =
            m_h->service.requestsTo("POST", QStringLiteral("quote/quotes/q1/pin")).value(0);
        QCOMPARE(pin.body, QByteArray("{}"));
        QVERIFY(!pin.header("idempotency-key"));
        QCOMPARE(ids(readHistoryRecord()["rows"]), QStringList({"q1", "q3", "q2"}));
        // The new order alone does not show that the state is idle again, and the next change
        // should start from an idle one.
        QVERIFY(loaded(s));
        s.startChangeHistory(s.historyRows[0], QStringLiteral("unpin"));
        QTRY_COMPARE(ids(s.historyRows), QStringList({"q3", "q2", "q1"}));
        QVERIFY(s.historyRows[2]["pinnedAt"].is_null());
        QCOMPARE(m_h->service.requestsTo("POST", QStringLiteral("quote/quotes/q1/unpin")).value(0).body,
                 QByteArray("{}"));
    }

    // An id is data and may hold characters with a meaning in URLs. Sent raw, "a/b?c" would split
    // into two segments and turn "c/pin" into the query; escaped as a%2Fb%3Fc it stays one
    // segment, and the service reads the original id back.
    void anIdTravelsAsOneSegment() {
        QuoteScreenState &s = loadedWith(Json::array({row("a/b?c", 1000)}));
        s.startChangeHistory(s.historyRows[0], QStringLiteral("pin"));
        QTRY_VERIFY(!s.historyRows[0]["pinnedAt"].is_null());
        // Taking the last request assumes that nothing is sent after the pin. A list reload added
        // after a change would make this look at the wrong request.
        const testing::FakeRequest pin = m_h->service.requests().last();
        QCOMPARE(pin.segments, QStringList({"quote", "quotes", "a/b?c", "pin"}));
        QVERIFY(pin.target.startsWith("/api/v1/quote/quotes/a%2Fb%3Fc/pin?"));
    }

    void deleteAsksFirst_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    // The same delete with both answers. Cancelling must leave the list, the form and the draft id
    // untouched and send nothing; confirming must remove the row and cut the form's tie to the
    // deleted quote.
    void deleteAsksFirst() {
        QFETCH(bool, confirmed);
        QuoteScreenState &s = loadedWith(Json::array({row("q1", 1000), row("q2", 2000)}));
        QCOMPARE(s.selectedHistoryId, QStringLiteral("q2"));
        // The quote in the form is the one to delete.
        s.openQuote = std::pair(QStringLiteral("q2"), std::optional<QString>(QStringLiteral("r-1")));
        s.savedQuote = Json{{"id", "q2"}};
        s.saveBody = Json::object();
        s.idempotencyKey = QStringLiteral("k");
        // idFor creates the draft id when there is none and keeps it, so the cancelled case can
        // expect the same id in draftId afterwards.
        const QString draft = s.draftId.idFor(m_user);
        // Queued before the delete starts, as the question is answered from this list when it
        // comes up.
        m_h->answers << confirmed;
        s.startChangeHistory(s.historyRows[0], QStringLiteral("delete"));
        QTRY_COMPARE(m_h->questions.size(), 1);
        const QuoteScreenState::Question question = m_h->questions[0];
        QCOMPARE(question.title, QStringLiteral("删除报价记录？"));
        QCOMPARE(question.text, QStringLiteral("删除后将无法再打开或导出「报价 q2」。"));
        QCOMPARE(question.yesLabel, QStringLiteral("删除"));
        QVERIFY(question.destructive);
        QVERIFY(loaded(s));
        if (!confirmed) {
            QCOMPARE(m_h->service.count("POST", QStringLiteral("quote/quotes/q2/delete")), 0);
            QCOMPARE(ids(s.historyRows), QStringList({"q2", "q1"}));
            QVERIFY(s.openQuote && s.savedQuote && s.idempotencyKey);
            QCOMPARE(s.draftId.id, draft);
            return;
        }
        QTRY_COMPARE(ids(s.historyRows), QStringList{"q1"});
        // The selected row is gone, so the selection moves to the first one left.
        QCOMPARE(s.selectedHistoryId, QStringLiteral("q1"));
        // Checked before idFor is called below, since that call would create a new id and make the
        // last condition fail.
        QVERIFY(!s.openQuote && !s.savedQuote && !s.saveBody && !s.idempotencyKey && !s.draftId.id);
        // With no open quote the save path is the plain collection, so the next save creates a
        // quote and does not address the deleted one.
        QCOMPARE(quote_save::savePath(s.openQuote), QStringList{QStringLiteral("quotes")});
        QVERIFY(s.draftId.idFor(m_user) != draft);
        QCOMPARE(ids(readHistoryRecord()["rows"]), QStringList{"q1"});
    }

    // A confirmed delete that the service refuses. The row leaves the list only after success, so
    // here it stays, and the error code is turned into a message the user can act on.
    void aRefusedChangeKeepsTheList() {
        QuoteScreenState &s = loadedWith(Json::array({row("q1", 1000)}));
        m_h->service.fault("POST", QStringLiteral("quote/quotes/{id}/delete"),
                           FakeFault::status(404, QStringLiteral("QUOTE_NOT_FOUND")));
        m_h->answers << true;
        s.startChangeHistory(s.historyRows[0], QStringLiteral("delete"));
        QTRY_COMPARE(m_h->notices.size(), 1);
        QCOMPARE(m_h->notices[0].message, QStringLiteral("报价记录已不存在，请重新选择记录。"));
        QCOMPARE(ids(s.historyRows), QStringList{"q1"});
    }

    void aNewQuoteKeepsTheHighlightOffUntilARowIsOpened() {
        QuoteScreenState &s = loadedWith(Json::array({row("q1", 1000), row("q2", 2000)}));
        // What "新建报价单" leaves behind.
        s.selectedHistoryId.reset();
        // Without this flag the reload would select a row again, as cacheFirst shows for a first
        // load.
        s.historyDeselected = true;
        s.reloadHistory();
        QVERIFY(loaded(s));
        QVERIFY(!s.selectedHistoryId);
        m_h->quotes.add(m_user, savedQuote(savedInput({{"mode", "target_size"}}, "A-320")));
        // The row passed in is not in the loaded list; its id is enough to fetch the quote. The
        // recorded name is the saved quote's own and not the row's "报价 q-1", so the dialog gets
        // the fetched quote and not the list row.
        s.openHistory(row("q-1", 0));
        QTRY_COMPARE(m_snapshots.size(), 1);
        QCOMPARE_JSON(m_snapshots[0]["name"], Json("会议室大屏"));
        QCOMPARE(s.selectedHistoryId, QStringLiteral("q-1"));
        QVERIFY(!s.historyDeselected);
        QCOMPARE(m_h->service.count("GET", QStringLiteral("quote/quotes/q-1")), 1);
        QVERIFY(m_h->questions.isEmpty());  // closed without "编辑": the form stays
        QVERIFY(loaded(s));
        // Still the default title: looking at a quote does not touch the form.
        QCOMPARE(s.titleText, QStringLiteral("LED显示屏报价表"));
    }

    void aMalformedQuoteIsNotOpened_data() {
        QTest::addColumn<Json>("answer");
        QTest::newRow("no input") << Json{{"quote", {{"id", "q-1"}, {"name", "甲"}, {"result", Json::object()}}}};
        QTest::newRow("no quote") << Json{{"quotes", Json::array()}};
    }
    // An answer that lacks the quote, or the input needed to refill the form, is refused before
    // anything changes: the dialog is not shown and no row is highlighted. Unlike a failed list
    // load, this follows a user's action, so it does raise a notice.
    void aMalformedQuoteIsNotOpened() {
        QFETCH(Json, answer);
        QuoteScreenState &s = signedIn(false);
        m_h->service.fault("GET", QStringLiteral("quote/quotes/{id}"), FakeFault::answer(FakeResponse::json(answer)));
        s.openHistory(row("q-1", 0));
        QTRY_COMPARE(m_h->notices.size(), 1);
        QCOMPARE(m_h->notices[0].message, QStringLiteral("操作失败，请检查输入后重试。"));
        QVERIFY(m_h->notices[0].error);
        QVERIFY(m_snapshots.isEmpty());
        QVERIFY(!s.selectedHistoryId);
    }

    void editRefillsTheForm_data() {
        QTest::addColumn<Json>("layout");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("retired");
        // Target and grid both end at 3.2 by 1.6: ten columns of 320 mm are 3200 mm, ten rows of
        // 160 mm are 1600 mm, the same as the result's screen. One set of size checks therefore
        // serves all three cases.
        const Json target = {{"mode", "target_size"}, {"widthMm", "3200"}, {"heightMm", "1600"}};
        // A locked grid carries no size of its own: the result's screen gives it.
        const Json grid = {{"mode", "locked_grid"},
                           {"cols", 10},
                           {"rows", 10},
                           {"direction", "vertical"},
                           {"moduleWidthMm", "320"},
                           {"moduleHeightMm", "160"},
                           {"source", "drawing"}};
        QTest::newRow("target size") << target << QStringLiteral("A-320") << false << false;
        QTest::newRow("locked grid") << grid << QStringLiteral("A-320") << true << false;
        QTest::newRow("retired module") << target << QStringLiteral("GONE-1") << false << true;
    }
    void editRefillsTheForm() {
        QFETCH(Json, layout);
        QFETCH(QString, sku);
        QFETCH(bool, locked);
        QFETCH(bool, retired);
        QuoteScreenState &s = signedIn(false);
        // Needed before the quote is opened, because the form finds the module's model and the
        // equipment item by looking up the saved SKUs in the catalog.
        s.installCatalog(quotetest::formCatalog());
        // A leftover drawing from another project. It must be replaced by the quote's own in the
        // locked case and removed in the others, never kept.
        s.drawing = Json{{"layout", {{"mode", "locked_grid"}}}, {"power", Json::object()}, {"projectId", "old"}};
        s.setWidthText(QStringLiteral("5"));  // an edited form asks before it is replaced
        const QString oldDraft = s.draftId.idFor(m_user);
        m_h->quotes.add(m_user, savedQuote(savedInput(layout, sku.toUtf8().constData())));
        m_edit = true;
        m_h->answers << true;
        s.openHistory(row("q-1", 0));
        // openQuote is set only when the quote is taken over, so this waits through the fetch, the
        // dialog and the question.
        QTRY_VERIFY(s.openQuote.has_value());
        QCOMPARE(m_h->questions.size(), 1);
        QCOMPARE(m_h->questions[0].title, QStringLiteral("替换当前表单？"));
        QCOMPARE(m_h->questions[0].text, QStringLiteral("编辑这条报价记录会用记录中的数据替换当前表单。"));
        QCOMPARE(m_h->questions[0].yesLabel, QStringLiteral("替换并编辑"));
        QVERIFY(!m_h->questions[0].destructive);

        // Id and revision travel together: the form now edits this saved quote, and the revision
        // is the one the service sent.
        QCOMPARE(*s.openQuote, std::pair(QStringLiteral("q-1"), std::optional<QString>(QStringLiteral("r-7"))));
        // The draft id of the replaced form must not live on. It may be unset until it is next
        // needed, or already be a new one.
        QVERIFY(!s.draftId.id || *s.draftId.id != oldDraft);
        QCOMPARE(s.widthText, QStringLiteral("3.2"));
        QCOMPARE(s.heightText, QStringLiteral("1.6"));
        if (locked) {
            QVERIFY(s.drawing);
            // The layout goes back unchanged, the power data comes from the input's drawingPower,
            // and the project from the quote itself. The drawing is also tied to the current
            // account.
            QCOMPARE_JSON((*s.drawing)["layout"], layout);
            QCOMPARE_JSON((*s.drawing)["power"], savedInput(layout, "A-320")["drawingPower"]);
            QCOMPARE_JSON((*s.drawing)["projectId"], Json("p-1"));
            QCOMPARE(s.drawingAccount, m_user);
        } else {
            QVERIFY(!s.drawing && !s.drawingAccount);
        }
        QCOMPARE(s.moduleTypeId, QStringLiteral("indoor"));
        // A SKU missing from the catalog clears both model and SKU, so the user has to choose
        // again; the module type stays, and the rest of the form is filled as usual.
        QCOMPARE(s.moduleModelId, retired ? std::nullopt : std::optional<QString>(QStringLiteral("model-a")));
        QCOMPARE(s.moduleSku, retired ? std::nullopt : std::optional<QString>(sku));
        QCOMPARE(s.controlMode, QStringLiteral("async"));
        QCOMPARE(s.controlBrandId, QStringLiteral("brand-control"));
        QVERIFY(!s.powerBrandId);
        QCOMPARE(s.loadTier, qint64(6));
        QCOMPARE(s.equipmentItems, (QMap<QString, QString>{{QStringLiteral("power"), QStringLiteral("psu")}}));
        QCOMPARE(s.equipmentSkus, (QMap<QString, QString>{{QStringLiteral("power"), QStringLiteral("PSU-1")}}));
        // The cabinet's variant is not in the catalog: its "specific" choice goes.
        QCOMPARE(s.equipmentChoices, (QMap<QString, QString>{{QStringLiteral("power"), QStringLiteral("specific")},
                                                             {QStringLiteral("processor"), QStringLiteral("own")}}));
        QCOMPARE(s.accessories, (QMap<QString, bool>{{QStringLiteral("magnet"), false}}));
        QCOMPARE(s.overrides, (QMap<QString, qint64>{{QStringLiteral("module"), 8800}}));
        // 650 hundredths of a percent read as "6.5", and 1000 as "10" without trailing zeros.
        QCOMPARE(s.taxText, QStringLiteral("6.5"));
        QCOMPARE(s.markupText, QStringLiteral("10"));
        QCOMPARE(s.validityText, QStringLiteral("30"));
        QCOMPARE(s.savedQuoteDate->date(), QDate(2026, 3, 7));
        QCOMPARE(s.titleText, QStringLiteral("会议室大屏"));
        QCOMPARE(s.contactText, QStringLiteral("王工"));
        QCOMPARE(s.phoneText, QStringLiteral("13800000000"));
        QVERIFY(s.optionalServicesEnabled);
        // The selection uses full item ids, with "fixed-" in front of the two listed services.
        // "own-1" is selected although optionalServiceIds does not name it.
        QCOMPARE(s.selectedOptionalIds, (QSet<QString>{QStringLiteral("fixed-service"),
                                                       QStringLiteral("fixed-shipping"), QStringLiteral("own-1")}));
        QCOMPARE(s.customItems.size(), size_t(1));
        QCOMPARE_JSON(s.customItems[0]["id"], Json("own-1"));
        // Area mode has no quantity; prices shift on their digits.
        QCOMPARE(s.serviceFields[QStringLiteral("service")].quantity, QString());
        QCOMPARE(s.serviceFields[QStringLiteral("service")].unitPrice, QStringLiteral("1500"));
        QCOMPARE(s.serviceFields[QStringLiteral("service")].notes, QStringLiteral("按面积"));
        QCOMPARE(s.serviceFields[QStringLiteral("shipping")].quantity, QStringLiteral("2"));
        QCOMPARE(s.serviceFields[QStringLiteral("shipping")].unitPrice, QStringLiteral("123.45"));
        QCOMPARE(s.serviceFields[QStringLiteral("audio")].unitPrice, QString());
        // The refilled form counts as edited and has no result: the saved result is not carried
        // over with the input.
        QVERIFY(s.edited && !s.result);

        const QString stale = QStringLiteral("部分原规格已停用，请重新选择模组或设备。");
        QCOMPARE(m_h->notices.size(), retired ? 1 : 0);
        if (retired) QCOMPARE(m_h->notices[0].message, stale);
    }

    // The counterpart of the question above: an untouched form has nothing to lose, so no
    // confirmation is asked. No answer is queued here, and the list of questions must stay empty.
    void aFreshFormIsReplacedWithoutAsking() {
        QuoteScreenState &s = signedIn(false);
        s.installCatalog(quotetest::formCatalog());
        m_h->quotes.add(m_user, savedQuote(savedInput({{"mode", "target_size"}, {"widthMm", "1000"}}, "A-320")));
        m_edit = true;
        s.openHistory(row("q-1", 0));
        QTRY_COMPARE(s.widthText, QStringLiteral("1"));
        QVERIFY(m_h->questions.isEmpty());
        // The result's screen stands in for the height the layout lacks.
        QCOMPARE(s.heightText, QStringLiteral("1.6"));
    }

    void theSnapshotExportsOnceAtATime() {
        QuoteScreenState &s = signedIn(false);
        m_h->quotes.add(m_user, savedQuote(savedInput({{"mode", "target_size"}}, "A-320")));
        QStringList saves;
        // The first saver is left empty; only the second, which receives the Excel bytes, is used
        // in this test.
        s.setFileSavers({}, [&saves](QString baseName, QByteArray bytes) { return savedTo(baseName, bytes, &saves); });
        // The delay keeps the first export running when the second press comes. With an instant
        // answer the two could run one after the other and both be saved.
        m_h->service.fault("GET", QStringLiteral("quote/quotes/{id}/export"), FakeFault::delayed(200));
        QPointer<QuoteScreenState> state(&s);
        // Replaces the recorder that signedIn installed, since this test needs the dialog to stay
        // open until the export is done.
        s.setSnapshotShower([state](QuoteScreenState::SnapshotPtr snapshot) {
            return exportTwiceThenClose(state, std::move(snapshot), false);
        });
        s.openHistory(row("q-1", 0));
        QTRY_COMPARE(saves.size(), 1);
        // The file is named after the quote's title. The bytes hold the quote's id, which shows
        // that the file belongs to the quote on display.
        QCOMPARE(saves[0], QStringLiteral("会议室大屏:PKq-1"));
        QTRY_COMPARE(m_h->notices.size(), 1);
        QCOMPARE(m_h->notices[0].message, QStringLiteral("Excel 已导出"));
        QCOMPARE(m_h->service.count("GET", QStringLiteral("quote/quotes/q-1/export")), 1);
        QVERIFY(!s.busy);
    }
};

REGISTER_TEST(QuoteHistoryTest)

class QuoteHistoryPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Uses the harness's state and service, so it is declared after m_h and also reset before it.
    std::unique_ptr<QuoteScreen> m_screen;
    QString m_user;

    // Signs in first, so the screen asks for this account's history as soon as it opens. A fault
    // for that first load must be armed before this call.
    QuoteScreen &openScreen(QSize size) {
        m_user = m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        m_screen = m_h->showScreen(size);
        return *m_screen;
    }
    QuoteScreenState &state() { return *m_screen->state(); }
    // Three saved quotes; "q-1" holds a quote generated on the fake's catalog
    // (the form keeps that result, so taking the quote over asks first).
    void seedRows() {
        // Generating needs the catalog and an idle state, and both are still on their way right
        // after the screen opens.
        if (!QTest::qWaitFor([this] { return state().publicCatalog && !state().busy; }, 5000)) qFatal("no catalog");
        state().setTitleText(QStringLiteral("会议室大屏"));
        state().generateQuote();
        if (!QTest::qWaitFor([this] { return state().result && !state().busy; }, 10000)) qFatal("nothing generated");
        // Takes the input the result was generated from, then swaps savedQuote's small result for
        // the generated one, so the snapshot has a complete quote to paint.
        Json quote = savedQuote(*state().resultInput);
        quote["result"] = *state().result;
        quote["number"] = "BJ-20260307-001";
        // These go straight into the fake store. A screen that is already open does not learn of
        // them until the list is loaded again, so callers reload or press retry afterwards.
        m_h->quotes.add(m_user, quote);
        m_h->quotes.add(m_user, {{"id", "q-2"}, {"name", "展厅 P2.5 室内屏"}, {"createdAt", 1'700'100'000'000}});
        m_h->quotes.add(m_user, {{"id", "q-3"},
                                 {"name", "户外广告屏（含钢结构）"},
                                 {"createdAt", 1'700'200'000'000},
                                 {"pinnedAt", 1'700'300'000'000}});
    }
    // Finds the nearest scroll area around a widget, or null. It is looked up again after a resize
    // because the panel moves between the sidebar and the body, which scroll separately.
    static QScrollArea *scrollerOf(QWidget *widget) {
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w)) return area;
        return nullptr;
    }
    // Null once the dialog is gone, which the tests also use to tell that it has closed.
    AppDialog *snapshotDialog() { return m_screen->findChild<AppDialog *>(QStringLiteral("QuoteSnapshotDialog")); }
    // Searches by the visible label and returns null when the dialog is closed or has no such
    // button.
    AppButton *footerButton(const QString &label) {
        AppDialog *dialog = snapshotDialog();
        if (!dialog) return nullptr;
        for (AppButton *button : dialog->findChildren<AppButton *>())
            if (button->config().label == label) return button;
        return nullptr;
    }
    // Opens "q-1" as a user would. It returns null when a step times out, so the calling test can
    // report the failure itself.
    AppDialog *openSnapshot() {
        QuoteHistoryPanel *panel = m_screen->historyPanel();
        if (!QTest::qWaitFor([panel] { return panel->list()->row(QStringLiteral("q-1")); }, 5000)) return nullptr;
        // While the state is busy the rows have no press handler, so a click made too early would
        // do nothing and the wait for the dialog would run out.
        if (!QTest::qWaitFor([this] { return !state().busy && !state().catalogLoading; }, 5000)) return nullptr;
        panel->list()->row(QStringLiteral("q-1"))->button()->click();
        if (!QTest::qWaitFor([this] { return snapshotDialog() && snapshotDialog()->isVisible(); }, 5000))
            return nullptr;
        QTest::qWait(300);  // the entry animation
        return snapshotDialog();
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        // The screen works on the harness's state, so it has to go first.
        m_screen.reset();
        m_h.reset();
    }

    void whatThePanelOffers_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Json>("rows");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("emptyText");  // empty: no text shown
        const Json rows = Json::array({row("q2", 2000, 5000), row("q1", 1000)});
        QTest::newRow("signed out") << false << Json::array() << false << false << false
                                    << QStringLiteral("登录后查看报价记录");
        QTest::newRow("no quotes") << true << Json::array() << false << false << false
                                   << QStringLiteral("暂无报价记录");
        QTest::newRow("failed load") << true << Json::array() << true << false << false << QString();
        QTest::newRow("draft pending") << true << rows << false << true << false << QString();
        QTest::newRow("busy") << true << rows << false << true << true << QString();
    }
    // Sets the state's fields directly and builds the panel afterwards, so no load is involved and
    // the panel must show the right things from its first update.
    void whatThePanelOffers() {
        QFETCH(bool, signedIn);
        QFETCH(Json, rows);
        QFETCH(bool, failed);
        QFETCH(bool, draft);
        QFETCH(bool, busy);
        QFETCH(QString, emptyText);
        // The user exists in the signed-out case too, so the only difference there is the missing
        // sign-in.
        m_h->addUser();
        if (signedIn && !m_h->signIn()) QFAIL("sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.historyRows = rows;
        s.selectedHistoryId = QStringLiteral("q2");
        s.historyFailed = failed;
        if (draft) s.pendingDraft = Json{{"path", "quotes"}};
        s.busy = busy;
        QuoteHistoryPanel panel(&s);
        panel.resize(320, 400);
        panel.show();
        QCOMPARE(panel.heading()->text(), QStringLiteral("报价表记录"));
        QCOMPARE(panel.newQuoteButton()->toolTip(), QStringLiteral("新建报价单"));
        QCOMPARE(panel.newQuoteButton()->isEnabled(), !busy);
        QCOMPARE(panel.draftButton()->isVisible(), draft);
        QCOMPARE(panel.draftButton()->config().label, QStringLiteral("提交本地报价草稿"));
        QCOMPARE(panel.draftButton()->config().variant, ButtonVariant::Outline);
        QCOMPARE(panel.draftButton()->isEnabled(), !busy);
        QCOMPARE(panel.retryButton()->isVisible(), failed);
        QCOMPARE(panel.retryButton()->config().label, QStringLiteral("重试加载记录"));
        // Holds in the busy case as well, where the button is hidden: retry does not follow the
        // busy flag as the new-quote and draft buttons do.
        QVERIFY(panel.retryButton()->isEnabled());
        // After a failed load with no rows the retry button stands alone, since "no quotes yet"
        // would be a false statement.
        QCOMPARE(panel.emptyLabel()->isVisible(), !emptyText.isEmpty());
        if (!emptyText.isEmpty()) QCOMPARE(panel.emptyLabel()->text(), emptyText);
        QCOMPARE(panel.list()->isVisible(), !rows.empty());
        // The panel keeps the order of the state's rows.
        QCOMPARE(panel.list()->keys(), ids(rows));
        // The data tag becomes part of the picture's name, with spaces turned into dashes: "signed
        // out" gives "panel-signed-out".
        testing::shot(&panel, QStringLiteral("history"),
                      QStringLiteral("panel-") +
                          QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (rows.empty()) return;
        RecordListRow *first = panel.list()->row(QStringLiteral("q2"));
        QVERIFY(first->config().selected && first->config().pinned);
        QVERIFY(!panel.list()->row(QStringLiteral("q1"))->config().selected);
        // A busy state takes both the menu and the press handler from the rows, so no second
        // action can start from the list while one is running.
        QCOMPARE(first->hasMenu(), !busy);
        QCOMPARE(bool(first->config().onPressed), !busy);
        if (!busy) {
            QCOMPARE(first->menuEntries(),
                     QStringList({QStringLiteral("取消置顶"), QString(), QStringLiteral("删除")}));
            QVERIFY(panel.list()->row(QStringLiteral("q1"))->menuEntries().contains(QStringLiteral("置顶")));
        }
    }

    void theRetryAsksAgain() {
        // Two drops, because the GET is sent again after the first; with only one the load would
        // succeed and no retry button would appear.
        m_h->service.fault("GET", kListPath, FakeFault::dropped().repeat(2));
        QuoteScreen &screen = openScreen({1440, 900});
        QuoteHistoryPanel *panel = screen.historyPanel();
        QTRY_VERIFY(panel->retryButton()->isVisible());
        testing::shot(panel, QStringLiteral("history"), QStringLiteral("panel-retry"));
        // Added only after the failure was seen, so the three rows can come from nothing but the
        // retry.
        seedRows();
        panel->retryButton()->click();
        QTRY_COMPARE(panel->list()->keys().size(), 3);
        QVERIFY(!panel->retryButton()->isVisible());
    }

    void thePanelWithRows() {
        QuoteScreen &screen = openScreen({1440, 900});
        seedRows();
        // The screen's first load ran before the rows were added.
        state().reloadHistory();
        QuoteHistoryPanel *panel = screen.historyPanel();
        QTRY_COMPARE(panel->list()->keys().size(), 3);
        QTRY_VERIFY(!state().catalogLoading && panel->isVisible());
        QVERIFY(screen.sidebar()->isAncestorOf(panel));
        if (QScrollArea *area = scrollerOf(panel)) area->ensureWidgetVisible(panel);
        QTest::qWait(100);
        testing::shot(screen.sidebar(), QStringLiteral("history"), QStringLiteral("panel-sidebar-1440"));
        // Narrow: the settings and the history move into the body.
        screen.resize(660, 900);
        QTRY_VERIFY(!screen.sidebarShown());
        QTRY_VERIFY(panel->isVisible());
        // The panel sits further down in the body, so it is scrolled into view with a 200-pixel
        // margin below and above.
        if (QScrollArea *area = scrollerOf(panel)) area->ensureWidgetVisible(panel, 0, 200);
        QTest::qWait(100);
        testing::shot(&screen, QStringLiteral("history"), QStringLiteral("panel-body-660"));
        // Long names have to fit the narrow panel; a row wider than it would be cut off.
        for (RecordListRow *r : panel->list()->rows())
            QVERIFY2(r->width() <= panel->width(), qPrintable(r->config().name));
    }

    void theSnapshotDialog_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1440x900") << QSize(1440, 900);
        QTest::newRow("smallest") << QSize(760, 520);
    }
    void theSnapshotDialog() {
        QFETCH(QSize, window);
        QuoteScreen &screen = openScreen(window);
        seedRows();
        state().reloadHistory();
        AppDialog *dialog = openSnapshot();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("会议室大屏"));
        QVERIFY(dialog->width() <= quotehistoryview::kSnapshotDialogMaxWidth);
        auto *paper = dialog->findChild<QuoteSnapshotPaper *>();
        QVERIFY(paper);
        const int paperWidth = paper->report()->width();
        QVERIFY(paperWidth >= QuoteSnapshotPaper::kMinWidth && paperWidth <= QuoteSnapshotPaper::kMaxWidth);
        // The paper never shrinks below its minimum width. In a window too narrow for it, it
        // scrolls sideways; otherwise no scroll bar may show.
        QCOMPARE(paper->horizontalScrollBar()->isVisible(), paper->width() < QuoteSnapshotPaper::kMinWidth);
        QVERIFY(paper->report()->paintedTexts().contains(QStringLiteral("会议室大屏")));
        QCOMPARE(state().selectedHistoryId, QStringLiteral("q-1"));
        testing::shot(&screen, QStringLiteral("history"),
                      QStringLiteral("snapshot-%1x%2").arg(window.width()).arg(window.height()));

        // "编辑" waits for the catalog.
        AppButton *edit = footerButton(QStringLiteral("编辑"));
        QVERIFY(edit && edit->isEnabled());
        QCOMPARE(edit->config().variant, ButtonVariant::Outline);
        // The flag alone changes nothing on screen; the dialog updates its button on the changed
        // signal, so both are needed each time.
        state().catalogLoading = true;
        emit state().changed();
        QVERIFY(!edit->isEnabled());
        state().catalogLoading = false;
        emit state().changed();
        QVERIFY(edit->isEnabled());
        // A different title makes the refill visible. Without it the form would already show the
        // title expected at the end.
        state().setTitleText(QStringLiteral("别的标题"));
        edit->click();
        QTRY_VERIFY(!snapshotDialog());
        // The shown result would be lost: the question comes first.
        AppButton *replace = nullptr;
        // The assignment is intended: the macro repeats it until the button is found and visible,
        // and leaves the pointer for the checks below.
        QTRY_VERIFY(replace = testing::findVisibleByAccessibleName<AppButton>(&screen, QStringLiteral("替换并编辑")));
        QCOMPARE(replace->config().variant, ButtonVariant::Primary);
        replace->click();
        QTRY_COMPARE(state().titleText, QStringLiteral("会议室大屏"));
        QCOMPARE(state().widthText, QStringLiteral("3.2"));
        // The generated result belonged to the form that was replaced, so it goes with it.
        QVERIFY(!state().result);
        QCOMPARE(state().openQuote->first, QStringLiteral("q-1"));
    }

    // The same rule as in theSnapshotExportsOnceAtATime, here through the real button: two quick
    // clicks give one request, one file and one toast, and the dialog remains usable.
    void theDialogExportsOnceWhilePressedTwice() {
        openScreen({1440, 900});
        QStringList saves;
        state().setFileSavers({}, [&saves](QString baseName, QByteArray bytes) {
            return savedTo(baseName, bytes, &saves);
        });
        // Holds the export open long enough for the second click to fall inside it.
        m_h->service.fault("GET", QStringLiteral("quote/quotes/{id}/export"), FakeFault::delayed(200));
        seedRows();
        state().reloadHistory();
        QVERIFY(openSnapshot());
        AppButton *exportButton = footerButton(QStringLiteral("导出 Excel"));
        QVERIFY(exportButton);
        exportButton->click();
        exportButton->click();
        QTRY_COMPARE(saves.size(), 1);
        QTRY_VERIFY(m_screen->lastToast().isShowing());
        QCOMPARE(m_screen->lastToast().toast()->message(), QStringLiteral("Excel 已导出"));
        QCOMPARE(m_h->service.count("GET", QStringLiteral("quote/quotes/q-1/export")), 1);
        QVERIFY(snapshotDialog());  // it stays open
        // The button comes back after the export, so the user can export again from the same
        // dialog.
        QTRY_VERIFY(exportButton->isEnabled());
    }
};

REGISTER_TEST(QuoteHistoryPanelTest)

#include "test_history.moc"
