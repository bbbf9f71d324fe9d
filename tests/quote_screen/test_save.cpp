// The save of a priced quote against the fake quote store: the request and
// the local draft that holds it before it is sent, retries that send the same
// bytes, the refusals and what they leave of the draft, the update after a
// save, the new quote, and the toolbar that offers all of it.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/quote_money.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/two_ends_row.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_sidebar.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

using quotetest::Harness;
using testing::FakeFault;
using testing::FakeRequest;
using Json = nlohmann::ordered_json;

// QTRY_COMPARE for JSON values.
#define QTRY_COMPARE_JSON_WITH_TIMEOUT(actual, expected, timeout)                                                      \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeout);                                        \
        QCOMPARE_JSON(actual, expected);                                                                               \
    } while (false)

namespace {

// The path of a new quote is also the beginning of every update path, quote/quotes/<id>/update, so
// saves() finds both kinds with it.
const QString kNewQuotes = QStringLiteral("quote/quotes");

// Keys come back in the order they were written, because Json here is ordered_json. The tests can
// therefore check the order in a request body and not just its content.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

// A header that was not sent reads as empty text, so a comparison fails instead of the test
// stopping on an empty optional.
QString headerText(const FakeRequest &request, const QByteArray &name) {
    return QString::fromUtf8(request.header(name).value_or(QByteArray()));
}

QStringList texts(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *text : list)
        out << QString::fromUtf8(text);
    return out;
}

// Formats the total with the same function the application uses, so a notice can be compared with
// it letter by letter. The result must have a summary.
QString money(const Json &result) { return QString::fromStdString(quoteMoney(result["summary"]["totalFen"])); }

}  // namespace

class QuoteSaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // The id of the account that priced() added. It leads to the draft on disk and to the stored
    // quotes, and stays usable after a sign-out or after the state is gone.
    QString m_owner;
    QuoteScreenState &state() { return *m_h->state; }

    // A signed-in account's priced result, as the engine computed it.
    QuoteScreenState &priced() {
        // The order matters: the account must be signed in before the state opens and gets the
        // priced catalog, and the structure must be chosen before generating. Failures end in
        // qFatal because QVERIFY returns without a value and cannot be used in a function that
        // returns one.
        m_owner = m_h->addUser();
        if (!m_h->signIn()) qFatal("the fake's sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.installCatalog(m_h->catalog.answerFor(true));
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!idle()) qFatal("the structure was not chosen");
        regenerate();
        return s;
    }
    bool idle() {
        return QTest::qWaitFor([this] { return !state().busy; }, 10000);
    }
    void regenerate() {
        state().generateQuote();
        // Being idle is not enough, since a failed generation ends idle too. canSave() is what
        // tells that a result came out which this account may save.
        if (!idle() || !state().canSave()) qFatal("the quote was not priced for the account");
    }
    void saveAndWait() {
        state().saveCurrentQuote();
        QVERIFY(idle());
    }
    QString draftPath() const { return QuoteScreenState::quoteStorage(m_owner).filePath(QStringLiteral("draft")); }
    // The owner's draft record as it is on disk.
    Json draftOnDisk() const {
        // A missing file gives a null Json and unreadable content a discarded one, without an
        // exception. Neither equals the empty object that marks a draft as dealt with, so the
        // tests can tell these cases apart.
        QFile file(draftPath());
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // Creates and updates in the order the fake service received them. Copies that the network
    // layer sent again are included, so tests on dropped requests compare counts with
    // greater-than.
    QList<FakeRequest> saves() const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : m_h->service.requests())
            if (request.method == "POST" && request.path.startsWith(kNewQuotes)) out << request;
        return out;
    }
    QString lastNotice() const { return m_h->notices.isEmpty() ? QString() : m_h->notices.last().message; }
    // The draft record the request is: {"path", "body", "key"}.
    static Json recordOf(const FakeRequest &request, const QString &path) {
        // Built from what the service received, so comparing it with the draft proves that the
        // draft holds what went out. The path is the short form kept in the draft, not the full
        // target with its query.
        return Json{{"path", path.toStdString()},
                    {"body", request.json()},
                    {"key", headerText(request, "idempotency-key").toStdString()}};
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() { m_h.reset(); }

    void theRequestIsOnDiskBeforeItIsSent() {
        QuoteScreenState &s = priced();
        QCOMPARE(s.primaryActionLabel(), QStringLiteral("保存报价"));
        // The delay holds the answer back for 400 ms, which gives the test time to look at the
        // disk between sending and answering.
        m_h->service.fault("POST", kNewQuotes, FakeFault::delayed(400));
        s.saveCurrentQuote();
        QTRY_COMPARE(saves().size(), 1);
        const FakeRequest request = saves().first();
        // The service has the request but has not answered yet.
        QVERIFY(s.busy);
        // The draft must already be complete here. If it were written after the answer, a crash in
        // between would lose the one record of what was sent.
        QCOMPARE_JSON(draftOnDisk(), recordOf(request, QStringLiteral("quotes")));

        QCOMPARE(request.target, QByteArray("/api/v1/quote/quotes?channel=production"));
        QVERIFY(headerText(request, "content-type").startsWith(QStringLiteral("application/json")));
        QVERIFY(request.bearer());
        QCOMPARE(m_h->service.sessionOf(request)->userId, m_owner);
        // The 4 at the start of the third group is the version, and 8, 9, a or b at the start of
        // the fourth is the variant. That is the form of a random UUID.
        const QRegularExpression uuid4(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid4.match(headerText(request, "idempotency-key")).hasMatch(),
                 qPrintable(headerText(request, "idempotency-key")));
        const Json body = request.json();
        // The order of the keys is checked too, as the body is kept and sent again as it is.
        const std::vector<std::string> order = {"id",   "input",   "calculationHash", "releaseVersion",
                                                "name", "contact", "phone",           "quoteDate"};
        QVERIFY(keysOf(body) == order);
        // The quote's id is made here and not by the service, so a repeated create names the same
        // quote.
        QVERIFY(uuid4.match(QString::fromStdString(body["id"].get<std::string>())).hasMatch());
        // The body carries the input that the result was computed from, together with that
        // result's hash, so the two always belong together.
        QCOMPARE_JSON(body["input"], *s.resultInput);
        QCOMPARE(QString::fromStdString(body["calculationHash"].get<std::string>()), *s.calculationHash);
        QCOMPARE_JSON(body["releaseVersion"], Json("2024.06"));
        QCOMPARE_JSON(body["name"], Json("LED显示屏报价表"));
        QCOMPARE_JSON(body["quoteDate"], Json(QDate::currentDate().toString(Qt::ISODate).toStdString()));

        QVERIFY(idle());
        // A delivered draft is replaced by an empty object; the file itself stays.
        QCOMPARE_JSON(draftOnDisk(), Json::object());
        QCOMPARE(lastNotice(), QStringLiteral("报价已保存"));
        const Json stored = m_h->quotes.quotes(m_owner).first();
        QCOMPARE_JSON(stored["id"], body["id"]);
        QVERIFY(s.savedQuote);
        // The open quote is a pair of id and revision. The next save needs both: the id for its
        // path and the revision as its base.
        QCOMPARE(s.openQuote->first, QString::fromStdString(stored["id"].get<std::string>()));
        QCOMPARE(s.openQuote->second, QString::fromStdString(stored["revision"].get<std::string>()));
        QCOMPARE(s.selectedHistoryId, s.openQuote->first);
        // The id has been used up by the stored quote. Keeping it would make a later new quote
        // collide with this one.
        QVERIFY(!s.draftId.id);
        QVERIFY(!s.pendingDraft);
        QCOMPARE(s.primaryActionLabel(), QStringLiteral("已保存"));
        QVERIFY(!s.primaryActionEnabled());
    }

    // (The network layer may itself send a dropped request once more; every
    // copy is the same request.)
    void aDroppedSaveIsSentAgainByteForByte() {
        QuoteScreenState &s = priced();
        // A repeat of -1 drops every matching request until clearFaults, including any that the
        // network layer sends again by itself.
        m_h->service.fault("POST", kNewQuotes, FakeFault::dropped().repeat(-1));
        saveAndWait();
        QCOMPARE(m_h->notices.last().message, QStringLiteral("网络不可用，请重试。"));
        QVERIFY(m_h->notices.last().error);
        const FakeRequest first = saves().first();
        // The draft is kept twice, in memory for the retry and on disk for a later start. Both
        // must equal the request that was lost.
        QCOMPARE_JSON(*s.pendingDraft, recordOf(first, QStringLiteral("quotes")));
        QCOMPARE_JSON(draftOnDisk(), *s.pendingDraft);

        const qsizetype sent = saves().size();
        saveAndWait();
        QVERIFY(saves().size() > sent);
        // Target, body and key must all match. The service may have stored a request whose answer
        // was lost, and the same key with the same bytes is what lets it recognise the repeat.
        for (const FakeRequest &again : saves()) {
            QCOMPARE(again.target, first.target);
            QCOMPARE(again.body, first.body);
            QCOMPARE(again.header("idempotency-key"), first.header("idempotency-key"));
        }
        // Nothing has been stored so far, so the single quote at the end comes from the edited
        // save.
        QVERIFY(m_h->quotes.quotes(m_owner).isEmpty());
        m_h->service.clearFaults();

        // Another result is another request: a new key, the same quote id.
        s.setWidthText(QStringLiteral("4"));
        regenerate();
        saveAndWait();
        const FakeRequest edited = saves().last();
        // The key stands for one exact request, so a changed body needs a new one. The id stands
        // for the quote, and that is still the same unsaved one.
        QVERIFY(edited.header("idempotency-key") != first.header("idempotency-key"));
        QCOMPARE_JSON(edited.json()["id"], first.json()["id"]);
        QVERIFY(edited.json()["input"] != first.json()["input"]);
        QCOMPARE(lastNotice(), QStringLiteral("报价已保存"));
        QCOMPARE(m_h->quotes.quotes(m_owner).size(), 1);
        QVERIFY(!s.pendingDraft);
    }

    // A raised price: the refused save leaves no draft, and the next
    // generation of the same input reports the new total once.
    void aPriceChangeIsReportedAfterTheNextGeneration() {
        QuoteScreenState &s = priced();
        // Taken before the catalog changes, because the old result will be gone by the time the
        // notice is checked.
        const QString oldTotal = money(*s.result);
        Json document = m_h->catalog.document();
        document["releaseVersion"] = "2024.07";
        // The module goes from 12000 to 13000 fen, so the total must rise. The same release name
        // is set in the quote store below, which then refuses a save that still names 2024.06.
        document["calculation"]["accountPricing"]["prices"]["MOD-P2-320"] = 13000;
        m_h->catalog.setDocument(document);
        m_h->quotes.setCurrentRelease(Json("2024.07"));

        saveAndWait();
        QCOMPARE(lastNotice(), QStringLiteral("目录或价格已更新，请刷新目录并重新生成。"));
        QCOMPARE_JSON(draftOnDisk(), Json::object());
        QVERIFY(!s.pendingDraft);
        // The change is remembered apart from the draft. The draft is useless now, as its prices
        // are out of date, but the next generation needs the old total for its notice.
        QVERIFY(s.priceChange);

        s.refreshCatalog();
        QVERIFY(m_h->settled());
        QVERIFY(!s.result);  // the new prices dropped the old result
        // Counted after the refresh, so that notices from the refresh itself do not disturb the
        // comparison.
        const qsizetype before = m_h->notices.size();
        regenerate();
        QCOMPARE(m_h->notices.size(), before + 1);
        QCOMPARE(lastNotice(), QStringLiteral("报价合计由 ¥") + oldTotal + QStringLiteral(" 更新为 ¥") +
                                   money(*s.result) + QStringLiteral("，请核对后保存。"));
        QVERIFY(oldTotal != money(*s.result));
        // The same input is generated again to show that the notice is used up after its first
        // appearance.
        regenerate();
        QCOMPARE(m_h->notices.size(), before + 1);
        saveAndWait();
        QCOMPARE(lastNotice(), QStringLiteral("报价已保存"));
    }

    void refusalsAndTheDraft_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Whether the draft survives the refusal. In this table the version conflict alone drops
        // it, since its base revision can never match again; after the others the request stays
        // for a retry.
        QTest::addColumn<bool>("kept");
        QTest::newRow("version conflict") << 409 << QStringLiteral("QUOTE_VERSION_CONFLICT")
                                          << QStringLiteral("报价已在别处更新，请重新打开记录后编辑。") << false;
        QTest::newRow("id taken") << 409 << QStringLiteral("QUOTE_ID_TAKEN")
                                  << QStringLiteral("这份报价已保存，请从报价记录中打开后继续。") << true;
        QTest::newRow("number limit") << 409 << QStringLiteral("QUOTE_NUMBER_LIMIT")
                                      << QStringLiteral("该报价日期的 999 个编号已用完。") << true;
        QTest::newRow("quote date") << 400 << QStringLiteral("INVALID_QUOTE_DATE")
                                    << QStringLiteral("请选择有效的报价日期。") << true;
        QTest::newRow("not ready") << 400 << QStringLiteral("QUOTE_NOT_READY")
                                   << QStringLiteral("报价尚未生成完整金额，无法保存。") << true;
        QTest::newRow("other code") << 500 << QStringLiteral("SOMETHING_ELSE")
                                    << QStringLiteral("操作失败，请检查输入后重试。") << true;
    }
    void refusalsAndTheDraft() {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, kept);
        QuoteScreenState &s = priced();
        m_h->service.fault("POST", kNewQuotes, FakeFault::status(status, code));
        saveAndWait();
        QCOMPARE(lastNotice(), message);
        QVERIFY(m_h->notices.last().error);
        // Memory and disk must agree on whether there is still a draft.
        QCOMPARE(s.pendingDraft.has_value(), kept);
        QCOMPARE(draftOnDisk() == Json::object(), !kept);
        QVERIFY(!s.savedQuote);
        // None of these codes is about prices, so no notice of a new total may be prepared for the
        // next generation.
        QVERIFY(!s.priceChange);
    }

    void aBlankTitleSendsNothing() {
        QuoteScreenState &s = priced();
        // Spaces alone count as a blank title.
        s.setTitleText(QStringLiteral("   "));
        saveAndWait();
        QCOMPARE(lastNotice(), QStringLiteral("请输入报价单标题。"));
        QVERIFY(saves().isEmpty());
        // The title is checked before a request is built, so there is no draft file at all, not
        // even one with an empty object.
        QVERIFY(!QFile::exists(draftPath()));
    }

    void theNextSaveUpdatesUntilANewQuoteIsChosen() {
        QuoteScreenState &s = priced();
        saveAndWait();
        // The pair is copied here, so revision still holds the old value after the update has
        // replaced the state's own.
        const auto [id, revision] = *s.openQuote;
        const QString firstId = id;
        s.setWidthText(QStringLiteral("4"));
        QCOMPARE(s.primaryActionLabel(), QStringLiteral("生成报价"));
        regenerate();
        QCOMPARE(s.primaryActionLabel(), QStringLiteral("保存报价"));
        saveAndWait();
        const FakeRequest update = saves().last();
        // The id moves from the body into the path, and baseRevision takes its place as the first
        // key. The service can compare it with the stored revision and refuse an update that is
        // based on an older one.
        QCOMPARE(update.path, QStringLiteral("quote/quotes/") + firstId + QStringLiteral("/update"));
        QCOMPARE(QString::fromStdString(keysOf(update.json()).front()), QStringLiteral("baseRevision"));
        QCOMPARE_JSON(update.json()["baseRevision"], Json(revision->toStdString()));
        QVERIFY(!update.json().contains("id"));
        QCOMPARE(lastNotice(), QStringLiteral("报价已保存"));
        // Each update brings a new revision. Keeping the old one would turn the next save into a
        // conflict.
        QVERIFY(s.openQuote->second != revision);

        // Detaching forgets which quote is open but keeps the form, so the same content is saved
        // as a second quote under an id of its own.
        s.detachOpenQuote();
        QVERIFY(!s.openQuote);
        regenerate();
        saveAndWait();
        const FakeRequest fresh = saves().last();
        QCOMPARE(fresh.path, kNewQuotes);
        QVERIFY(fresh.json()["id"] != Json(firstId.toStdString()));
        QCOMPARE(m_h->quotes.quotes(m_owner).size(), 2);
    }

    // The result was edited while the service stored it: the quote is open
    // now all the same, so the next save updates it instead of reusing the id.
    void aSaveAnsweredAfterAnEditStillOpensTheQuote() {
        QuoteScreenState &s = priced();
        m_h->service.fault("POST", kNewQuotes, FakeFault::delayed(400));
        s.saveCurrentQuote();
        QTRY_COMPARE(saves().size(), 1);
        // The edit comes while the service holds the request. The answer then belongs to a result
        // that is no longer shown, so it may not mark the present form as saved or announce it.
        s.setWidthText(QStringLiteral("4"));
        QVERIFY(idle());
        QVERIFY(!s.savedQuote);
        QVERIFY(!m_h->notices.size() || lastNotice() != QStringLiteral("报价已保存"));
        QVERIFY(s.openQuote);
        // The service has stored this id all the same. Used again for a create, it would be
        // refused as taken.
        QVERIFY(!s.draftId.id);
        QCOMPARE_JSON(draftOnDisk(), Json::object());
        regenerate();
        saveAndWait();
        QCOMPARE(lastNotice(), QStringLiteral("报价已保存"));
        QCOMPARE(saves().last().path, QStringLiteral("quote/quotes/") + s.openQuote->first + QStringLiteral("/update"));
        // One quote, not two, shows that the second save went to the quote stored by the first.
        QCOMPARE(m_h->quotes.quotes(m_owner).size(), 1);
    }

    // The request was under way when the workspace went: the draft on disk
    // still follows the service's answer.
    void theDraftFollowsAnAnswerThatNobodyWaitsFor_data() {
        QTest::addColumn<QString>("code");  // empty: the service takes it
        QTest::newRow("taken") << QString();
        QTest::newRow("price changed") << QStringLiteral("PRICE_CHANGED");
    }
    void theDraftFollowsAnAnswerThatNobodyWaitsFor() {
        QFETCH(QString, code);
        QuoteScreenState &s = priced();
        // Both rows hold the answer back for 300 ms, so the state can be destroyed while the
        // request is still under way.
        m_h->service.fault("POST", kNewQuotes,
                           code.isEmpty() ? FakeFault::delayed(300) : FakeFault::status(409, code).after(300));
        s.saveCurrentQuote();
        QTRY_COMPARE(saves().size(), 1);
        QVERIFY(draftOnDisk() != Json::object());
        // Destroying the state removes everyone who waits for the answer, while the harness with
        // its service lives on. The disk is read through m_owner, which does not need the state.
        m_h->state.reset();
        QTRY_COMPARE_JSON_WITH_TIMEOUT(draftOnDisk(), Json::object(), 3000);
        // The empty draft has two meanings here: in the first row the quote was stored, in the
        // second it was refused for good and nothing was.
        QCOMPARE(m_h->quotes.quotes(m_owner).size(), code.isEmpty() ? 1 : 0);
    }

    void aSignOutDuringTheSaveLeavesTheDraftOnDiskOnly() {
        QuoteScreenState &s = priced();
        // The connection is dropped after 300 ms, later than the sign-out, so the failure arrives
        // when the account is no longer there.
        m_h->service.fault("POST", kNewQuotes, FakeFault::dropped().after(300).repeat(-1));
        s.saveCurrentQuote();
        QTRY_COMPARE(saves().size(), 1);
        const Json draft = draftOnDisk();
        m_h->signOut();
        QVERIFY(idle());
        // The next account must not see or send this draft, so it leaves memory and no error is
        // shown. The copy on disk lies in the storage of its owner and stays unchanged.
        QVERIFY(!s.pendingDraft);
        QVERIFY(m_h->notices.isEmpty());
        QCOMPARE_JSON(draftOnDisk(), draft);
    }

    void retryingTheDraft_data() {
        QTest::addColumn<QString>("fault");  // empty: the service takes it
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message");
        // The draft is kept where sending the same bytes could still matter, after a network
        // failure or when the id is taken. It goes once it is delivered or when its prices, its
        // base revision or its record no longer hold.
        QTest::newRow("taken") << QString() << false << QStringLiteral("报价已保存");
        QTest::newRow("price changed") << QStringLiteral("PRICE_CHANGED") << false
                                       << QStringLiteral("目录或价格已更新，请刷新目录并重新生成。");
        QTest::newRow("version conflict") << QStringLiteral("QUOTE_VERSION_CONFLICT") << false
                                          << QStringLiteral("报价已在别处更新，请重新打开记录后编辑。");
        QTest::newRow("quote deleted") << QStringLiteral("QUOTE_NOT_FOUND") << false
                                       << QStringLiteral("报价记录已不存在，请重新选择记录。");
        QTest::newRow("id taken") << QStringLiteral("QUOTE_ID_TAKEN") << true
                                  << QStringLiteral("这份报价已保存，请从报价记录中打开后继续。");
        QTest::newRow("network") << QStringLiteral("dropped") << true << QStringLiteral("网络不可用，请重试。");
    }
    void retryingTheDraft() {
        QFETCH(QString, fault);
        QFETCH(bool, kept);
        QFETCH(QString, message);
        QuoteScreenState &s = priced();
        // A first save that never gets through is the way to a pending draft. The faults are
        // cleared afterwards so that each row decides alone how the retry ends.
        m_h->service.fault("POST", kNewQuotes, FakeFault::dropped().repeat(-1));
        saveAndWait();
        m_h->service.clearFaults();
        const FakeRequest first = saves().first();
        const qsizetype sent = saves().size();
        QVERIFY(s.pendingDraft);
        if (fault == QLatin1String("dropped"))
            m_h->service.fault("POST", kNewQuotes, FakeFault::dropped().repeat(-1));
        else if (!fault.isEmpty())
            m_h->service.fault("POST", kNewQuotes,
                               FakeFault::status(fault == QLatin1String("QUOTE_NOT_FOUND") ? 404 : 409, fault));
        s.retryQuoteDraft();
        QVERIFY(idle());
        // Greater-than and not exactly one more, because a dropped retry may be sent again by the
        // network layer.
        QVERIFY(saves().size() > sent);
        const FakeRequest retry = saves().last();
        // The retry must come from the stored draft and not be built anew from the form, so
        // target, body and key are those of the first attempt.
        QCOMPARE(retry.target, first.target);
        QCOMPARE(retry.body, first.body);
        QCOMPARE(retry.header("idempotency-key"), first.header("idempotency-key"));
        QCOMPARE(lastNotice(), message);
        QCOMPARE(s.pendingDraft.has_value(), kept);
        QCOMPARE(draftOnDisk() == Json::object(), !kept);
        // A retry leaves the form's result unsaved: it only delivers the draft.
        QVERIFY(!s.savedQuote);
    }

    void aNewQuoteAfterASaveAsksNothing() {
        QuoteScreenState &s = priced();
        s.setServiceQuantity(QStringLiteral("computer"), QStringLiteral("1"));
        s.setServicePrice(QStringLiteral("computer"), QStringLiteral("3000"));
        // A removed fixed service, a typed price and a contact are set so that the reset below has
        // real changes to undo.
        s.setInserted(QStringLiteral("fixed-audio"), false);
        s.setContactText(QStringLiteral("王先生"));
        QVERIFY(idle());
        regenerate();
        // Once saved, the form holds nothing that could be lost, which is why newQuote() may go
        // ahead without a question.
        saveAndWait();
        QVERIFY(s.savedQuote);
        s.newQuote();
        QTRY_VERIFY(!s.openQuote);
        QVERIFY(m_h->questions.isEmpty());
        QCOMPARE(s.titleText, QStringLiteral("LED显示屏报价表"));
        QVERIFY(s.contactText.isEmpty());
        QCOMPARE(s.widthText, QStringLiteral("3.2"));
        QVERIFY(s.serviceFields.value(QStringLiteral("computer")).unitPrice.isEmpty());
        // All seven are selected again, the removed audio service included; the loop below checks
        // the fixed ones by name.
        QCOMPARE(s.selectedOptionalIds.size(), 7);
        for (const QString &id : quote::fixedServiceIds())
            QVERIFY(s.isInserted(QStringLiteral("fixed-") + id));
        QVERIFY(!s.result && !s.savedQuote && !s.edited);
        QVERIFY(!s.selectedHistoryId);
        // Recorded apart from the empty selection, so that having chosen no record differs from
        // not having chosen one yet.
        QVERIFY(s.historyDeselected);
        QVERIFY(s.moduleSku);  // the catalog's default module again
        // The structure that priced() picked is gone too, so the new quote starts without
        // equipment.
        QVERIFY(s.equipmentItems.isEmpty());
        QCOMPARE(s.primaryActionLabel(), QStringLiteral("生成报价"));
    }

    void aNewQuoteOverUnsavedWorkAsks_data() {
        QTest::addColumn<bool>("generated");
        QTest::newRow("unsaved result") << true;
        QTest::newRow("edited form") << false;
    }
    void aNewQuoteOverUnsavedWorkAsks() {
        QFETCH(bool, generated);
        QuoteScreenState &s = priced();
        s.setTitleText(QStringLiteral("会议室大屏"));
        // The new width drops the priced result. Generating again or not then gives the two kinds
        // of unsaved work, a result that was not saved and a form that was merely edited.
        s.setWidthText(QStringLiteral("5"));
        if (generated) regenerate();
        QCOMPARE(s.result.has_value(), generated);
        const int generation = s.resultGeneration;

        // No answer has been queued in the harness, and the question then counts as declined.
        s.newQuote();  // cancelled
        QTRY_COMPARE(m_h->questions.size(), 1);
        const QuoteScreenState::Question question = m_h->questions.first();
        QCOMPARE(question.title, QStringLiteral("新建报价单？"));
        QCOMPARE(question.text, QStringLiteral("当前报价单中未保存的改动将丢失。"));
        QCOMPARE(question.yesLabel, QStringLiteral("新建"));
        QVERIFY(question.destructive);
        // Gives the declined question time to come back before the test checks that nothing
        // changed; checked at once, a late reset would go unseen.
        QTest::qWait(20);
        QCOMPARE(s.titleText, QStringLiteral("会议室大屏"));
        QCOMPARE(s.widthText, QStringLiteral("5"));
        QCOMPARE(s.result.has_value(), generated);
        QCOMPARE(s.resultGeneration, generation);
        QVERIFY(s.edited);

        // The queued yes is for the next question, so the second call clears the form.
        m_h->answers << true;
        s.newQuote();
        QTRY_COMPARE(s.titleText, QStringLiteral("LED显示屏报价表"));
        QCOMPARE(m_h->questions.size(), 2);
        QCOMPARE(s.widthText, QStringLiteral("3.2"));
        QVERIFY(!s.result && !s.edited);
    }
};

