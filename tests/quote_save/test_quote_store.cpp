// The fake service's quote store, driven through the real cloud client: what
// the workspace's save, history and export tests will stand on.
#include "quote_save/quote_save_test.h"
#include "support/test_registry.h"

#include <QtTest>

using namespace quotesave;
using testing::FakeFault;

// Each test function and each data row gets its own Cloud, with an empty store and a signed-in
// user. post and get only start a request and return its outcome, which fills in while the event
// loop runs. Its value and error may be read once done is set, which is what AWAIT waits for.
class QuoteStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Cloud> m_cloud;
    // The id of the user from init(), for looking straight into the fake's store. It stays the
    // same when a test signs in another account.
    QString m_user;

    // Without a key the call carries no idempotency key; the pin, unpin and delete calls are sent
    // that way.
    std::shared_ptr<testing::Outcome<Json>> post(QStringList path, Json body, std::optional<QString> key) {
        QuoteCall call;
        call.body = std::move(body);
        call.idempotencyKey = std::move(key);
        return testing::start(m_cloud->client.quoteJson(std::move(path), true, std::move(call)));
    }
    std::shared_ptr<testing::Outcome<Json>> get(QStringList path, QList<std::pair<QString, QString>> query = {}) {
        QuoteCall call;
        call.query = std::move(query);
        return testing::start(m_cloud->client.quoteJson(std::move(path), true, std::move(call)));
    }
    // A new quote saved under a fresh key; its stored record.
    Json saved(const QString &id, const char *name = "LED显示屏报价表") {
        auto out = post({QStringLiteral("quotes")}, newQuoteBody(id, name), CloudProject::newId());
        // Gives a null JSON on a timeout or an error, because QVERIFY cannot be used in a function
        // that returns a value. Callers that depend on the save check is_object() first.
        if (!QTest::qWaitFor([&] { return out->done; }, 10000) || out->error) return Json();
        return (*out->value)["quote"];
    }
    static QStringList ids(const Json &rows) {
        QStringList out;
        for (const Json &row : rows)
            out << QString::fromStdString(row["id"].get<std::string>());
        return out;
    }

