// The project-record calls and the quote interface of the cloud client,
// against the loopback fake service.
#include "app/services/cloud_projects.h"
#include "records/records_test.h"
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"

#include <QtTest>

using namespace recordstest;
using testing::failureAs;
using testing::FakeCloudService;
using testing::FakeFault;
using testing::FakeProject;
using testing::FakeProjectStore;
using testing::FakeResponse;
using testing::MemorySecureStore;
using Json = nlohmann::ordered_json;

// Runs a CloudProjects client over loopback against a fake service and checks both ends: the value
// or typed failure the caller receives, and the request the service logged. Tests start from
// init's new service, store, secrets and clock, and call signIn where an account is needed. signIn
// clears the request log, so entry 0 is then the first call the test itself makes. A call is
// started with testing::start and waited for with AWAIT before its result is read. Faults are
// keyed by method and route and have to be set before the call they should hit.
class RecordCallsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloudService> m_service;
    // Built on a reference to the service, so it has to be destroyed before m_service.
    std::unique_ptr<FakeProjectStore> m_store;
    // Shared with the client through its options, so a test can watch what the client does to the
    // saved session, as exportQuote does with the removal count.
    std::shared_ptr<MemorySecureStore> m_secrets;
    // The client's clock in milliseconds, shared through its options. No test moves it, so the
    // time left on a session stays exactly what signIn gave it.
    std::shared_ptr<qint64> m_now;
    std::unique_ptr<CloudProjects> m_client;
    // Set by signIn and not reset by init. Read it only after signIn, or it still holds the
    // account of an earlier test.
    QString m_userId;

    // Restores a saved session with `left` ms to go; the client is then signed in.
    bool signIn(qint64 left = kHour) {
        m_userId = m_service->addUser(QStringLiteral("alice")).id;
        testing::saveSession(*m_service, *m_secrets, m_userId, *m_now + left);
        const bool restored = testing::restoreSession(*m_client);
        // Restoring can send requests of its own, such as a token renewal. Dropping them lets
        // tests use log positions and exact request counts for their own calls.
        m_service->clearLog();
        // A restored session is not enough: it must also belong to the user just added, since
        // projects are stored under that id.
        return restored && m_client->userId() == m_userId;
    }

    // The fixed version 3 and an update time one second before kStart are what the list and open
    // tests compare with, so changing them here breaks those checks.
    FakeProject project(QString id, QString name, QString kind = QStringLiteral("drawing")) {
        FakeProject p;
        p.id = std::move(id);
        p.name = std::move(name);
        p.kind = std::move(kind);
        p.fileVersion = 3;
        p.updatedAt = kStart - 1000;
        p.bytes = "{\"kind\":\"led-drawing\"}";
        return p;
    }