// The toolbar as the user meets it: what it shows and offers as the quote
// goes from generated to saved, and both ends whole at narrow and wide windows.
class QuoteToolbarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    std::unique_ptr<QuoteScreen> m_screen;

    QuoteScreen &openScreen(int windowWidth) {
        // The width asked for is that of the whole window, and the rail takes 52 of it: 1440
        // leaves 1388 for the screen and 760 leaves 708.
        constexpr int kRail = 52;
        m_h->addUser();
        if (!m_h->signIn()) qFatal("the fake's sign-in failed");
        m_screen = m_h->showScreen({windowWidth - kRail, 700});
        if (!QTest::qWaitFor(
                [this] {
                    // All three are needed: the catalog is there, no action runs and no load is
                    // still going on. Choosing the structure earlier would work on a catalog about
                    // to change.
                    return m_screen->state()->publicCatalog && !m_screen->state()->busy &&
                           !m_screen->state()->catalogLoadRunning;
                },
                10000))
            qFatal("the catalog did not load");
        // With the structure chosen the fixture's quote is fully priced.
        state()->selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!QTest::qWaitFor([this] { return !state()->busy; }, 10000)) qFatal("the structure was not chosen");
        return *m_screen;
    }
    QuoteToolbar *toolbar() const { return m_screen->toolbar(); }
    QuoteScreenState *state() const { return m_screen->state(); }
    void pressPrimary() {
        // A click on a disabled button does nothing, so the test waits until it can be pressed.
        // Afterwards it waits until the action is over, which makes this helper unfit for looking
        // at the busy state.
        QTRY_VERIFY(toolbar()->primaryButton()->isEnabled());
        QTest::mouseClick(toolbar()->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(!state()->busy);
    }
    // What the toolbar shows: the labels of the shown controls, "(off)" after a disabled one.
    QStringList shown() const {
        QStringList out;
        // The order of this list is the order of the labels in the result; it is not read from the
        // layout.
        for (AppButton *button :
             {toolbar()->bringDrawingButton(), toolbar()->typedSizeButton(), toolbar()->refreshButton(),
              toolbar()->newQuoteButton(), static_cast<AppButton *>(toolbar()->primaryButton())}) {
            // isHidden() asks whether the button itself was hidden, whether or not its window is
            // on screen.
            if (button->isHidden()) continue;
            out << button->config().label + (button->isEnabled() ? QString() : QStringLiteral("(off)"));
        }
        return out;
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        // The screen goes first, as it was made by the harness and works with its services.
        m_screen.reset();
        m_h.reset();
    }

    void theControlsFollowTheQuote() {
        openScreen(1440);
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "生成报价"}));
        pressPrimary();
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "保存报价"}));
        pressPrimary();
        // The third button appears because a quote is open now, and the primary one is off because
        // there is nothing left to save.
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "切换为新报价", "已保存(off)"}));

        // A drawing taken over offers the typed size back.
        state()->edit([this] {
            state()->drawing = Json{{"layout", Json::object()}, {"power", Json::object()}, {"projectId", nullptr}};
        });
        QTRY_COMPARE(shown(), texts({"带入绘图", "手输尺寸", "刷新目录", "切换为新报价", "生成报价"}));
        // Going back to typed sizes removes the drawing but keeps the open quote, so the button
        // for a new quote is still offered.
        QTest::mouseClick(toolbar()->typedSizeButton(), Qt::LeftButton);
        QVERIFY(!state()->drawing);
        QVERIFY(state()->moduleSku);
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "切换为新报价", "生成报价"}));
        // Without an open quote there is nothing to switch away from, and the button hides itself
        // again.
        QTest::mouseClick(toolbar()->newQuoteButton(), Qt::LeftButton);
        QVERIFY(!state()->openQuote);
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "生成报价"}));

        // While an action runs everything is locked.
        m_h->service.fault("POST", QStringLiteral("quote/quotes"), FakeFault::delayed(400));
        pressPrimary();
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "保存报价"}));
        // A plain click, because pressPrimary() would wait until the save is over and miss the
        // locked state. The delayed answer keeps the save running long enough to see it.
        QTest::mouseClick(toolbar()->primaryButton(), Qt::LeftButton);
        QVERIFY(state()->busy);
        QTRY_COMPARE(shown(), texts({"带入绘图(off)", "刷新目录(off)", "保存报价(off)"}));
        QTRY_VERIFY(!state()->busy);
        QTRY_COMPARE(shown(), texts({"带入绘图", "刷新目录", "切换为新报价", "已保存(off)"}));
    }

    // A new quote leaves no editor focused (its old text cannot come back)
    // and brings the screen settings back into view, beside the body or in it.
    void aNewQuoteShowsTheSettingsUnfocused_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("height");
        // The wide window is made low so that its settings need scrolling at all; the test later
        // insists on a range of more than 200.
        QTest::newRow("sidebar") << 1440 << 360;
        QTest::newRow("one column") << 640 << 700;
    }
    void aNewQuoteShowsTheSettingsUnfocused() {
        QFETCH(int, window);
        QFETCH(int, height);
        QuoteScreen &screen = openScreen(window);
        screen.resize(screen.width(), height);
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QLineEdit *width = screen.form()->widthField()->lineEdit();
        width->setFocus();
        QTRY_VERIFY(width->hasFocus());
        QScrollArea *area = nullptr;
        // The form sits in a different scroll area depending on the width. The right one is the
        // visible area whose content contains the form.
        for (QScrollArea *candidate : screen.findChildren<QScrollArea *>())
            if (candidate->isVisible() && candidate->widget()->isAncestorOf(screen.form())) area = candidate;
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        // Starting at the very bottom makes the return to the top measurable.
        bar->setValue(bar->maximum());

        // The changed width counts as unsaved work, so newQuote() has to ask before it clears the
        // form.
        screen.state()->setWidthText(QStringLiteral("5"));
        screen.state()->newQuote();
        AppDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<AppDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("新建报价单？"));
        auto *yes = static_cast<AppButton *>(dialog->config().actions.last());
        QCOMPARE(yes->config().label, QStringLiteral("新建"));
        QCOMPARE(yes->config().variant, ButtonVariant::Destructive);
        yes->click();
        QTRY_COMPARE(screen.state()->widthText, QStringLiteral("3.2"));
        // A focused editor could write its old text, 5, back into the state after the reset. With
        // the focus gone it takes over the new 3.2 instead.
        QVERIFY(!width->hasFocus());
        // Near the top is good enough, since the form need not begin at the very first pixel.
        QTRY_VERIFY(bar->value() < 40);
        QTRY_COMPARE(width->text(), QStringLiteral("3.2"));
    }

    // Every control shown, at the smallest window and a wide one: both groups
    // inside the bar, apart, and no label cut short.
    void bothEndsStayWhole_data() {
        QTest::addColumn<int>("window");
        QTest::newRow("760") << 760;
        QTest::newRow("1440") << 1440;
    }
    void bothEndsStayWhole() {
        QFETCH(int, window);
        openScreen(window);
        // The first press generates and the second saves, so a quote is open and the button for a
        // new one is shown.
        pressPrimary();
        pressPrimary();
        QVERIFY(state()->savedQuote);
        // Set directly and not through edit(), so the saved quote remains while the typed size
        // button appears too. The signal has to be sent by hand, or the toolbar would not notice
        // the drawing.
        state()->drawing = Json{{"layout", {{"mode", "locked_grid"}, {"cols", 10}, {"rows", 10}}},
                                {"power", Json::object()},
                                {"projectId", nullptr}};
        emit state() -> changed();
        QTRY_VERIFY(!toolbar()->typedSizeButton()->isHidden());
        ToastHandle toast = m_screen->lastToast();  // it would cover the right end in the picture
        toast.dismiss();
        QTRY_VERIFY(!toast.isShowing());
        QTest::qWait(300);
        TwoEndsRow *row = toolbar()->row();
        // Direct children only, as a deeper search would also return the buttons and the count of
        // two would fail.
        const QList<QWidget *> groups = row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(groups.size(), 2);
        QVERIFY(!groups[0]->geometry().intersects(groups[1]->geometry()));
        QVERIFY(toolbar()->rect().contains(row->geometry()));
        for (QWidget *group : groups) {
            QVERIFY(row->rect().contains(group->geometry()));
            for (AppButton *button : group->findChildren<AppButton *>()) {
                if (button->isHidden()) continue;
                // A button's geometry is relative to its parent, so it can be compared with the
                // group's own rect without converting coordinates.
                QVERIFY2(group->rect().contains(button->geometry()), qPrintable(button->config().label));
                // The size hint is the width the label asks for; a narrower button would have to
                // cut it short.
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->config().label));
            }
        }
        testing::shot(m_screen.get(), QStringLiteral("save"), QStringLiteral("toolbar-%1").arg(window));
    }
};

REGISTER_TEST(QuoteSaveTest)
REGISTER_TEST(QuoteToolbarTest)
#include "test_save.moc"
