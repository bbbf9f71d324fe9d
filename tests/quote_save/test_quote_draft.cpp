// The save request, the local draft that holds it and what the service's
// answers mean for it.
#include "app/quote/screen/quote_draft.h"
#include "app/services/cloud_error.h"
#include "quote_save/quote_save_test.h"
#include "support/test_registry.h"

#include <QFile>
#include <QtTest>

using namespace quotesave;
using namespace quote_save;

// QTest::addColumn and QFETCH can only carry types known to the meta-type system. Declaring the
// optional lets a row say "no value" apart from an empty string.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The starting point of nearly every case: a new quote, with no open quote and no drawing set.
// Title, contact and phone are padded with blanks on purpose, the phone with the wide space
// U+3000, so the bodies show whether the text was trimmed. The owner is the account that the
// drawing cases compare with.
QuoteSaveFields fields() {
    QuoteSaveFields out;
    out.newQuoteId = QStringLiteral("3f2b8c1e-5d4a-4e6f-9b7c-1a2d3e4f5a6b");
    out.input = Json{{"moduleSku", "B-320"}, {"widthMm", "3200"}};
    out.calculationHash = QStringLiteral("ab12");
    out.releaseVersion = Json{{"catalog", 7}};
    out.title = QStringLiteral("  LED显示屏报价表 ");
    out.contact = QStringLiteral(" 王工 ");
    out.phone = QStringLiteral("\u3000138 0000 0000\u3000");
    out.quoteDate = QDate(2026, 3, 7);
    out.owner = QStringLiteral("user-1");
    return out;
}

// Json here is ordered_json, which keeps insertion order, so comparing this list checks both which
// keys a body has and the order they are sent in. Plain object equality would say less about which
// key is off.
QStringList keysOf(const Json &object) {
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// A fixed key in the one spelling the draft reader takes, lower-case and without braces, so a
// round trip can be compared with a known value.
const QString kKey = QStringLiteral("0c9d7e5a-1b2c-4d3e-8f4a-5b6c7d8e9f0a");

}  // namespace

class QuoteDraftTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Cloud> m_cloud;

    // Runs a task to its end while the event loop keeps turning, for at most ten seconds. An empty
    // result means time-out or exception. For readDraft the value is itself an optional, so
    // callers unwrap twice: the outer level says the read worked, the inner one that a draft was
    // found.
    template <typename T>
    static std::optional<T> await(QCoro::Task<T> task) {
        auto out = testing::start(std::move(task));
        if (!QTest::qWaitFor([&] { return out->done; }, 10000) || out->error) return std::nullopt;
        return out->value;
    }
    // The same wait for tasks without a value; true means the task finished in time and threw
    // nothing.
    static bool await(QCoro::Task<> task) {
        auto out = testing::start(std::move(task));
        return QTest::qWaitFor([&] { return out->done; }, 10000) && !out->error;
    }
    // Reads the file directly, past RecordStorage and its cache, to see what really reached the
    // disk. A file that cannot be opened gives a null value, and the last parse argument turns
    // exceptions off, so broken text gives a discarded value. Neither equals an empty object.
    static Json fileJson(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return Json();
        const QByteArray bytes = file.readAll();
        return Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    }
    // Asks the storage itself for the path, so the tests follow its folder layout and don't repeat
    // it. The owner is part of it, which keeps accounts apart.
    static QString draftFile(const QString &owner) {
        return RecordStorage(owner, QString::fromLatin1(kDraftKind)).filePath(QString::fromLatin1(kDraftName));
    }