private slots:
    void init() {
        m_service = std::make_unique<FakeCloudService>();
        QVERIFY(m_service->isListening());
        m_store = std::make_unique<FakeProjectStore>(*m_service);
        m_secrets = std::make_shared<MemorySecureStore>();
        m_now = std::make_shared<qint64>(kStart);
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets, m_now));
    }
    // The order matters: the client talks to the service and the store refers to it, so the
    // service goes last.
    void cleanup() {
        m_client.reset();
        m_store.reset();
        m_service.reset();
    }

    void listPagesAndQueries() {
        QVERIFY(signIn());
        // With pages of two, the three drawings split into d1 and d2 with a cursor, then d3
        // without one.
        m_store->setPageSize(2);
        for (int i = 1; i <= 3; ++i)
            m_store->add(m_userId, project(QStringLiteral("d%1").arg(i), QStringLiteral("图%1").arg(i)));
        // Same account, other kind. The drawing pages hold 2 and 1 entries, so a video leaking
        // into them would show up in the sizes.
        m_store->add(m_userId, project(QStringLiteral("v1"), QStringLiteral("片"), QStringLiteral("video")));

        auto first = testing::start(m_client->list(std::nullopt, ProjectKind::drawing));
        AWAIT(first);
        QVERIFY(!first->error);
        QCOMPARE(first->value->projects.size(), 2);
        QCOMPARE(first->value->projects[0].id, QStringLiteral("d1"));
        QCOMPARE(first->value->projects[0].name, QStringLiteral("图1"));
        QCOMPARE(first->value->projects[0].fileVersion, 3);
        QCOMPARE(first->value->projects[0].updatedAt, std::optional<qint64>(kStart - 1000));
        QCOMPARE(first->value->nextCursor, std::optional<QString>(QStringLiteral("p2")));

        // The cursor goes back exactly as received; the client's caller does not need to know its
        // form.
        auto second = testing::start(m_client->list(first->value->nextCursor, ProjectKind::drawing));
        AWAIT(second);
        QVERIFY(!second->error);
        QCOMPARE(second->value->projects.size(), 1);
        QVERIFY(!second->value->nextCursor);  // the last page

        // A cursor on a first page puts the path form and the cursor in one request: drawings name
        // their kind in the query, videos in the path.
        auto videos = testing::start(m_client->list(QStringLiteral("p0"), ProjectKind::video));
        AWAIT(videos);
        QVERIFY(!videos->error);
        QCOMPARE(videos->value->projects.value(0).kind, ProjectKind::video);

        const QList<testing::FakeRequest> log = m_service->requests();
        // Exactly three requests also means that a session with an hour left is used as it is,
        // without a renewal in between.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].target, QByteArray("/api/v1/projects?kind=drawing"));
        QCOMPARE(log[1].target, QByteArray("/api/v1/projects?after=p2&kind=drawing"));
        QCOMPARE(log[2].target, QByteArray("/api/v1/projects/video?after=p0"));
        QVERIFY(log[0].bearer().has_value());
    }

    // Each body stands in for a complete list answer, and ok says whether the client should accept
    // it. One bad entry fails the whole page; it is not skipped.
    void listRefusesMalformedPages_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("no projects") << QByteArray(R"({"nextCursor":"x"})") << false;
        QTest::newRow("projects not a list") << QByteArray(R"({"projects":{}})") << false;
        QTest::newRow("unknown kind")
            << QByteArray(R"({"projects":[{"id":"a","name":"n","formatVersion":1,"fileVersion":1,"kind":"audio"}]})")
            << false;
        // 1.0 equals 1 as a number, but JSON parses it as a float, and versions must be integers.
        QTest::newRow("float version")
            << QByteArray(R"({"projects":[{"id":"a","name":"n","formatVersion":1.0,"fileVersion":1}]})") << false;
        // The counterpart of the unknown kind above: a missing kind falls back to drawing, while a
        // kind that is present but unknown is refused.
        QTest::newRow("kind absent is a drawing")
            << QByteArray(R"({"projects":[{"id":"a","name":"n","formatVersion":1,"fileVersion":1}]})") << true;
        QTest::newRow("negative format version")
            << QByteArray(R"({"projects":[{"id":"a","name":"n","formatVersion":-1,"fileVersion":1}]})") << false;
        QTest::newRow("negative file version")
            << QByteArray(R"({"projects":[{"id":"a","name":"n","formatVersion":1,"fileVersion":-3}]})") << false;
        // A cursor the client cannot send back would cut the list short unseen.
        QTest::newRow("numeric cursor") << QByteArray(R"({"projects":[],"nextCursor":5})") << false;
        QTest::newRow("null cursor ends paging") << QByteArray(R"({"projects":[],"nextCursor":null})") << true;
    }
    // The answer has status 200 and a JSON content type, so a failure can only come from what the
    // client finds in the body.
    void listRefusesMalformedPages() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QVERIFY(signIn());
        m_service->fault("GET", QStringLiteral("projects"),
                         FakeFault::answer(FakeResponse::bytes(body, 200, "application/json")));
        auto page = testing::start(m_client->list(std::nullopt, ProjectKind::drawing));
        AWAIT(page);
        if (!ok) {
            // The type matters: a malformed answer is a CloudFormatError, which callers can tell
            // apart from an error the service reported.
            QVERIFY(failureAs<CloudFormatError>(page->error).has_value());
            return;
        }
        QVERIFY(!page->error);
        QVERIFY(!page->value->nextCursor);
        // Bites in the row without a kind. The null cursor row has no projects, so the loop body
        // does not run there.
        for (const CloudProject &p : page->value->projects)
            QCOMPARE(p.kind, ProjectKind::drawing);
    }

    // The content comes back as the body and the record's details as headers. The name has Chinese
    // characters, a space and a slash, so it only survives if both ends agree on its encoding.
    void openReadsTheHeaders() {
        QVERIFY(signIn());
        // Left raw, the slash, space, question mark and hash in the id would split the path or end
        // it. Encoded, "a/b ?#" becomes a%2Fb%20%3F%23.
        FakeProject stored = project(QStringLiteral("a/b ?#"), QStringLiteral("大厅 主屏/1"), QStringLiteral("video"));
        // A record without an update time must open with an empty optional, not with zero or some
        // default date.
        stored.updatedAt.reset();
        m_store->add(m_userId, stored);
        auto opened = testing::start(m_client->open(stored.id, ProjectKind::video));
        AWAIT(opened);
        QVERIFY2(!opened->error, testing::errorText(opened->error).c_str());
        QCOMPARE(opened->value->bytes, stored.bytes);
        QCOMPARE(opened->value->project.id, stored.id);
        QCOMPARE(opened->value->project.name, stored.name);
        QCOMPARE(opened->value->project.kind, ProjectKind::video);
        QCOMPARE(opened->value->project.fileVersion, 3);
        QVERIFY(!opened->value->project.updatedAt);
        // The id travels as one segment.
        QCOMPARE(m_service->requests().value(0).target, QByteArray("/api/v1/projects/video/a%2Fb%20%3F%23"));
    }

    // Starts from a complete set and then drops or damages one header per row, so each failure has
    // a single cause.
    void openRefusesBadHeaders_data() {
        QTest::addColumn<QList<QByteArray>>("headers");  // name, value, name, value...
        QTest::addColumn<bool>("ok");
        const QByteArray name = "X-Project-Name", format = "X-Project-Format", file = "X-Project-File-Version";
        QTest::newRow("complete") << QList<QByteArray>{name, "n", format, "1", file, "2"} << true;
        QTest::newRow("no format") << QList<QByteArray>{name, "n", file, "2"} << false;
        QTest::newRow("no file version") << QList<QByteArray>{name, "n", format, "1"} << false;
        QTest::newRow("no name") << QList<QByteArray>{format, "1", file, "2"} << false;
        QTest::newRow("format not a number") << QList<QByteArray>{name, "n", format, "1x", file, "2"} << false;
        QTest::newRow("negative file version") << QList<QByteArray>{name, "n", format, "1", file, "-2"} << false;
        // %FF decodes to the single byte 0xFF, which cannot occur in UTF-8. The name is refused
        // rather than shown with replacement characters.
        QTest::newRow("name not utf-8") << QList<QByteArray>{name, "%FF", format, "1", file, "2"} << false;
        QTest::newRow("unknown kind") << QList<QByteArray>{name, "n", format, "1", file, "2", "X-Project-Kind", "audio"}
                                      << false;
        // The update time is optional, so an unreadable one counts as absent. The versions are
        // required, and a bad value there fails the open.
        QTest::newRow("bad update time is none")
            << QList<QByteArray>{name, "n", format, "1", file, "2", "X-Project-Updated-At", "soon"} << true;
    }
    void openRefusesBadHeaders() {
        QFETCH(QList<QByteArray>, headers);
        QFETCH(bool, ok);
        QVERIFY(signIn());
        FakeResponse response = FakeResponse::bytes("bytes");
        // Takes the flat list two at a time; the i + 1 bound keeps a name without a value from
        // reading past the end.
        for (qsizetype i = 0; i + 1 < headers.size(); i += 2)
            response.headers.emplaceBack(headers[i], headers[i + 1]);
        // The fault covers the route for any id, so "x" does not have to exist in the store.
        m_service->fault("GET", QStringLiteral("projects/{id}"), FakeFault::answer(response));
        auto opened = testing::start(m_client->open(QStringLiteral("x"), ProjectKind::drawing));
        AWAIT(opened);
        if (!ok) {
            QVERIFY(failureAs<CloudFormatError>(opened->error).has_value());
            return;
        }
        QVERIFY(!opened->error);
        QCOMPARE(opened->value->project.kind, ProjectKind::drawing);
        QVERIFY(!opened->value->project.updatedAt);
    }

    void saveSendsTheRecordHeaders() {
        QVERIFY(signIn());
        CloudProject record;
        record.id = QStringLiteral("r1");
        record.name = QStringLiteral("a b/c 大屏");
        // Version 0 is the base of a record that has not been stored yet. The service answers the
        // first upload with version 1.
        record.fileVersion = 0;
        auto saved = testing::start(m_client->save(record, "content"));
        AWAIT(saved);
        QVERIFY2(!saved->error, testing::errorText(saved->error).c_str());
        QCOMPARE(saved->value->fileVersion, 1);
        QCOMPARE(saved->value->name, record.name);
        const testing::FakeRequest put = m_service->requests().value(0);
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.target, QByteArray("/api/v1/projects/r1"));
        // Header values have to be ASCII, so the UTF-8 name is percent-encoded: the space gives
        // %20, the slash %2F, and each Chinese character three escaped bytes.
        QCOMPARE(put.header("x-project-name"), std::optional<QByteArray>("a%20b%2Fc%20%E5%A4%A7%E5%B1%8F"));
        QCOMPARE(put.header("x-project-format"), std::optional<QByteArray>("1"));
        QCOMPARE(put.header("x-project-base-version"), std::optional<QByteArray>("0"));
        QCOMPARE(put.header("content-type"), std::optional<QByteArray>("application/octet-stream"));
        QCOMPARE(put.body, QByteArray("content"));

        // The next upload names the stored version as its base; a stale base is the service's conflict.
        record.fileVersion = 1;
        auto again = testing::start(m_client->save(record, "v2"));
        AWAIT(again);
        QVERIFY(!again->error);
        QCOMPARE(again->value->fileVersion, 2);
        // The record still says 1 although the save before it stored version 2, so base 1 no
        // longer matches and the service refuses with 409.
        auto stale = testing::start(m_client->save(record, "v3"));
        AWAIT(stale);
        EXPECT_CLOUD_ERROR(stale, 409, "PROJECT_VERSION_CONFLICT");
    }

    // The cap is 8 * 1024 * 1024 = 8388608 bytes and is inclusive, so the two rows sit on either
    // side of the boundary.
    void saveSizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("exactly the cap") << qint64(8388608) << true;
        QTest::newRow("one byte over") << qint64(8388609) << false;
    }
    void saveSizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        QVERIFY(signIn());
        CloudProject record;
        record.id = QStringLiteral("big");
        record.name = QStringLiteral("big");
        auto saved = testing::start(m_client->save(record, QByteArray(size, 'x')));
        AWAIT(saved);
        if (sent) {
            QVERIFY2(!saved->error, testing::errorText(saved->error).c_str());
            QCOMPARE(m_service->requests().value(0).body.size(), size);
        } else {
            // The code looks like a service answer, but the empty log shows that the client
            // refuses by itself before sending anything.
            EXPECT_CLOUD_ERROR(saved, 413, "PROJECT_TOO_LARGE");
            QCOMPARE(m_service->requests().size(), 0);
        }
    }

    void saveIsBoundToItsAccount() {
        // Signed out: the session refuses first.
        CloudProject record;
        record.id = QStringLiteral("r");
        record.name = QStringLiteral("n");
        auto signedOut = testing::start(m_client->save(record, "x"));
        AWAIT(signedOut);
        EXPECT_CLOUD_ERROR(signedOut, 401, "UNAUTHENTICATED");

        // A renewal is due and slow; the user signs out while it runs.
        m_service->setRenewalExpiry(kStart + 120000);  // still due after the restore's own renewal
        // With 60 s left the restore renews the session, and the new expiry is 120 s after a clock
        // that stands still. That is still due, so the save below has to renew again.
        QVERIFY(signIn(60000));
        m_service->fault("POST", QStringLiteral("auth/refresh"), FakeFault::delayed(300));
        auto saved = testing::start(m_client->save(record, "x"));
        // Sign-out must come while the save waits for its renewal. Without this wait it could come
        // first, and the save would fail as signed out instead.
        QTRY_COMPARE(m_service->count("POST", QStringLiteral("auth/refresh")), 1);
        auto out = testing::start(m_client->signOut());
        AWAIT(out);
        AWAIT(saved);
        EXPECT_CLOUD_ERROR(saved, 409, "PROJECT_ACCOUNT_CHANGED");
        // The save gives up after the renewal; nothing is uploaded under either the old session or
        // a new one.
        QCOMPARE(m_service->count("PUT", QStringLiteral("projects/r")), 0);
    }

    // The second argument of quoteJson says whether a session is required: false works signed out,
    // true is refused with 401.
    void quoteCalls() {
        // Signed out, the public catalog goes without a token.
        QuoteCall catalog;
        catalog.query = {{QStringLiteral("include"), QStringLiteral("variants")},
                         {QStringLiteral("channel"), QStringLiteral("staging")}};
        auto plain = testing::start(m_client->quoteJson({QStringLiteral("catalog")}, false, catalog));
        AWAIT(plain);
        QVERIFY2(!plain->error, testing::errorText(plain->error).c_str());
        QCOMPARE((*plain->value)["method"].get<std::string>(), "GET");
        testing::FakeRequest sent = m_service->requests().value(0);
        // The query asked for the staging channel, yet production is sent. The client sets the
        // channel itself and passes the other parameters through.
        QCOMPARE(sent.target, QByteArray("/api/v1/quote/catalog?include=variants&channel=production"));
        QVERIFY(!sent.header("authorization"));
        QVERIFY(sent.body.isEmpty());

        auto refused = testing::start(m_client->quoteJson({QStringLiteral("quotes")}, true));
        AWAIT(refused);
        EXPECT_CLOUD_ERROR(refused, 401, "UNAUTHENTICATED");

        QVERIFY(signIn());
        QuoteCall post;
        // A body turns the call into a POST. Json here is ordered_json, which keeps insertion
        // order; the plain json type would sort "amount" before "name" and break the byte
        // comparison below.
        post.body = Json{{"name", "报价"}, {"amount", 1}};
        post.idempotencyKey = QStringLiteral("key-1");
        // Path parts are encoded one by one, so the slash inside "q/1" becomes %2F while the
        // slashes between the parts remain separators.
        auto posted = testing::start(
            m_client->quoteJson({QStringLiteral("quotes"), QStringLiteral("q/1"), QStringLiteral("pin")}, true, post));
        AWAIT(posted);
        QVERIFY2(!posted->error, testing::errorText(posted->error).c_str());
        // signIn cleared the log, so entry 0 is this POST and not the earlier catalog call.
        sent = m_service->requests().value(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/api/v1/quote/quotes/q%2F1/pin?channel=production"));
        QCOMPARE(sent.body, QByteArray(R"({"name":"报价","amount":1})"));
        QCOMPARE(sent.header("content-type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(sent.header("idempotency-key"), std::optional<QByteArray>("key-1"));
        QVERIFY(sent.bearer().has_value());
    }

    void personalCatalog() {
        QVERIFY(signIn());
        // The caller names the account it believes is signed in. On a mismatch the client refuses
        // locally, so one user's catalog cannot be read or written as another's.
        auto other = testing::start(m_client->personalQuoteCatalog(QStringLiteral("someone-else")));
        AWAIT(other);
        EXPECT_CLOUD_ERROR(other, 409, "CUSTOM_CATALOG_ACCOUNT_CHANGED");
        QCOMPARE(m_service->requests().size(), 0);

        // With a catalog the call is a PUT, without one a GET, as at the end of this test.
        auto put = testing::start(m_client->personalQuoteCatalog(m_userId, Json{{"brands", Json::array()}}));
        AWAIT(put);
        QVERIFY2(!put->error, testing::errorText(put->error).c_str());
        QCOMPARE((*put->value)["revision"].get<int>(), 1);
        testing::FakeRequest sent = m_service->requests().value(0);
        QCOMPARE(sent.method, QByteArray("PUT"));
        // No revision was passed, so null goes out to say that no stored catalog is expected. The
        // first write gets revision 1.
        QCOMPARE(sent.body, QByteArray(R"({"revision":null,"catalog":{"brands":[]}})"));

        // Revision 0 is a real base, unlike the missing one above. The stored revision is 1, so
        // the write is stale.
        auto stale = testing::start(m_client->personalQuoteCatalog(m_userId, Json::object(), 0));
        AWAIT(stale);
        EXPECT_CLOUD_ERROR(stale, 409, "CUSTOM_CATALOG_STALE");
        auto got = testing::start(m_client->personalQuoteCatalog(m_userId));
        AWAIT(got);
        QVERIFY(!got->error);
        QCOMPARE(m_service->requests().last().method, QByteArray("GET"));
    }

    void exportQuote() {
        auto signedOut = testing::start(m_client->exportQuote(QStringLiteral("q1")));
        AWAIT(signedOut);
        EXPECT_CLOUD_ERROR(signedOut, 401, "UNAUTHENTICATED");
        // Export requires a session, and the check comes before any network traffic.
        QCOMPARE(m_service->requests().size(), 0);
        QCOMPARE(m_secrets->removes, 0);  // the session was not touched

        QVERIFY(signIn());
        m_store->setExportBytes("xlsx-bytes");
        auto file = testing::start(m_client->exportQuote(QStringLiteral("q 1")));
        AWAIT(file);
        QVERIFY2(!file->error, testing::errorText(file->error).c_str());
        QCOMPARE(*file->value, QByteArray("xlsx-bytes"));
        const testing::FakeRequest sent = m_service->requests().value(0);
        QCOMPARE(sent.target, QByteArray("/api/v1/quote/quotes/q%201/export?format=xlsx"));
        QCOMPARE(sent.header("x-led-client"), std::optional<QByteArray>("desktop"));

        // Signing out while the file downloads drops even a successful answer.
        m_service->fault("GET", QStringLiteral("quote/quotes/{id}/export"), FakeFault::delayed(300));
        // The export is started before sign-out so that it belongs to the old account. The 300 ms
        // delay keeps its answer back until sign-out is done.
        auto late = testing::start(m_client->exportQuote(QStringLiteral("q1")));
        auto out = testing::start(m_client->signOut());
        AWAIT(out);
        AWAIT(late);
        // The account is checked again once the answer is in, so the file is not handed to whoever
        // is using the client by then.
        EXPECT_CLOUD_ERROR(late, 409, "QUOTE_ACCOUNT_CHANGED");
    }
};

REGISTER_TEST(RecordCallsTest)
#include "test_record_calls.moc"