private slots:
    // Qt Test runs this before every test function and data row. If the sign-in fails here, the
    // test itself is skipped.
    void init() {
        m_cloud = std::make_unique<Cloud>();
        m_user = m_cloud->signIn();
        QVERIFY(!m_user.isEmpty());
    }
    void cleanup() { m_cloud.reset(); }

    void saveOpenAndList() {
        const Json quote = saved(QStringLiteral("q-1"), "门头屏");
        QCOMPARE(quote["id"], "q-1");
        QVERIFY(quote["revision"].is_string());
        // The number joins the quote's date and a running count, so the second save below gets
        // -002.
        QCOMPARE(quote["number"], "Q20261226-001");
        QCOMPARE(quote["name"], "门头屏");
        QCOMPARE(quote["quoteDate"], "2026-12-26");
        // The name passed to saved() differs from the default one, so the input alone is compared.
        QCOMPARE_JSON(quote["input"], newQuoteBody(QStringLiteral("q-1"))["input"]);
        QVERIFY(quote["result"].is_object());
        QVERIFY(quote["pinnedAt"].is_null());

        auto opened = get({QStringLiteral("quotes"), QStringLiteral("q-1")});
        AWAIT(opened);
        QVERIFY2(!opened->error, testing::errorText(opened->error).c_str());
        // The opened record equals the saved one in every field, the revision included, so opening
        // a quote does not change it.
        QCOMPARE_JSON((*opened->value)["quote"], quote);

        QCOMPARE(saved(QStringLiteral("q-2"))["number"], "Q20261226-002");
        auto list = get({QStringLiteral("quotes")});
        AWAIT(list);
        QVERIFY(!list->error);
        const Json rows = (*list->value)["quotes"];
        QCOMPARE(ids(rows), (QStringList{QStringLiteral("q-2"), QStringLiteral("q-1")}));  // the newest first
        QCOMPARE(rows[1]["name"], "门头屏");
        QVERIFY(rows[1]["createdAt"].is_number_integer());
        // Both quotes fit on one page. A missing nextCursor, not an empty one, marks the end of
        // the list.
        QVERIFY(!(*list->value).contains("nextCursor"));
    }

    // A retry with the same key gets the first answer again and stores
    // nothing new; only a new key meets the taken id.
    void sameKeyAnswersTheSame() {
        const QString key = CloudProject::newId();
        const Json body = newQuoteBody(QStringLiteral("q-1"));
        auto first = post({QStringLiteral("quotes")}, body, key);
        AWAIT(first);
        QVERIFY(!first->error);
        auto again = post({QStringLiteral("quotes")}, body, key);
        AWAIT(again);
        QVERIFY2(!again->error, testing::errorText(again->error).c_str());
        // The whole answer is the same, with its revision and creation time, so the client can
        // treat a repeated answer like the first.
        QCOMPARE_JSON(*again->value, *first->value);
        QCOMPARE(m_cloud->quotes.quotes(m_user).size(), 1);

        auto taken = post({QStringLiteral("quotes")}, body, CloudProject::newId());
        AWAIT(taken);
        EXPECT_CLOUD_ERROR(taken, 409, "QUOTE_ID_TAKEN");

        // The id q-1 is taken too, yet the answer is 422 and not 409: the key is checked against
        // its first body before the id is looked at.
        Json changed = body;
        changed["name"] = "改过的";
        auto reused = post({QStringLiteral("quotes")}, changed, key);
        AWAIT(reused);
        EXPECT_CLOUD_ERROR(reused, 422, "IDEMPOTENCY_KEY_REUSED");
    }

    // Only a stored save is remembered: a refused one may be sent again with
    // its key once the cause is gone.
    void refusalIsNotRemembered() {
        // The body is priced on r-1 while the store is at r-2, which causes the refusal. Clearing
        // the release below removes the cause, so the same body and key can then go through.
        m_cloud->quotes.setCurrentRelease(Json("r-2"));
        const QString key = CloudProject::newId();
        const Json body = newQuoteBody(QStringLiteral("q-1"), "LED显示屏报价表", "r-1");
        auto refused = post({QStringLiteral("quotes")}, body, key);
        AWAIT(refused);
        EXPECT_CLOUD_ERROR(refused, 409, "PRICE_CHANGED");
        m_cloud->quotes.setCurrentRelease(std::nullopt);
        auto retry = post({QStringLiteral("quotes")}, body, key);
        AWAIT(retry);
        QVERIFY2(!retry->error, testing::errorText(retry->error).c_str());
        QCOMPARE(m_cloud->quotes.quotes(m_user).size(), 1);
    }

    void updateNeedsTheCurrentRevision() {
        const Json first = saved(QStringLiteral("q-1"));
        const Json firstRevision = first["revision"];
        // The id is only there to build the body. It is erased again because the path names the
        // quote to update.
        Json body = newQuoteBody(QStringLiteral("unused"), "第二版");
        body.erase("id");
        Json update = Json{{"baseRevision", firstRevision}};
        // The JSON library's update() merges the keys of body into the object and leaves
        // baseRevision in place, since body is not expected to hold one.
        update.update(body);
        const QStringList path{QStringLiteral("quotes"), QStringLiteral("q-1"), QStringLiteral("update")};

        auto updated = post(path, update, CloudProject::newId());
        AWAIT(updated);
        QVERIFY2(!updated->error, testing::errorText(updated->error).c_str());
        const Json quote = (*updated->value)["quote"];
        QCOMPARE(quote["name"], "第二版");
        QVERIFY(quote["revision"].is_string());
        // A new revision with each update is what lets the store tell a stale save from a current
        // one; the number and creation time stay with the quote.
        QVERIFY(quote["revision"] != firstRevision);
        QCOMPARE(quote["number"], first["number"]);
        QCOMPARE(quote["createdAt"], first["createdAt"]);

        // The revision it was based on is gone now.
        auto stale = post(path, update, CloudProject::newId());
        AWAIT(stale);
        EXPECT_CLOUD_ERROR(stale, 409, "QUOTE_VERSION_CONFLICT");

        // With the stale revision the store would have two reasons to refuse. The fresh one leaves
        // the unknown id q-9 as the reason here, and the foreign account as the reason in the call
        // after it.
        update["baseRevision"] = quote["revision"];
        auto missing = post({QStringLiteral("quotes"), QStringLiteral("q-9"), QStringLiteral("update")}, update,
                            CloudProject::newId());
        AWAIT(missing);
        EXPECT_CLOUD_ERROR(missing, 404, "QUOTE_NOT_FOUND");

        // Another account does not see the quote at all.
        QVERIFY(!m_cloud->signIn(QStringLiteral("bob")).isEmpty());
        // The client now acts for bob. He gets the same 404 as for a quote that does not exist,
        // not a "forbidden" that would reveal it.
        auto foreign = post(path, update, CloudProject::newId());
        AWAIT(foreign);
        EXPECT_CLOUD_ERROR(foreign, 404, "QUOTE_NOT_FOUND");
        auto foreignOpen = get({QStringLiteral("quotes"), QStringLiteral("q-1")});
        AWAIT(foreignOpen);
        EXPECT_CLOUD_ERROR(foreignOpen, 404, "QUOTE_NOT_FOUND");
    }

    void refusedSaves_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");  // JSON text
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QString key = QStringLiteral("8d0c6d1e-3c1f-4c53-9a6e-2b1f0e6c0d9a");
        // refusedSaves sets the store's release to r-1, so r-0 no longer matches.
        QTest::newRow("newer prices") << key << "releaseVersion" << "\"r-0\"" << 409 << "PRICE_CHANGED";
        // Well formed, but February has no 30th day, so checking the pattern alone is not enough.
        // The next row has the wrong pattern for a real day.
        QTest::newRow("no such day") << key << "quoteDate" << "\"2026-02-30\"" << 400 << "INVALID_QUOTE_DATE";
        QTest::newRow("not a date") << key << "quoteDate" << "\"26.12.2026\"" << 400 << "INVALID_QUOTE_DATE";
        QTest::newRow("blank name") << key << "name" << "\"  \"" << 400 << "INVALID_QUOTE";
        QTest::newRow("no input") << key << "input" << "null" << 400 << "INVALID_QUOTE";
        // The empty text makes refusedSaves send no key at all.
        QTest::newRow("no key") << QString() << "name" << "\"x\"" << 400 << "IDEMPOTENCY_KEY_REQUIRED";
    }
    void refusedSaves() {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, code);
        m_cloud->quotes.setCurrentRelease(Json("r-1"));
        Json body = newQuoteBody(QStringLiteral("q-1"));
        // Replaces one field of the default body, so each row differs from it in a single place.
        // The value is parsed as JSON, which lets a row send null as well as text.
        body[field.toStdString()] = Json::parse(value.toStdString());
        auto out = post({QStringLiteral("quotes")}, body, key.isEmpty() ? std::nullopt : std::optional(key));
        AWAIT(out);
        EXPECT_CLOUD_ERROR(out, status, code);
        // A refusal must leave nothing in the store, whatever its cause.
        QVERIFY(m_cloud->quotes.quotes(m_user).isEmpty());
    }

    void listPagesPinsAndDeletes() {
        for (const char *id : {"q-1", "q-2", "q-3"})
            QVERIFY(saved(QString::fromLatin1(id)).is_object());
        // Three quotes at two per page need a second page, which brings the cursor into play.
        m_cloud->quotes.setPageSize(2);
        auto first = get({QStringLiteral("quotes")});
        AWAIT(first);
        QVERIFY(!first->error);
        QCOMPARE(ids((*first->value)["quotes"]), (QStringList{QStringLiteral("q-3"), QStringLiteral("q-2")}));
        const QString cursor = QString::fromStdString((*first->value)["nextCursor"].get<std::string>());
        // The cursor goes back exactly as it was received; the test reads nothing into its
        // content.
        auto second = get({QStringLiteral("quotes")}, {{QStringLiteral("after"), cursor}});
        AWAIT(second);
        QVERIFY(!second->error);
        QCOMPARE(ids((*second->value)["quotes"]), QStringList{QStringLiteral("q-1")});
        QVERIFY(!(*second->value).contains("nextCursor"));
        // With the page size still at 2, list() below would miss the third quote, as it reads the
        // first page only.
        m_cloud->quotes.setPageSize(20);

        // A failed or late call gives an empty list, so it shows up as a mismatch in the QCOMPARE
        // that uses it.
        auto list = [&] {
            auto out = get({QStringLiteral("quotes")});
            return QTest::qWaitFor([&] { return out->done; }, 10000) && !out->error ? ids((*out->value)["quotes"])
                                                                                    : QStringList();
        };
        auto action = [&](const char *id, const char *what) {
            return post({QStringLiteral("quotes"), QString::fromLatin1(id), QString::fromLatin1(what)}, Json::object(),
                        std::nullopt);
        };
        // The oldest quote is pinned, as it would otherwise be last; its move to the top can come
        // only from the pin.
        auto pinned = action("q-1", "pin");
        AWAIT(pinned);
        QVERIFY(!pinned->error);
        QVERIFY((*pinned->value)["pinnedAt"].is_number_integer());
        QCOMPARE(list(), (QStringList{QStringLiteral("q-1"), QStringLiteral("q-3"), QStringLiteral("q-2")}));
        auto unpinned = action("q-1", "unpin");
        AWAIT(unpinned);
        QVERIFY(!unpinned->error);
        QVERIFY((*unpinned->value)["pinnedAt"].is_null());
        // Once unpinned, q-1 returns to its place by creation time.
        QCOMPARE(list(), (QStringList{QStringLiteral("q-3"), QStringLiteral("q-2"), QStringLiteral("q-1")}));

        auto deleted = action("q-3", "delete");
        AWAIT(deleted);
        QVERIFY(!deleted->error);
        QCOMPARE(list(), (QStringList{QStringLiteral("q-2"), QStringLiteral("q-1")}));
        // Deleting is not repeatable without notice: the second call finds no quote and gets 404.
        auto again = action("q-3", "delete");
        AWAIT(again);
        EXPECT_CLOUD_ERROR(again, 404, "QUOTE_NOT_FOUND");
    }

    void exportAnswersBytes() {
        // The space in the id shows that the client encodes it as one path segment: it must arrive
        // as %20, and the store must find the quote under the decoded id.
        QVERIFY(saved(QStringLiteral("q 1")).is_object());
        auto file = testing::start(m_cloud->client.exportQuote(QStringLiteral("q 1")));
        AWAIT(file);
        QVERIFY2(!file->error, testing::errorText(file->error).c_str());
        // Unless a test sets other bytes, the fake answers an export with "PK" followed by the
        // quote's id.
        QCOMPARE(*file->value, QByteArray("PKq 1"));
        const testing::FakeRequest sent = m_cloud->service.requests().last();
        QCOMPARE(sent.target, QByteArray("/api/v1/quote/quotes/q%201/export?format=xlsx"));
        QCOMPARE(sent.header("x-led-client"), std::optional<QByteArray>("desktop"));
        // The length is given because the data holds a zero byte, where a QByteArray built from
        // the bare literal would stop. The comparison below thus shows that binary content arrives
        // uncut.
        m_cloud->quotes.setExportBytes(QByteArray("PK\x03\x04\x00\xff", 6));
        file = testing::start(m_cloud->client.exportQuote(QStringLiteral("q 1")));
        AWAIT(file);
        QVERIFY(!file->error);
        QCOMPARE(*file->value, QByteArray("PK\x03\x04\x00\xff", 6));

        auto missing = testing::start(m_cloud->client.exportQuote(QStringLiteral("q-9")));
        AWAIT(missing);
        EXPECT_CLOUD_ERROR(missing, 404, "QUOTE_NOT_FOUND");
    }

    // A connection dropped before the store saw the save leaves nothing
    // behind; the retry with the same key then stores the quote once.
    void droppedSaveStoresNothing() {
        // Qt's HTTP layer resends a request whose connection closes before any
        // answer byte: every attempt is dropped.
        m_cloud->service.fault("POST", QStringLiteral("quote/quotes"), FakeFault::dropped().repeat(-1));
        const QString key = CloudProject::newId();
        const Json body = newQuoteBody(QStringLiteral("q-1"));
        auto lost = post({QStringLiteral("quotes")}, body, key);
        AWAIT(lost);
        // No answer came, so the failure has to be a network error and not one of the service's
        // coded refusals.
        QVERIFY2(testing::failureAs<CloudNetworkError>(lost->error).has_value(),
                 testing::errorText(lost->error).c_str());
        QVERIFY(m_cloud->quotes.quotes(m_user).isEmpty());
        // The fault repeats without end, so the retry would be dropped as well if it stayed in
        // place.
        m_cloud->service.clearFaults();
        auto retry = post({QStringLiteral("quotes")}, body, key);
        AWAIT(retry);
        QVERIFY2(!retry->error, testing::errorText(retry->error).c_str());
        QCOMPARE(m_cloud->quotes.quotes(m_user).size(), 1);
    }
};

REGISTER_TEST(QuoteStoreTest)
#include "test_quote_store.moc"