private slots:
    // Each test gets its own temporary record folder, secrets and fake service, so no draft leaks
    // from one test into the next.
    void init() { m_cloud = std::make_unique<Cloud>(); }
    // The reset must happen before the next init(). The assignment there builds the new Cloud
    // first and destroys the old one after, so a leftover Cloud would clear the storage root that
    // the new one had just set.
    void cleanup() { m_cloud.reset(); }

    // With no open quote the body starts with the id chosen by the client and has no
    // "baseRevision". The texts arrive trimmed inside and out of ASCII blanks, while the blanks
    // within the phone number stay.
    void bodyOfANewQuote() {
        const Json body = saveBody(fields());
        QCOMPARE(keysOf(body), (QStringList{"id", "input", "calculationHash", "releaseVersion", "name", "contact",
                                            "phone", "quoteDate"}));
        QCOMPARE(body["id"], "3f2b8c1e-5d4a-4e6f-9b7c-1a2d3e4f5a6b");
        QCOMPARE_JSON(body["input"], fields().input);
        QCOMPARE_JSON(body["releaseVersion"], fields().releaseVersion);
        QCOMPARE(body["name"], "LED显示屏报价表");
        QCOMPARE(body["contact"], "王工");
        QCOMPARE(body["phone"], "138 0000 0000");
        QCOMPARE(body["quoteDate"], "2026-03-07");
        // Without an open quote the save goes to the collection itself, a path of one segment.
        QCOMPARE(savePath(std::nullopt), QStringList{QStringLiteral("quotes")});
    }

    void bodyOfAnUpdate_data() {
        QTest::addColumn<std::optional<QString>>("revision");
        QTest::addColumn<QString>("expected");  // JSON text of "baseRevision"
        QTest::newRow("revision") << std::optional<QString>(QStringLiteral("rev-3")) << "\"rev-3\"";
        // A missing revision is still sent, as an explicit null. Leaving the key out would fail
        // the key list below.
        QTest::newRow("none given") << std::optional<QString>() << "null";
    }
    void bodyOfAnUpdate() {
        QFETCH(std::optional<QString>, revision);
        QFETCH(QString, expected);
        QuoteSaveFields update = fields();
        // The id contains a slash to show that the path list keeps it as one raw segment. Escaping
        // comes later, when the list is turned into text.
        update.openQuote = OpenQuote{QStringLiteral("q/1"), revision};
        const Json body = saveBody(update);
        QCOMPARE(keysOf(body), (QStringList{"baseRevision", "input", "calculationHash", "releaseVersion", "name",
                                            "contact", "phone", "quoteDate"}));
        // dump() tells the string "rev-3", with its quotes, from a bare null. The key list is
        // compared first because operator[] on a const object requires the key to exist.
        QCOMPARE(QString::fromStdString(body["baseRevision"].dump()), expected);
        QCOMPARE(savePath(update.openQuote),
                 (QStringList{QStringLiteral("quotes"), QStringLiteral("q/1"), QStringLiteral("update")}));
    }

    // The project id goes out only if the drawing has one and was taken over under the account
    // that now owns the save. Each row after the first breaks one of these conditions.
    void projectIdOfTheDrawing_data() {
        QTest::addColumn<QString>("drawing");  // JSON text, empty: none taken over
        QTest::addColumn<std::optional<QString>>("account");
        QTest::addColumn<bool>("sent");
        const std::optional<QString> owner = QStringLiteral("user-1");
        const QString withProject = QStringLiteral(R"({"layout":{},"power":{},"projectId":"p-9"})");
        QTest::newRow("same account") << withProject << owner << true;
        QTest::newRow("another account") << withProject << std::optional<QString>(QStringLiteral("user-2")) << false;
        QTest::newRow("signed out then") << withProject << std::optional<QString>() << false;
        QTest::newRow("no project") << QStringLiteral(R"({"layout":{},"power":{},"projectId":null})") << owner << false;
        QTest::newRow("no drawing") << QString() << owner << false;
    }
    void projectIdOfTheDrawing() {
        QFETCH(QString, drawing);
        QFETCH(std::optional<QString>, account);
        QFETCH(bool, sent);
        QuoteSaveFields withDrawing = fields();
        // An empty text leaves the optional drawing unset; parsing it would throw before the body
        // is built.
        if (!drawing.isEmpty()) withDrawing.drawing = Json::parse(drawing.toStdString());
        withDrawing.drawingAccount = account;
        const Json body = saveBody(withDrawing);
        QCOMPARE(body.contains("projectId"), sent);
        if (sent) {
            // "projectId" is appended after "quoteDate", so the order of the other keys is the
            // same with or without a project.
            QCOMPARE(keysOf(body).last(), QStringLiteral("projectId"));
            QCOMPARE(body["projectId"], "p-9");
        }
    }

    void quoteDate() {
        QCOMPARE(quoteDateText(QDate(2026, 12, 26)), QStringLiteral("2026-12-26"));
        // Month and day are padded to two digits, but the year is written as it is: 987 gives
        // "987-01-02", not "0987-01-02".
        QCOMPARE(quoteDateText(QDate(987, 1, 2)), QStringLiteral("987-01-02"));
        // Three different days, so the result tells which source was used. The times lie close to
        // midnight, where a slip between local time and UTC would change the day.
        const QDateTime saved(QDate(2025, 5, 1), QTime(23, 30));
        const QDateTime result(QDate(2026, 1, 9), QTime(0, 5));
        const QDateTime now(QDate(2026, 12, 26), QTime(12, 0));
        // The saved quote's date wins over the result's, and the current day is used only when
        // both are missing.
        QCOMPARE(saveDate(saved, result, now), QDate(2025, 5, 1));
        QCOMPARE(saveDate(std::nullopt, result, now), QDate(2026, 1, 9));
        QCOMPARE(saveDate(std::nullopt, std::nullopt, now), QDate(2026, 12, 26));
        // A time kept in UTC is still the local calendar day.
        QCOMPARE(saveDate(std::nullopt, result.toUTC(), now), QDate(2026, 1, 9));
    }

    // Both requests get a key of their own, whether they create or update and whatever the body
    // holds. The service tells a repeated save from a new one by this key.
    void newRequestHasAFreshV4Key() {
        const QuoteSaveRequest first = newSaveRequest(std::nullopt, saveBody(fields()));
        const QuoteSaveRequest second = newSaveRequest(OpenQuote{QStringLiteral("q-1"), std::nullopt}, Json::object());
        for (const QuoteSaveRequest &request : {first, second}) {
            QVERIFY2(isLowerCaseUuid(request.key), qPrintable(request.key));
            // In the 8-4-4-4-12 layout the hyphens sit at 8, 13, 18 and 23. Index 14 therefore
            // opens the third group and holds the version digit, and index 19 opens the fourth and
            // holds the variant, one of 8, 9, a or b.
            QCOMPARE(request.key[14], QLatin1Char('4'));
            QVERIFY(QStringLiteral("89ab").contains(request.key[19]));
        }
        QVERIFY(first.key != second.key);
        QCOMPARE(second.pathText(), QStringLiteral("quotes/q-1/update"));
    }

    // The draft on disk holds exactly the request; read back cold, it sends
    // the same bytes with the same key.
    void draftRoundTrip_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("new") << QStringList{"quotes"} << "quotes";
        QTest::newRow("update") << QStringList{"quotes", "q-1", "update"} << "quotes/q-1/update";
        // The draft stores the path as one text, so a slash inside an id has to be escaped.
        // Written raw, "a/b c" would come back as two segments and the four-part path would no
        // longer be an update route.
        QTest::newRow("id with a slash") << QStringList{"quotes", "a/b c", "update"} << "quotes/a%2Fb%20c/update";
    }
    void draftRoundTrip() {
        QFETCH(QStringList, path);
        QFETCH(QString, text);
        const QuoteSaveRequest request{path, saveBody(fields()), kKey};
        QVERIFY(await(writeDraft(QStringLiteral("user-1"), request)));
        const Json onDisk = fileJson(draftFile(QStringLiteral("user-1")));
        // Exactly these three keys are stored.
        QCOMPARE(keysOf(onDisk), (QStringList{"path", "body", "key"}));
        QCOMPARE(onDisk["path"], text.toStdString());
        QCOMPARE(onDisk["key"], kKey.toStdString());

        // Without this the read below could be answered from memory and would prove nothing about
        // the file.
        RecordStorage::clearCache();
        const auto back = await(readDraft(QStringLiteral("user-1")));
        QVERIFY(back && *back);
        QCOMPARE((*back)->path, path);
        QCOMPARE((*back)->key, kKey);
        // The comparison is made on the serialized bytes because a retry has to repeat the body
        // exactly, key order included; equal values alone would not show that.
        QCOMPARE(CloudProjects::jsonBytes(*(*back)->call().body), CloudProjects::jsonBytes(request.body));
        QCOMPARE((*back)->call().idempotencyKey, std::optional<QString>(kKey));
        QVERIFY(!await(readDraft(QStringLiteral("user-2")))->has_value());  // another account's folder

        QVERIFY(await(clearDraft(QStringLiteral("user-1"))));
        // Clearing leaves a file with an empty object in place of the draft. Had the file been
        // removed, fileJson would give null and this would fail.
        QCOMPARE_JSON(fileJson(draftFile(QStringLiteral("user-1"))), Json::object());
        QVERIFY(!await(readDraft(QStringLiteral("user-1")))->has_value());
    }

    void unusableDraftIsNone_data() {
        QTest::addColumn<QString>("record");
        // A valid key, so that the rows using it can be refused only for their path or body.
        const QString key = QStringLiteral(R"("key":"0c9d7e5a-1b2c-4d3e-8f4a-5b6c7d8e9f0a")");
        auto row = [&](const char *name, const QString &path, const QString &tail = QString()) {
            // Both arguments go into one arg() call on purpose: it fills %1 and %2 in a single
            // pass. With two chained calls, the "%2" within "%2E%2E" of the "dot dot" row would be
            // taken for a placeholder.
            QTest::newRow(name) << QStringLiteral("{\"path\":%1,\"body\":{}%2}").arg(path, tail);
        };
        QTest::newRow("cleared") << QStringLiteral("{}");
        row("no key", QStringLiteral("\"quotes\""));
        row("upper-case key", QStringLiteral("\"quotes\""),
            QStringLiteral(R"(,"key":"0C9D7E5A-1B2C-4D3E-8F4A-5B6C7D8E9F0A")"));
        row("braced key", QStringLiteral("\"quotes\""),
            QStringLiteral(R"(,"key":"{0c9d7e5a-1b2c-4d3e-8f4a-5b6c7d8e9f0a}")"));
        row("short key", QStringLiteral("\"quotes\""), QStringLiteral(R"(,"key":"0c9d7e5a")"));
        row("other route", QStringLiteral("\"personal-catalog\""), QLatin1Char(',') + key);
        row("two segments", QStringLiteral("\"quotes/q-1\""), QLatin1Char(',') + key);
        row("delete", QStringLiteral("\"quotes/q-1/delete\""), QLatin1Char(',') + key);
        row("deeper", QStringLiteral("\"quotes/a/b/update\""), QLatin1Char(',') + key);
        row("empty id", QStringLiteral("\"quotes//update\""), QLatin1Char(',') + key);
        // The segment is escaped, so a check on the raw text would miss it; decoded it is "..",
        // which is refused as an id.
        row("dot dot", QStringLiteral("\"quotes/%2E%2E/update\""), QLatin1Char(',') + key);
        row("leading slash", QStringLiteral("\"/quotes\""), QLatin1Char(',') + key);
        row("address", QStringLiteral("\"https://elsewhere/quotes\""), QLatin1Char(',') + key);
        row("path list", QStringLiteral("[\"quotes\"]"), QLatin1Char(',') + key);
        QTest::newRow("body list") << QStringLiteral("{\"path\":\"quotes\",\"body\":[],%1}").arg(key);
        QTest::newRow("no body") << QStringLiteral("{\"path\":\"quotes\",%1}").arg(key);
    }
    void unusableDraftIsNone() {
        QFETCH(QString, record);
        const Json parsed = Json::parse(record.toStdString());
        // Checked twice: here on the parsed record alone, and below through the disk, where
        // readDraft must report no draft and not an error.
        QVERIFY(!QuoteSaveRequest::fromRecord(parsed));
        // Written through RecordStorage and not writeDraft, since a QuoteSaveRequest could not
        // express most of these records.
        QVERIFY(await(RecordStorage(QStringLiteral("user-1"), QString::fromLatin1(kDraftKind))
                          .write(QString::fromLatin1(kDraftName), parsed)));
        RecordStorage::clearCache();
        QVERIFY(!await(readDraft(QStringLiteral("user-1")))->has_value());
    }

    // The disk refuses the draft: the save still goes on, and the process
    // keeps the draft in memory.
    void failedDraftWriteGoesOn() {
        // A plain file takes the name of the records folder, so the folder cannot be created and
        // the write fails on any platform, without touching permissions.
        QFile blocker(m_cloud->folder.filePath(QStringLiteral("records")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
        blocker.close();
        const QuoteSaveRequest request{{QStringLiteral("quotes")}, saveBody(fields()), kKey};
        // await() is true only if nothing was thrown, so this shows that the failed write does not
        // reach the caller.
        QVERIFY(await(writeDraft(QStringLiteral("user-1"), request)));
        QVERIFY(!QFile::exists(draftFile(QStringLiteral("user-1"))));
        // The cache is deliberately not cleared here, as memory is the only place that has the
        // draft. The default request as fallback makes a missing draft show up as a failed
        // comparison.
        QCOMPARE(await(readDraft(QStringLiteral("user-1")))->value_or(QuoteSaveRequest{}), request);
    }

    void answerOfASave_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<std::optional<QString>>("revision");
        const std::optional<QString> none;
        QTest::newRow("revision") << R"({"quote":{"id":"q-1","revision":"r-2","number":"Q1"}})" << true
                                  << std::optional<QString>(QStringLiteral("r-2"));
        // A null revision and an absent one mean the same: the quote is usable and has no
        // revision.
        QTest::newRow("null revision") << R"({"quote":{"id":"q-1","revision":null}})" << true << none;
        QTest::newRow("no revision") << R"({"quote":{"id":"q-1"}})" << true << none;
        QTest::newRow("no quote") << R"({"id":"q-1"})" << false << none;
        QTest::newRow("quote list") << R"({"quote":[]})" << false << none;
        QTest::newRow("number id") << R"({"quote":{"id":7}})" << false << none;
        QTest::newRow("empty id") << R"({"quote":{"id":""}})" << false << none;
        // Types are not converted. The number 3 is not read as "3"; the whole answer counts as
        // unusable.
        QTest::newRow("number revision") << R"({"quote":{"id":"q-1","revision":3}})" << false << none;
    }
    void answerOfASave() {
        QFETCH(QString, answer);
        QFETCH(bool, usable);
        QFETCH(std::optional<QString>, revision);
        const Json parsed = Json::parse(answer.toStdString());
        // Both ways out check the flag, so a row fails if a bad answer is accepted and also if a
        // good one is refused. Other exception types are not caught and fail the test.
        try {
            const SavedQuote saved = savedQuoteFrom(parsed);
            QVERIFY(usable);
            QCOMPARE(saved.open.first, QStringLiteral("q-1"));
            QCOMPARE(saved.open.second, revision);
            // The whole "quote" object is kept, including fields the client does not read here,
            // such as "number".
            QCOMPARE_JSON(saved.record, parsed["quote"]);
        } catch (const CloudFormatError &) {
            QVERIFY(!usable);
        }
    }

    void failureFate_data() {
        QTest::addColumn<int>("kind");  // 0 refusal, 1 network, 2 time-out, 3 format, 4 other
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<int>("fate");
        QTest::addColumn<bool>("priceChanged");
        // The fates are stored as int because the enum itself is not registered as a meta-type in
        // this file.
        const int clear = int(DraftFate::Clear), keep = int(DraftFate::Keep), leave = int(DraftFate::Leave);
        QTest::newRow("price changed") << 0 << "PRICE_CHANGED" << false << clear << true;
        QTest::newRow("price changed, retry") << 0 << "PRICE_CHANGED" << true << clear << true;
        QTest::newRow("version conflict") << 0 << "QUOTE_VERSION_CONFLICT" << false << clear << false;
        QTest::newRow("deleted elsewhere") << 0 << "QUOTE_NOT_FOUND" << false << keep << false;
        // The one code here whose fate depends on the retry flag: the draft is kept after a first
        // QUOTE_NOT_FOUND and cleared after a repeated one. PRICE_CHANGED clears it both times.
        QTest::newRow("deleted elsewhere, retry") << 0 << "QUOTE_NOT_FOUND" << true << clear << false;
        QTest::newRow("id taken") << 0 << "QUOTE_ID_TAKEN" << false << keep << false;
        QTest::newRow("number limit") << 0 << "QUOTE_NUMBER_LIMIT" << true << keep << false;
        QTest::newRow("server") << 0 << "REQUEST_FAILED" << false << keep << false;
        QTest::newRow("network") << 1 << "" << false << keep << false;
        QTest::newRow("time-out") << 2 << "" << true << keep << false;
        QTest::newRow("format") << 3 << "" << false << keep << false;
        // An error that is none of the cloud errors says nothing about the save, so it gets a fate
        // of its own, Leave.
        QTest::newRow("programming") << 4 << "" << false << leave << false;
    }
    void failureFate() {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(bool, retry);
        QFETCH(int, fate);
        QFETCH(bool, priceChanged);
        std::exception_ptr error;
        switch (kind) {
        // Every refusal carries status 409, even "not found", so the differences in the table can
        // come only from the code and the retry flag.
        case 0: error = std::make_exception_ptr(CloudError(409, code)); break;
        case 1: error = std::make_exception_ptr(CloudNetworkError(CloudNetworkError::Reason::ConnectionLost)); break;
        case 2: error = std::make_exception_ptr(CloudTimeoutError()); break;
        case 3: error = std::make_exception_ptr(CloudFormatError("bad answer")); break;
        default: error = std::make_exception_ptr(std::logic_error("bug")); break;
        }
        const SaveFailure failure = classifySaveFailure(error, retry);
        QCOMPARE(int(failure.draft), fate);
        QCOMPARE(failure.priceChanged, priceChanged);
    }

    // The whole road against the fake: the draft is on disk before the POST,
    // the POST is the draft, a retry repeats it byte for byte, and the answer
    // makes the next save an update.
    void saveThroughTheService() {
        const QString owner = m_cloud->signIn();
        QVERIFY(!owner.isEmpty());
        QuoteSaveFields values = fields();
        // The service gives the user its id, so the draft folder and the save must both use that
        // id and not the fixed one from fields().
        values.owner = owner;
        const QuoteSaveRequest request = newSaveRequest(std::nullopt, saveBody(values));
        QVERIFY(await(writeDraft(owner, request)));
        QCOMPARE_JSON(fileJson(draftFile(owner)), request.toRecord());

        // The same request object is sent twice, as after a lost answer. Both calls must succeed
        // and name the same quote.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto answer = testing::start(m_cloud->client.quoteJson(request.path, true, request.call()));
            AWAIT(answer);
            QVERIFY2(!answer->error, testing::errorText(answer->error).c_str());
            const SavedQuote saved = savedQuoteFrom(*answer->value);
            QCOMPARE(saved.open.first, values.newQuoteId);
            QVERIFY(saved.open.second.has_value());
        }
        const QList<testing::FakeRequest> sent = m_cloud->service.requestsTo("POST", QStringLiteral("quote/quotes"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].target, QByteArray("/api/v1/quote/quotes?channel=production"));
        QCOMPARE(sent[0].header("content-type"), std::optional<QByteArray>("application/json"));
        QVERIFY(sent[0].bearer().has_value());
        QCOMPARE(sent[0].header("idempotency-key"), std::optional<QByteArray>(request.key.toUtf8()));
        // The expected bytes come from the file, which ties what was sent to what a restart would
        // send.
        QCOMPARE(sent[0].body, QByteArray::fromStdString(fileJson(draftFile(owner))["body"].dump()));
        QCOMPARE(sent[1].body, sent[0].body);
        QCOMPARE(sent[1].header("idempotency-key"), sent[0].header("idempotency-key"));
        // Two POSTs arrived but one quote exists: the repeated id and idempotency key did not
        // create a second.
        QCOMPARE(m_cloud->quotes.quotes(owner).size(), 1);

        const Json stored = *m_cloud->quotes.quote(owner, values.newQuoteId);
        QuoteSaveFields again = values;
        // The update is based on the revision the service stored, as the workspace would take it
        // from the last answer.
        again.openQuote = OpenQuote{values.newQuoteId, QString::fromStdString(stored["revision"].get<std::string>())};
        again.title = QStringLiteral("第二版");
        // A changed body is a new save, so it gets a new request with its own key; reusing the old
        // key would make it look like a repeat.
        const QuoteSaveRequest update = newSaveRequest(again.openQuote, saveBody(again));
        auto updated = testing::start(m_cloud->client.quoteJson(update.path, true, update.call()));
        AWAIT(updated);
        QVERIFY2(!updated->error, testing::errorText(updated->error).c_str());
        QCOMPARE((*updated->value)["quote"]["name"], "第二版");
        QCOMPARE(m_cloud->service.requests().last().path,
                 QStringLiteral("quote/quotes/%1/update").arg(values.newQuoteId));
    }
};

REGISTER_TEST(QuoteDraftTest)
#include "test_quote_draft.moc"
