// The cloud client's exchange and session against the loopback fake service.
#include "app/services/cloud_project.h"
#include "app/services/cloud_projects.h"
#include "support/async_test.h"
#include "support/expect_cloud_error.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QtTest>

#include <limits>
#include <memory>

using testing::failureAs;
using testing::FakeCloudService;
using testing::FakeFault;
using testing::FakeResponse;
using testing::MemorySecureStore;
using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kStart = 1'750'000'000'000;  // the fake clock's start, ms since the epoch
// Sign-ins here give a token one hour, far more than the five minutes at which a call renews
// first, so no renewal is sent until a test moves the clock.
constexpr qint64 kHour = 3'600'000;

// Every message the program logs during a test, to check that no secret
// ever reaches a log line.
QStringList &capturedLog() {
    // A message handler is a plain function pointer and can carry no state, so the list is a
    // function-local static that both the handler and the fixture reach. It outlives a single
    // test, which is why init() has to clear it.
    static QStringList lines;
    return lines;
}

// The message is stored and not passed on to the previous handler, so it does not show in the test
// output while this one is installed.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) { capturedLog().append(message); }

QString failureText(const std::exception_ptr &error) { return QString::fromStdString(testing::errorText(error)); }

// The user id seen by the caller at the moment the failure reached it.
struct SeenAtFailure {
    // The flag a waiting test polls; it says nothing about success. An empty userId means signed
    // out only when error is set, since it is not filled in after a call that succeeds.
    bool done = false;
    std::exception_ptr error;
    std::optional<QString> userId;
};

// Reads userId() inside the catch block, before control goes back to the event loop, so it records
// what a real caller would see on failure and not what the client settles into later. The client
// is a raw pointer and must outlive the call; the request and the result are owned by the
// coroutine frame.
QCoro::Task<> callAndLook(CloudProjects *client, CloudRequest request, std::shared_ptr<SeenAtFailure> out) {
    try {
        co_await client->sessionRequest(std::move(request));
    } catch (...) {
        out->error = std::current_exception();
        out->userId = client->userId();
    }
    // Set last on both paths, so whoever sees done can read error and userId in their final state.
    out->done = true;
}

// The method is left at the request's default, which the service counts as GET. With authenticated
// left true the call needs a session; tests of the bare exchange pass false and need no sign-in.
CloudRequest get(QStringList path, bool authenticated = true) {
    CloudRequest request;
    request.path = std::move(path);
    request.authenticated = authenticated;
    return request;
}

}  // namespace

// Each test runs against its own fake service, secure store and clock, made in init(). The clients
// are locals of the tests and share these three, so a test can steer the service's answers, the
// saved session and the time from outside, then compare what the client holds with what the
// service received.
class CloudTransportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeCloudService> m_service;
    // Shared with the clients and not owned by one of them, so a saved session survives the client
    // that wrote it. That is what lets a test play a restart by making a second client.
    std::shared_ptr<MemorySecureStore> m_store;
    // The clients read the time through this pointer, so assigning to the pointed-to value moves
    // their clock at once. Expiry and renewal are tested this way without real waiting; the
    // network delays and time limits still run in real time.
    std::shared_ptr<qint64> m_now;
    QtMessageHandler m_previousHandler = nullptr;

    // An empty base keeps the fake service's own address. A given one replaces it, for tests of
    // addresses that must be refused or that do not answer. Several clients may be made in one
    // test, and they then share the store and the clock.
    std::unique_ptr<CloudProjects> makeClient(CloudTimings timings = {}, QUrl base = {}) {
        CloudOptions options = testing::fakeCloudOptions(*m_service, m_store, m_now);
        if (!base.isEmpty()) options.apiBase = base;
        options.timings = timings;
        return std::make_unique<CloudProjects>(std::move(options));
    }

    // Gives an empty string when nothing is saved, so a test that must tell a missing entry from
    // an empty one uses hasSaved().
    QString savedText() const { return m_store->entries.value(QString::fromLatin1(SavedSession::kKey)); }
    bool hasSaved() const { return m_store->entries.contains(QString::fromLatin1(SavedSession::kKey)); }

    // A user on the service with a live token saved as the client would save it.
    QString seedSavedSession(qint64 left, const QString &username = QStringLiteral("alice")) {
        // The expiry is counted from the fake clock, so a test that moves the clock first gets a
        // token that is fresh at the new time. The returned token is the one a test can revoke or
        // look for in a header.
        return testing::saveSession(*m_service, *m_store, m_service->addUser(username).id, *m_now + left);
    }

    // Restores a saved session with an hour left; fails the test unless signed in.
    bool signIn(CloudProjects &client) {
        // Signing in by restore() costs one GET of "me", so the counts of that request in the
        // tests below start from one. The client must be signed out, as a restore does nothing for
        // one that is signed in.
        seedSavedSession(kHour);
        return testing::restoreSession(client) && client.userId().has_value();
    }

    // Signs in as a new user through the client's session answer path, the
    // way a password, SMS or browser sign-in does (no sign-out first).
    QString switchAccount(CloudProjects &client, const QString &username) {
        const auto &user = m_service->addUser(username);
        const QString id = user.id;
        const QString token = m_service->issueToken(id, *m_now + kHour);
        // The shape of a sign-in answer: the token, its expiry in ms since the epoch, and the user
        // record. The token was issued by the service just above, so later calls with it are
        // accepted.
        const Json answer = {{"token", token.toStdString()},
                             {"expiresAt", *m_now + kHour},
                             {"user", m_service->userJson(user)}};
        auto in = testing::start(client.startSession(answer));
        (void)QTest::qWaitFor([&] { return in->done; }, 10000);
        // A timeout, an error and a session that belongs to someone else all come back as an empty
        // string. Callers must check for that before they compare headers with the token.
        if (!in->done || in->error || client.userId() != id) return {};
        return token;
    }

private slots:
    void init() {
        capturedLog().clear();
        // Installed before the service and the clients exist, so that messages logged while they
        // are set up are checked as well.
        m_previousHandler = qInstallMessageHandler(captureMessage);
        m_service = std::make_unique<FakeCloudService>();
        QVERIFY(m_service->isListening());
        m_store = std::make_shared<MemorySecureStore>();
        m_now = std::make_shared<qint64>(kStart);
    }

    void cleanup() {
        // Put back before the checks, because a failing QVERIFY2 returns from here at once and
        // would otherwise leave the capturing handler in place.
        qInstallMessageHandler(m_previousHandler);
        // No token, bearer header or request body in any log line.
        for (const QString &line : capturedLog()) {
            QVERIFY2(!line.contains(QLatin1String("token-")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("Bearer"), Qt::CaseInsensitive), qPrintable(line));
            // Tests put this word into answer bodies and saved sessions, for example the HTML
            // refusal and the broken saved texts. A log line that quotes such data is caught here,
            // even in a test that does not look at the log itself.
            QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
        }
        // The clients were locals of the test function and are gone by now, so the service
        // outlives them.
        m_service.reset();
    }

    // ------------------------------------------------------------ renewal

    void renewsOnlyWithinTheMargin_data() {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<int>("renewals");
        // The margin includes its end: 300000 ms left renews and 300001 ms does not. The row with
        // 1 ms left shows that a nearly spent token is still renewed and not treated as expired.
        QTest::newRow("exactly five minutes left") << qint64(300000) << 1;
        QTest::newRow("one ms more") << qint64(300001) << 0;
        QTest::newRow("one ms left") << qint64(1) << 1;
    }
    void renewsOnlyWithinTheMargin() {
        QFETCH(qint64, left);
        QFETCH(int, renewals);
        auto client = makeClient();
        QVERIFY(signIn(*client));
        QCOMPARE(m_service->count("POST", "auth/refresh"), 0);
        const qint64 expiry = client->expiresAt();
        // An expiry the client could not have worked out by itself from the old one, so finding it
        // in expiresAt() below proves that it was taken from the answer.
        m_service->setRenewalExpiry(expiry + kHour);
        *m_now = expiry - left;

        auto outcome = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(outcome);
        QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
        QCOMPARE(m_service->count("POST", "auth/refresh"), renewals);
        // The renewal comes before the call, and the call carries its token.
        const auto log = m_service->requests();
        QCOMPARE(log.last().path, QStringLiteral("me"));
        if (renewals) {
            // With a renewal the log holds three requests: the restore's "me", the renewal, then
            // the call. The last but one is index 1 of 3, which shows the renewal went out first.
            QCOMPARE(log[log.size() - 2].path, QStringLiteral("auth/refresh"));
            QCOMPARE(client->expiresAt(), expiry + kHour);
            // The token is read back from the store, so the header check also proves that the
            // renewed token was saved and not just kept in memory.
            const QString token = SessionRecord::fromText(savedText()).token;
            QCOMPARE(log.last().header("authorization").value_or(""), "Bearer " + token.toUtf8());
            QVERIFY(m_service->sessions().contains(token));
        }
    }

    void concurrentCallsShareOneRenewal_data() {
        QTest::addColumn<bool>("renewalFails");
        QTest::newRow("renewal succeeds") << false;
        QTest::newRow("renewal fails") << true;
    }
    // Both calls start with 1000 ms left on the token, so each finds a renewal due. They must wait
    // for the same one and share its result: with success both go out afterwards, with failure
    // both get the renewal's error and neither is sent.
    void concurrentCallsShareOneRenewal() {
        QFETCH(bool, renewalFails);
        auto client = makeClient();
        QVERIFY(signIn(*client));
        m_service->setRenewalExpiry(client->expiresAt() + kHour);
        *m_now = client->expiresAt() - 1000;
        if (renewalFails) m_service->fault("POST", "auth/refresh", FakeFault::status(503, "MAINTENANCE"));
        // Holds back the answer in the row where the renewal succeeds, so the second call comes
        // while the renewal is still under way.
        m_service->fault("POST", "auth/refresh", FakeFault::delayed(100));

        auto first = testing::start(client->sessionRequest(get({"me"})));
        auto second = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(first);
        AWAIT(second);
        QCOMPARE(m_service->count("POST", "auth/refresh"), 1);
        if (renewalFails) {
            EXPECT_CLOUD_ERROR(first, 503, "MAINTENANCE");
            EXPECT_CLOUD_ERROR(second, 503, "MAINTENANCE");
            QCOMPARE(m_service->count("GET", "me"), 1);  // only the restore's
            QVERIFY(client->userId());                   // not a 401: the session stays
        } else {
            QVERIFY(!first->error);
            QVERIFY(!second->error);
            // One from the restore in signIn() and one for each of the two calls.
            QCOMPARE(m_service->count("GET", "me"), 3);
        }
    }

    // Covers a service that renews the token without giving it more time. The client must neither
    // renew before each call for the rest of the session nor go on using the token once its time
    // is up.
    void stuckRenewalIsNotRetried() {
        auto client = makeClient();
        QVERIFY(signIn(*client));
        const qint64 expiry = client->expiresAt();
        m_service->setRenewalExpiry(expiry);  // the service does not move the expiry
        *m_now = expiry - 1000;

        auto first = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(first);
        QVERIFY(!first->error);
        auto second = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(second);
        QVERIFY(!second->error);
        // With 1000 ms left both calls are inside the margin, yet just the first one renews. A
        // client that looked at the margin alone would send a second renewal here.
        QCOMPARE(m_service->count("POST", "auth/refresh"), 1);
        const QString renewed = SessionRecord::fromText(savedText()).token;
        QCOMPARE(m_service->requests().last().header("authorization").value_or(""), "Bearer " + renewed.toUtf8());

        *m_now = expiry;  // nothing left: refused without a request
        const auto sent = m_service->requests().size();
        auto third = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(third);
        // Nothing was sent, so this 401 is made by the client itself. It has the same status and
        // code as a refusal by the service, and the checks below show that it clears the user and
        // the saved session in the same way.
        EXPECT_CLOUD_ERROR(third, 401, "UNAUTHENTICATED");
        QCOMPARE(m_service->requests().size(), sent);
        QVERIFY(!client->userId());
        QVERIFY(!hasSaved());
    }

    void unauthorizedSignsOutBeforeTheCallerHears() {
        auto client = makeClient();
        QVERIFY(signIn(*client));
        // Created after the sign-in, so the change made by the restore is not counted and the
        // single one expected below is the sign-out.
        QSignalSpy changes(client.get(), &CloudProjects::userIdChanged);
        m_service->fault("GET", "me", FakeFault::status(401, "TOKEN_REVOKED"));

        auto seen = std::make_shared<SeenAtFailure>();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its Task object. The result is reached through the shared pointer.
        callAndLook(client.get(), get({"me"}), seen);
        AWAIT(seen);
        EXPECT_CLOUD_ERROR(seen, 401, "TOKEN_REVOKED");
        QVERIFY(!seen->userId.has_value());
        QCOMPARE(changes.count(), 1);
        QVERIFY(!hasSaved());
        QVERIFY(!client->hasSession());

        // Other refusals leave the session alone.
        QVERIFY(signIn(*client));
        m_service->fault("GET", "me", FakeFault::status(403, "FORBIDDEN"));
        auto other = std::make_shared<SeenAtFailure>();
        callAndLook(client.get(), get({"me"}), other);
        AWAIT(other);
        EXPECT_CLOUD_ERROR(other, 403, "FORBIDDEN");
        QVERIFY(other->userId.has_value());
        QVERIFY(hasSaved());
    }

    // A 401 speaks about the token the request was sent with. When it arrives after another user
    // has signed in, it must reach its caller but leave the new session alone.
    void staleUnauthorizedKeepsANewerSession() {
        auto client = makeClient();
        QVERIFY(signIn(*client));
        FakeFault late = FakeFault::status(401, "UNAUTHENTICATED");
        // Must be longer than the sign-out and the restore below take together, so that the 401
        // arrives when bob is already signed in.
        late.delayMs = 1000;
        m_service->fault("GET", "me", late);
        auto stale = testing::start(client->sessionRequest(get({"me"})));
        // The restore's request is the first and the stale call the second. Waiting for it makes
        // sure the call left with the old token before the sign-out starts.
        QTRY_COMPARE(m_service->count("GET", "me"), 2);

        // Signed out and in again as someone else while the old call waits.
        auto out = testing::start(client->signOut());
        AWAIT(out);
        seedSavedSession(kHour, QStringLiteral("bob"));
        auto in = testing::start(client->restore());
        AWAIT(in);
        QCOMPARE(client->username(), std::optional<QString>("bob"));

        AWAIT(stale);
        // The old caller still hears its own failure; sparing the new session does not hide it.
        EXPECT_CLOUD_ERROR(stale, 401, "UNAUTHENTICATED");
        QCOMPARE(client->username(), std::optional<QString>("bob"));
        QVERIFY(client->userId());
        QVERIFY(hasSaved());
    }

    void lateUnauthorizedKeepsTheAccountSwitchedTo_data() {
        QTest::addColumn<bool>("inRenewal");
        QTest::newRow("the call itself refused") << false;
        QTest::newRow("the old session's renewal refused") << true;
    }
    // Like the case above, but with no sign-out in between: the new session replaces the old one
    // directly. The second row moves the 401 from the call to its renewal, which must not hit the
    // new session either.
    void lateUnauthorizedKeepsTheAccountSwitchedTo() {
        QFETCH(bool, inRenewal);
        auto client = makeClient();
        QVERIFY(signIn(*client));
        FakeFault late = FakeFault::status(401, "TOKEN_REVOKED");
        late.delayMs = 800;
        if (inRenewal) {
            *m_now = client->expiresAt() - 1000;  // due: the call renews first
            m_service->fault("POST", "auth/refresh", late);
        } else {
            m_service->fault("GET", "me", late);
        }
        auto stale = testing::start(client->sessionRequest(get({"me"})));
        if (inRenewal)
            QTRY_COMPARE(m_service->count("POST", "auth/refresh"), 1);
        else
            QTRY_COMPARE(m_service->count("GET", "me"), 2);

        const QString bobToken = switchAccount(*client, QStringLiteral("bob"));
        QVERIFY(!bobToken.isEmpty());
        // Proves that the switch happened while the old call was still waiting. Had the 401 come
        // first, the checks below would pass without testing anything.
        QVERIFY(!stale->done);
        const auto bob = client->userId();
        // Starts after the switch, so a change counted here could come just from the late 401, and
        // the test expects none.
        QSignalSpy changes(client.get(), &CloudProjects::userIdChanged);

        // A call of the new session neither waits for nor inherits the old
        // session's renewal.
        auto fresh = testing::start(client->sessionRequest(get({"me"})));
        // Awaited before the stale call, so the old renewal may still be pending at this point.
        // Bob's token was issued at the moved clock with a full hour, so this call has no reason
        // to renew.
        AWAIT(fresh);
        QVERIFY2(!fresh->error, qPrintable(failureText(fresh->error)));
        QCOMPARE(m_service->requests().last().header("authorization").value_or(""), "Bearer " + bobToken.toUtf8());

        AWAIT(stale);
        EXPECT_CLOUD_ERROR(stale, 401, "TOKEN_REVOKED");
        QCOMPARE(client->userId(), bob);
        QCOMPARE(client->username(), std::optional<QString>("bob"));
        QCOMPARE(changes.count(), 0);
        QVERIFY(client->hasSession());
        QCOMPARE(SessionRecord::fromText(savedText()).token, bobToken);
    }

    void unauthorizedClearsTheSessionTheCallWentOutUnder() {
        // The account switches while a call waits for its renewal; the
        // renewal's answer is dropped and the call goes out with the new
        // token. A 401 for it refuses the session held now.
        auto client = makeClient();
        QVERIFY(signIn(*client));
        *m_now = client->expiresAt() - 1000;
        m_service->setRenewalExpiry(*m_now + kHour);
        m_service->fault("POST", "auth/refresh", FakeFault::delayed(500));
        // Set after signIn(), so the restore's own "me" is already answered and the refusal falls
        // on the waiting call.
        m_service->fault("GET", "me", FakeFault::status(401, "TOKEN_REVOKED"));
        auto call = testing::start(client->sessionRequest(get({"me"})));
        QTRY_COMPARE(m_service->count("POST", "auth/refresh"), 1);

        const QString bobToken = switchAccount(*client, QStringLiteral("bob"));
        QVERIFY(!bobToken.isEmpty());
        // The switch itself is already past, so the one change expected is the clearing of bob's
        // session.
        QSignalSpy changes(client.get(), &CloudProjects::userIdChanged);
        AWAIT(call);
        EXPECT_CLOUD_ERROR(call, 401, "TOKEN_REVOKED");
        // This is what makes clearing the session right: the refused request carried bob's token,
        // though the call was started under alice. What counts is the token at the time of
        // sending, not at the time of the call.
        QCOMPARE(m_service->requests().last().header("authorization").value_or(""), "Bearer " + bobToken.toUtf8());
        QVERIFY(!client->userId());
        QCOMPARE(changes.count(), 1);
        QVERIFY(!client->hasSession());
        QVERIFY(!hasSaved());
    }

    void withSessionKeepsTheActionAlive() {
        // Later calls pass capturing lambda coroutines; their captures must
        // outlive every wait of the action.
        auto client = makeClient();
        QVERIFY(signIn(*client));
        // Echoes the path segment back, so the result shows whether the captured word was still
        // intact when the request was built.
        m_service->route("GET", "echo/{word}", [](const testing::FakeRequest &request) {
            return FakeResponse::json({{"word", request.params.value("word").toStdString()}});
        });
        QPointer<CloudProjects> weak(client.get());
        // arg() builds a new string at run time, so its characters are owned by the string and its
        // copies. The non-ASCII part also has to survive the path encoding and the JSON answer.
        const QString word = QStringLiteral("回声 %1").arg(42);
        // withSession keeps the callable alive until its task ends, which is
        // what this checks, so these captures are safe.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines)
        auto value = testing::start(client->withSession([weak, word]() -> QCoro::Task<QString> {
            CloudRequest first = get({"echo", word});
            CloudAnswer one = co_await weak->request(first);
            // The client may be destroyed during a wait, so the guarded pointer has to be checked
            // again before it is used for the second call.
            if (!weak) co_return QString();
            CloudAnswer two = co_await weak->request(first);  // the captures are still there
            const Json doc = CloudProjects::parseObject(two.body);
            co_return QString::fromStdString(doc.at("word").get<std::string>()) + QString::number(one.status);
        }));
        AWAIT(value);
        QVERIFY2(!value->error, qPrintable(failureText(value->error)));
        // The word is "回声 42" and the status is appended as text, which gives "回声 42200". Both
        // requests must have worked for this to match.
        QCOMPARE(*value->value, word + "200");

        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines)
        auto nothing = testing::start(
            client->withSession([weak]() -> QCoro::Task<> { co_await weak->request(get({"me"})); }));
        AWAIT(nothing);
        QVERIFY(!nothing->error);
    }

    // Both ways into the client refuse an authenticated request without a session, and they do so
    // before a connection is opened. The 401 is therefore the client's own.
    void sessionCallWhileSignedOutSendsNothing() {
        auto client = makeClient();
        auto outcome = testing::start(client->sessionRequest(get({"me"})));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, 401, "UNAUTHENTICATED");
        QCOMPARE(m_service->connections(), 0);

        auto plain = testing::start(client->request(get({"me"})));  // authenticated, no token
        AWAIT(plain);
        EXPECT_CLOUD_ERROR(plain, 401, "UNAUTHENTICATED");
        QCOMPARE(m_service->connections(), 0);
    }

    // ------------------------------------------------------------ exchange

    void answerSizeIsCapped_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<bool>("accepted");
        // The cap is 8 × 1024 × 1024 = 8388608 bytes and is itself allowed. Without a
        // Content-Length the excess can be noticed only while the body arrives, so both ways are
        // tried at the cap and one byte past it.
        QTest::newRow("at the cap") << qint64(8388608) << 200 << true << true;
        QTest::newRow("at the cap, no length") << qint64(8388608) << 200 << false << true;
        QTest::newRow("one past") << qint64(8388609) << 200 << true << false;
        QTest::newRow("one past, no length") << qint64(8388609) << 200 << false << false;
        // The size limit goes before the status: an oversized 500 is reported as 413, not as the
        // service's refusal. Error bodies are thus held to the same limit as good ones.
        QTest::newRow("one past, refusal") << qint64(8388609) << 500 << true << false;
        QTest::newRow("one past, refusal, no length") << qint64(8388609) << 500 << false << false;
    }
    void answerSizeIsCapped() {
        QFETCH(qint64, size);
        QFETCH(int, status);
        QFETCH(bool, sendLength);
        QFETCH(bool, accepted);
        auto client = makeClient();
        m_service->fault("GET", "blob", FakeFault::oversized(size, status, sendLength));
        auto outcome = testing::start(client->request(get({"blob"}, false)));
        AWAIT(outcome);
        if (accepted) {
            QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
            QCOMPARE(outcome->value->body.size(), size);
        } else {
            EXPECT_CLOUD_ERROR(outcome, 413, "PROJECT_TOO_LARGE");
        }
    }

    void answerHeadersAreCapped_data() {
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("accepted");
        // One header of 32768 bytes must pass, while 80 headers of 1000 bytes, 80000 bytes in
        // total, must not. The cap therefore holds for the headers together and not for one line.
        // The test does not pin its exact value.
        QTest::newRow("a long line within the cap") << 32 * 1024 << 1 << true;
        QTest::newRow("lines past the cap") << 1000 << 80 << false;
    }
    void answerHeadersAreCapped() {
        QFETCH(int, lineBytes);
        QFETCH(int, lines);
        QFETCH(bool, accepted);
        auto client = makeClient();
        FakeResponse response = FakeResponse::bytes("{}", 200, "application/json");
        for (int i = 0; i < lines; ++i)
            response.headers.emplaceBack("X-Filler-" + QByteArray::number(i), QByteArray(lineBytes, 'h'));
        m_service->fault("GET", "blob", FakeFault::answer(response));
        QElapsedTimer clock;
        clock.start();
        auto outcome = testing::start(client->request(get({"blob"}, false)));
        AWAIT(outcome);
        if (accepted) {
            QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
            QCOMPARE(outcome->value->body, QByteArray("{}"));
        } else {
            EXPECT_CLOUD_ERROR(outcome, 413, "PROJECT_TOO_LARGE");
            // The refusal has to come promptly, not after a long wait for the rest of the answer.
            QVERIFY(clock.elapsed() < 5000);
        }
    }

    void refusalsCarryTheServiceCode_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << 500 << QByteArray(R"({"error":{"code":"X"}})") << "X";
        QTest::newRow("empty body") << 500 << QByteArray() << "REQUEST_FAILED";
        QTest::newRow("not json") << 500 << QByteArray("<html>secret</html>") << "REQUEST_FAILED";
        QTest::newRow("code not text") << 500 << QByteArray(R"({"error":{"code":5}})") << "REQUEST_FAILED";
        QTest::newRow("error not object") << 400 << QByteArray(R"({"error":"X"})") << "REQUEST_FAILED";
        // The right structure inside an array is not searched for: the top level has to be an
        // object. The two rows above make the same point one and two levels further in.
        QTest::newRow("array") << 409 << QByteArray(R"([{"error":{"code":"X"}}])") << "REQUEST_FAILED";
    }
    // The status is reported as it came, whatever the body looks like. The code is taken from
    // error.code when that is text; a body of another shape falls back to REQUEST_FAILED and does
    // not become a parse error.
    void refusalsCarryTheServiceCode() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        auto client = makeClient();
        m_service->fault("GET", "thing", FakeFault::answer(FakeResponse::bytes(body, status, "application/json")));
        auto outcome = testing::start(client->request(get({"thing"}, false)));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, status, code);
    }

    void redirectIsNotFollowed() {
        auto client = makeClient();
        const QByteArray elsewhere = m_service->apiBase().toEncoded() + "elsewhere";
        // The target exists and would answer with success, so a client that followed the redirect
        // would end with a good result and a count of one, not with the 302 expected below.
        m_service->route("GET", "elsewhere", [](const testing::FakeRequest &) { return FakeResponse::json({}); });
        m_service->fault("GET", "moved", FakeFault::redirect(elsewhere, 302));
        auto outcome = testing::start(client->request(get({"moved"}, false)));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, 302, "REQUEST_FAILED");
        QCOMPARE(m_service->count("GET", "elsewhere"), 0);
    }

    void answerHeadersAreCollected() {
        auto client = makeClient();
        FakeResponse response = FakeResponse::bytes("raw", 200);
        response.headers.emplaceBack("X-Project-Name", "a%20b");
        response.headers.emplaceBack("X-Twice", "1");
        // Differs from the header above just in case. The two count as one name, and their values
        // are joined in the order received, which gives "1, 2".
        response.headers.emplaceBack("x-twice", "2");
        m_service->fault("GET", "thing", FakeFault::answer(response));
        auto outcome = testing::start(client->request(get({"thing"}, false)));
        AWAIT(outcome);
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->value->status, 200);
        QCOMPARE(outcome->value->body, QByteArray("raw"));
        // The value is handed over as sent: the percent escape stays, and decoding it is left to
        // the caller.
        QCOMPARE(outcome->value->header("x-project-name").value_or(""), QByteArray("a%20b"));
        QCOMPARE(outcome->value->header("x-twice").value_or(""), QByteArray("1, 2"));
        QVERIFY(!outcome->value->header("X-Project-Name"));  // names are lower case
    }

    void requestIsSentAsGiven() {
        auto client = makeClient();
        QVERIFY(signIn(*client));
        const QString token = SessionRecord::fromText(savedText()).token;
        CloudRequest request;
        request.method = "PUT";
        // One segment holding the characters that would otherwise end it or change the meaning of
        // the address: a slash, a space, a question mark, a hash and a percent sign, and one
        // character outside ASCII.
        request.path = {"projects", QStringLiteral("a/b ?#%中")};
        // A bare plus sign may be read as a space and a bare ampersand would start a new
        // parameter, so both must be escaped for the service to read back the same pairs.
        request.query = {{"after", "x+y z&w"}, {"kind", "drawing"}};
        request.body = QByteArray("{\"k\":1}");
        request.headers = {{"Content-Type", "application/json"}, {"X-Project-Name", "n"}};
        m_service->route("PUT", "projects/{id}", [](const testing::FakeRequest &) { return FakeResponse::json({}); });
        auto outcome = testing::start(client->request(request));
        AWAIT(outcome);
        QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));

        const auto sent = m_service->requests().last();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.segments, QStringList({"projects", QStringLiteral("a/b ?#%中")}));
        QCOMPARE(sent.params.value("id"), QStringLiteral("a/b ?#%中"));
        // The raw target is compared as well as the decoded one: slash becomes %2F, space %20,
        // question mark %3F, hash %23, percent %25, and the last character its three UTF-8 bytes
        // E4 B8 AD. The one bare question mark starts the query.
        QVERIFY(sent.target.startsWith("/api/v1/projects/a%2Fb%20%3F%23%25%E4%B8%AD?"));
        QCOMPARE(sent.query, (QList<std::pair<QString, QString>>{{"after", "x+y z&w"}, {"kind", "drawing"}}));
        QCOMPARE(sent.body, QByteArray("{\"k\":1}"));
        // The length counts the bytes of the body, and {"k":1} has seven.
        QCOMPARE(sent.header("content-length").value_or(""), QByteArray("7"));
        QCOMPARE(sent.header("content-type").value_or(""), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization").value_or(""), "Bearer " + token.toUtf8());

        // Without authentication there is no token; a caller's header replaces it.
        request.authenticated = false;
        auto plain = testing::start(client->request(request));
        AWAIT(plain);
        QVERIFY(!m_service->requests().last().header("authorization"));
        request.authenticated = true;
        // The client is still signed in and the request is authenticated, so its own token would
        // be sent. A header named by the caller wins over it.
        request.headers = {{"Authorization", "Other x"}};
        auto replaced = testing::start(client->request(request));
        AWAIT(replaced);
        QCOMPARE(m_service->requests().last().header("authorization").value_or(""), QByteArray("Other x"));

        // A request without a body sends none, and no content type of its own.
        CloudRequest post;
        post.method = "POST";
        post.path = {"auth", "logout"};
        // Sent as a plain request without the token, so this logout does not touch the session the
        // client holds.
        post.authenticated = false;
        auto bodiless = testing::start(client->request(post));
        AWAIT(bodiless);
        QVERIFY(!m_service->requests().last().header("content-type"));
        QVERIFY(m_service->requests().last().body.isEmpty());
    }

    void addressesOutsideTheBaseAreRefused_data() {
        QTest::addColumn<QStringList>("path");
        // Such segments cannot be made harmless by escaping: an empty one has nothing to escape,
        // and dots mean the same in a URL when written as %2E. They are refused, unlike a slash
        // inside a segment, which is escaped.
        QTest::newRow("empty segment") << QStringList{"projects", ""};
        QTest::newRow("dot") << QStringList{"projects", "."};
        QTest::newRow("dot dot") << QStringList{"projects", ".."};
        QTest::newRow("dot dot first") << QStringList{"..", "admin"};
    }
    void addressesOutsideTheBaseAreRefused() {
        QFETCH(QStringList, path);
        auto client = makeClient();
        QVERIFY(signIn(*client));
        const int before = m_service->connections();
        auto outcome = testing::start(client->request(get(path)));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, 400, "INVALID_REQUEST");
        // Compared with the count taken before the call, because the sign-in has already used a
        // connection. The refusal comes before the network is touched, and it does not cost the
        // user the session.
        QCOMPARE(m_service->connections(), before);
        QVERIFY(client->userId());
    }

    void segmentsCannotSwitchHostOrClimb() {
        auto client = makeClient();
        m_service->route("GET", "projects/{id}", [](const testing::FakeRequest &) { return FakeResponse::json({}); });
        // Unlike a segment that is exactly two dots, these ids are allowed, because escaping turns
        // them into plain text. The third one goes out as %252e%252e, so the service decodes it
        // back to the text and not to two dots.
        for (const QString &id : {QStringLiteral("//evil.example/x"), QStringLiteral("../../x"),
                                  QStringLiteral("%2e%2e"), QStringLiteral("http://evil.example/")}) {
            auto outcome = testing::start(client->request(get({"projects", id}, false)));
            AWAIT(outcome);
            QVERIFY2(!outcome->error, qPrintable(id + ": " + failureText(outcome->error)));
            // That the id arrives here whole shows both things at once: the request reached this
            // service and no other host, and the id stayed a single segment.
            QCOMPARE(m_service->requests().last().params.value("id"), id);
        }
    }

    void tokenNeverLeavesOverPlainHttp_data() {
        QTest::addColumn<QString>("base");
        // Names under .invalid are reserved and do not resolve. A client that tried to send anyway
        // would end with a network failure, which differs from the 400 expected below.
        QTest::newRow("http elsewhere") << "http://api.example.invalid/api/v1/";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/api/v1/";
        QTest::newRow("user info") << "https://u:p@api.example.invalid/api/v1/";
    }
    void tokenNeverLeavesOverPlainHttp() {
        QFETCH(QString, base);
        auto client = makeClient({}, QUrl(base));
        // No token is asked for, yet the call is refused: the base address is checked for plain
        // requests too, not just for those that would carry a token. The user info row shows that
        // https alone is not enough.
        auto outcome = testing::start(client->request(get({"me"}, false)));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, 400, "INVALID_REQUEST");
    }

    void timeLimitsGiveTheirKinds() {
        // Connect: a listener whose queue is full never completes the connection.
        testing::StalledListener stalled;
        QVERIFY(stalled.isValid());
        CloudTimings timings;
        // Far below the total limit, so the connection limit is the one that ends this call. The
        // elapsed time is then checked against 3000 ms, still below the total of 5000 ms, to show
        // that the shorter limit took effect.
        timings.connect = std::chrono::milliseconds(150);
        timings.total = std::chrono::milliseconds(5000);
        auto connectClient = makeClient(timings, stalled.apiBase());
        QElapsedTimer clock;
        clock.start();
        auto connecting = testing::start(connectClient->request(get({"me"}, false)));
        AWAIT(connecting);
        auto network = failureAs<CloudNetworkError>(connecting->error);
        QVERIFY2(network.has_value(), qPrintable(failureText(connecting->error)));
        QCOMPARE(network->reason(), CloudNetworkError::Reason::ConnectTimeout);
        QVERIFY(clock.elapsed() < 3000);

        // Total: connected, but the answer comes too late, or never.
        timings.connect = std::chrono::milliseconds(5000);
        timings.total = std::chrono::milliseconds(200);
        auto client = makeClient(timings);
        // An answer after 1500 ms misses the total limit of 200 ms. For the caller this is the
        // same as no answer at all, so both paths must give the same error type, which is not the
        // one used for a connection that was never made.
        m_service->fault("GET", "slow", FakeFault::delayed(1500));
        m_service->fault("GET", "never", FakeFault::hanging());
        for (const char *path : {"slow", "never"}) {
            auto outcome = testing::start(client->request(get({QString::fromLatin1(path)}, false)));
            AWAIT(outcome);
            QVERIFY2(failureAs<CloudTimeoutError>(outcome->error).has_value(), qPrintable(failureText(outcome->error)));
        }
        // A slow answer inside the limit passes.
        timings.total = std::chrono::milliseconds(3000);
        auto patient = makeClient(timings);
        // A refusal with a code of its own serves as the late answer: seeing NOPE proves that the
        // service's reply got through after 200 ms and that the 3000 ms limit did not fire.
        FakeFault late = FakeFault::status(404, "NOPE");
        late.delayMs = 200;
        m_service->fault("GET", "me", late);
        auto outcome = testing::start(patient->request(get({"me"}, false)));
        AWAIT(outcome);
        EXPECT_CLOUD_ERROR(outcome, 404, "NOPE");
    }

    void droppedConnectionIsANetworkFailure() {
        auto client = makeClient();
        // Qt 6.4's HTTP layer itself resends a request whose connection closes
        // before any answer byte; every attempt is dropped here.
        m_service->fault("GET", "thing", FakeFault::dropped().repeat(-1));
        auto outcome = testing::start(client->request(get({"thing"}, false)));
        AWAIT(outcome);
        auto network = failureAs<CloudNetworkError>(outcome->error);
        QVERIFY2(network.has_value(), qPrintable(failureText(outcome->error)));
        QCOMPARE(network->reason(), CloudNetworkError::Reason::ConnectionLost);

        // Dropped halfway through the body: never a success.
        FakeResponse truncated = FakeResponse::bytes(QByteArray(1000, 'x'));
        truncated.headers.emplaceBack("Content-Length", "5000");
        // Keeps the service from adding the true length, so the client is promised 5000 bytes and
        // gets 1000. The answer begins like a normal success, and just the missing bytes tell that
        // it is not one.
        truncated.sendLength = false;
        m_service->fault("GET", "half", FakeFault::answer(truncated));
        auto half = testing::start(client->request(get({"half"}, false)));
        AWAIT(half);
        QVERIFY2(failureAs<CloudNetworkError>(half->error).has_value(), qPrintable(failureText(half->error)));
    }

    void answersMustBeJsonObjects_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("object") << QByteArray(R"({"a":[1,{"b":null}]})") << true;
        QTest::newRow("array") << QByteArray("[1]") << false;
        QTest::newRow("text") << QByteArray("\"secret\"") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{}") << false;
        // C3 opens a two-byte sequence in UTF-8, and 28 cannot continue it.
        QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xC3\x28\"}") << false;
        // The bytes are plain ASCII and valid as such; the escape is what is wrong. It names the
        // first half of a surrogate pair with no second half, which is no character.
        QTest::newRow("lone surrogate") << QByteArray(R"({"a":"\ud800"})") << false;
        QTest::newRow("trailing bytes") << QByteArray("{} secret") << false;
        // Well-formed JSON with 200 nested arrays, refused for its depth alone. The "object" row
        // shows that ordinary nesting passes.
        QTest::newRow("deep") << QByteArray("{\"a\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}") << false;
    }
    void answersMustBeJsonObjects() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        try {
            const Json doc = CloudProjects::parseObject(body);
            // Reached only when parsing did not throw, so an invalid body that gets through fails
            // here. The catch block does the reverse for a valid body that is refused.
            QVERIFY(valid);
            QVERIFY(doc.is_object());
        } catch (const CloudFormatError &e) {
            QVERIFY(!valid);
            QVERIFY2(!QByteArray(e.what()).contains("secret"), e.what());  // a fixed text, no excerpt
        }
    }

    // ------------------------------------------------------------ restore

    void restartRestoresTheSavedSession() {
        auto first = makeClient();
        QVERIFY(signIn(*first));
        // Renewal rewrites the saved session as compact JSON.
        m_service->setRenewalExpiry(*m_now + 2 * kHour);
        *m_now = first->expiresAt() - 60000;
        // The clock leaves 60000 ms, which is inside the margin of 300000 ms, so this call renews
        // the session before it is sent.
        auto call = testing::start(first->sessionRequest(get({"me"})));
        AWAIT(call);
        QVERIFY(!call->error);
        const SessionRecord renewed = SessionRecord::fromText(savedText());
        QCOMPARE(savedText(), QStringLiteral("[\"%1\",%2]").arg(renewed.token).arg(renewed.expiresAt));
        // The saved expiry is the one the service gave: 1750000000000 + 2 × 3600000 =
        // 1750007200000. The text saved is a two-element array of token and number, with no
        // spaces.
        QCOMPARE(renewed.expiresAt, kStart + 2 * kHour);

        // Takes away what the client held in memory. The store, the service and the clock stay, so
        // the second client can learn of the session just from the saved text.
        first.reset();  // restart
        auto second = makeClient();
        QSignalSpy changes(second.get(), &CloudProjects::userIdChanged);
        QVERIFY(!second->userId());
        auto outcome = testing::start(second->restore());
        AWAIT(outcome);
        QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
        QCOMPARE(second->userId(), std::optional<QString>(m_service->sessions().value(renewed.token).userId));
        QCOMPARE(second->username(), std::optional<QString>("alice"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_service->requests().last().header("authorization").value_or(""), "Bearer " + renewed.token.toUtf8());
    }

    void expiredSavedSessionIsDeletedWithoutARequest_data() {
        QTest::addColumn<qint64>("expiresAt");
        QTest::newRow("expires now") << kStart;
        // Subtracting the clock from it overflowed: the session counted as valid.
        QTest::newRow("earliest expiry") << std::numeric_limits<qint64>::min();
    }
    // A saved session counts as expired at the very moment of its expiry, not one ms later. It is
    // removed without asking the service, and the restore ends without an error: the user is
    // simply signed out.
    void expiredSavedSessionIsDeletedWithoutARequest() {
        QFETCH(qint64, expiresAt);
        auto client = makeClient();
        testing::saveSession(*m_service, *m_store, m_service->addUser(QStringLiteral("alice")).id, expiresAt);
        auto outcome = testing::start(client->restore());
        AWAIT(outcome);
        QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
        QVERIFY(!hasSaved());
        QCOMPARE(m_service->connections(), 0);
        QVERIFY(!client->userId());
        QVERIFY(!client->hasSession());
    }

    // The token looks valid by its date, so the service has to be asked once. Its refusal is an
    // expected outcome of a restore: the saved session is deleted and the caller gets no error.
    void refusedSavedSessionIsDeleted() {
        auto client = makeClient();
        const QString token = seedSavedSession(kHour);
        m_service->revokeToken(token);
        auto outcome = testing::start(client->restore());
        AWAIT(outcome);
        QVERIFY(!outcome->error);
        QVERIFY(!hasSaved());
        QVERIFY(!client->userId());
        QCOMPARE(m_service->count("GET", "me"), 1);
    }

    void concurrentRestoresShareOne() {
        auto client = makeClient();
        seedSavedSession(kHour);
        auto a = testing::start(client->restore());
        auto b = testing::start(client->restore());
        auto c = testing::start(client->restore());
        AWAIT(a);
        AWAIT(b);
        AWAIT(c);
        QVERIFY(!a->error && !b->error && !c->error);
        // The three restores are started before the first is awaited and end up as one read of the
        // store and one request, with the result shared between them.
        QCOMPARE(m_store->reads, 1);
        QCOMPARE(m_service->count("GET", "me"), 1);

        // Signed in: nothing to restore.
        auto again = testing::start(client->restore());
        AWAIT(again);
        QCOMPARE(m_store->reads, 1);
        QCOMPARE(m_service->requests().size(), 1);
    }

    // A timeout says nothing about the token, so the session must not be thrown away as it is
    // after a 401. The user stays unknown until a later restore succeeds.
    void failedRestoreKeepsTheSavedSession() {
        CloudTimings timings;
        // The service never answers the first request, so this limit is what ends it; a short one
        // keeps the test quick.
        timings.total = std::chrono::milliseconds(200);
        auto client = makeClient(timings);
        const QString token = seedSavedSession(kHour);
        m_service->fault("GET", "me", FakeFault::hanging());
        auto outcome = testing::start(client->restore());
        AWAIT(outcome);
        QVERIFY(failureAs<CloudTimeoutError>(outcome->error).has_value());
        QVERIFY(hasSaved());
        // The state in between: the client has the token but does not yet know whose it is. Code
        // that needs a signed-in user has to look at userId() and not at hasSession().
        QVERIFY(client->hasSession());
        QVERIFY(!client->userId());

        auto retry = testing::start(client->restore());
        AWAIT(retry);
        QVERIFY2(!retry->error, qPrintable(failureText(retry->error)));
        QVERIFY(client->userId());
        QCOMPARE(m_service->count("GET", "me"), 2);
    }

    void restoreFailuresOfTheStore_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("storeFails");
        QTest::newRow("not json") << "[secret" << false;
        QTest::newRow("expiry is text") << R"(["secret","123"])" << false;
        QTest::newRow("one element") << R"(["secret"])" << false;
        QTest::newRow("object") << R"({"token":"secret"})" << false;
        QTest::newRow("store unavailable") << R"(["secret",1])" << true;
    }
    // A saved text that cannot be read gives an error and is left in the store, while an expired
    // or refused session is deleted. The last row holds a well-formed text, so its failure comes
    // from the store and must keep the store's own error type.
    void restoreFailuresOfTheStore() {
        QFETCH(QString, saved);
        QFETCH(bool, storeFails);
        auto client = makeClient();
        m_store->entries.insert(QString::fromLatin1(SavedSession::kKey), saved);
        m_store->failReads = storeFails;
        auto outcome = testing::start(client->restore());
        AWAIT(outcome);
        if (storeFails) {
            QVERIFY(failureAs<SecureStoreError>(outcome->error).has_value());
        } else {
            QVERIFY(failureAs<CloudFormatError>(outcome->error).has_value());
            QVERIFY(!QString(failureText(outcome->error)).contains(QLatin1String("secret")));
        }
        QCOMPARE(savedText(), saved);  // left as it is
        QCOMPARE(m_service->connections(), 0);
        QVERIFY(!client->userId());
    }

    void userRecordIsRead_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("hasAvatar");
        QTest::newRow("full") << QByteArray(R"({"id":"u1","username":"bo","phone":"138","recoveryPhone":null,)"
                                            R"("nickname":"Bo","avatar":"iVBORw=="})")
                              << true << true;
        // A damaged avatar is dropped and the sign-in goes on, whereas a nickname of the wrong
        // type below refuses the whole record.
        QTest::newRow("bad avatar") << QByteArray(R"({"id":"u1","username":"bo","avatar":"***"})") << true << false;
        QTest::newRow("null avatar") << QByteArray(R"({"id":"u1","username":"bo","avatar":null})") << true << false;
        QTest::newRow("no id") << QByteArray(R"({"username":"bo"})") << false << false;
        // What a sign-in refuses, a restore refuses too.
        QTest::newRow("empty id") << QByteArray(R"({"id":"","username":"bo"})") << false << false;
        QTest::newRow("nickname not text")
            << QByteArray(R"({"id":"u1","username":"bo","nickname":5})") << false << false;
        QTest::newRow("numeric id") << QByteArray(R"({"id":7,"username":"bo"})") << false << false;
        QTest::newRow("no username") << QByteArray(R"({"id":"u1"})") << false << false;
        QTest::newRow("user not object") << QByteArray(R"("u1")") << false << false;
    }
    void userRecordIsRead() {
        QFETCH(QByteArray, user);
        QFETCH(bool, valid);
        QFETCH(bool, hasAvatar);
        auto client = makeClient();
        seedSavedSession(kHour);
        m_service->fault("GET", "me",
                         FakeFault::answer(FakeResponse::bytes("{\"user\":" + user + "}", 200, "application/json")));
        QSignalSpy changes(client.get(), &CloudProjects::userIdChanged);
        auto outcome = testing::start(client->restore());
        AWAIT(outcome);
        if (!valid) {
            QVERIFY(failureAs<CloudFormatError>(outcome->error).has_value());
            QVERIFY(!client->userId());
            QVERIFY(!client->username());
            QCOMPARE(changes.count(), 0);
            // A malformed answer says nothing against the token either, so the saved session stays
            // for another try. No change is signalled, because no user was set.
            QVERIFY(hasSaved());
            return;
        }
        QVERIFY2(!outcome->error, qPrintable(failureText(outcome->error)));
        QCOMPARE(client->userId(), std::optional<QString>("u1"));
        QCOMPARE(client->username(), std::optional<QString>("bo"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(client->avatar().has_value(), hasAvatar);
        // True for the "full" row alone, so the other optional fields of that record are checked
        // here too. Its recovery phone is null, which must read as absent and not as empty text.
        if (hasAvatar) {
            QCOMPARE(*client->avatar(), QByteArray::fromBase64("iVBORw=="));
            QCOMPARE(client->phone(), std::optional<QString>("138"));
            QCOMPARE(client->nickname(), std::optional<QString>("Bo"));
            QVERIFY(!client->recoveryPhone());
        }
    }

    // ------------------------------------------------------------ sign-out

    void signOutAlwaysSignsOut_data() {
        QTest::addColumn<QString>("logout");
        QTest::addColumn<bool>("fails");
        QTest::newRow("accepted") << "ok" << false;
        // A 401 means the service no longer knows the session, which is what a sign-out wants, so
        // it counts as success. The other two failures leave it open whether the token still
        // works, and the caller is told.
        QTest::newRow("already refused") << "401" << false;
        QTest::newRow("dropped") << "drop" << true;
        QTest::newRow("refusal") << "500" << true;
    }
    // Signing out here must not depend on the service. Whether the logout request succeeds or
    // fails, the user, the token and the saved session are gone and one change is signalled; the
    // error just reports what happened to the request.
    void signOutAlwaysSignsOut() {
        QFETCH(QString, logout);
        QFETCH(bool, fails);
        auto client = makeClient();
        QVERIFY(signIn(*client));
        if (logout == "401") m_service->fault("POST", "auth/logout", FakeFault::status(401, "UNAUTHENTICATED"));
        // Repeated without end, because the HTTP layer may send a dropped request again, and a
        // second attempt would otherwise be accepted.
        if (logout == "drop") m_service->fault("POST", "auth/logout", FakeFault::dropped().repeat(-1));
        if (logout == "500") m_service->fault("POST", "auth/logout", FakeFault::status(500, "OOPS"));
        QSignalSpy changes(client.get(), &CloudProjects::userIdChanged);
        auto outcome = testing::start(client->signOut());
        AWAIT(outcome);
        QCOMPARE(bool(outcome->error), fails);
        if (logout == "drop") QVERIFY(failureAs<CloudNetworkError>(outcome->error).has_value());
        QVERIFY(!client->userId());
        QVERIFY(!client->hasSession());
        QVERIFY(!hasSaved());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_service->count("POST", "auth/refresh"), 0);

        // Signed out already: nothing is sent, and the client's own 401 is no failure.
        const int connections = m_service->connections();
        auto again = testing::start(client->signOut());
        AWAIT(again);
        QVERIFY(!again->error);
        QCOMPARE(m_service->connections(), connections);
    }

    // ------------------------------------------------------------ ids and records

    void newIdIsARandomVersion4Uuid() {
        // Beyond the lower-case hex and the dashes, the pattern fixes two digits: the third group
        // starts with the version, 4, and the fourth with 8, 9, a or b, which is how the variant
        // bits 10 show in hex.
        static const QRegularExpression form(
            QRegularExpression::anchoredPattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = CloudProject::newId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
        std::array<std::uint8_t, 16> ones;
        ones.fill(0xFF);
        // With each bit set, just six may change: the top half of byte 6 becomes 4 and the top two
        // bits of byte 8 become 10, so ffff turns into 4fff and bfff. The zero input below shows
        // the same bits being set: 4000 and 8000.
        QCOMPARE(CloudProject::idFromBytes(ones), QStringLiteral("ffffffff-ffff-4fff-bfff-ffffffffffff"));
        QCOMPARE(CloudProject::idFromBytes({}), QStringLiteral("00000000-0000-4000-8000-000000000000"));
    }

    void projectRecordJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        // A record without a kind is read as a drawing, but a kind that is present and unknown, as
        // in the "audio" row, is refused and not given that default.
        QTest::newRow("no kind") << QByteArray(R"({"id":"a","name":"n","formatVersion":1,"fileVersion":3})") << true
                                 << int(ProjectKind::drawing);
        QTest::newRow("video") << QByteArray(R"({"id":"a","name":"n","formatVersion":1,"fileVersion":3,)"
                                             R"("kind":"video","updatedAt":5})")
                               << true << int(ProjectKind::video);
        QTest::newRow("audio") << QByteArray(
                                      R"({"id":"a","name":"n","formatVersion":1,"fileVersion":3,"kind":"audio"})")
                               << false << 0;
        // JSON parsers that keep integers apart from floats read 1.0 as a float, so it is refused
        // although its value is whole.
        QTest::newRow("float version") << QByteArray(R"({"id":"a","name":"n","formatVersion":1.0,"fileVersion":3})")
                                       << false << 0;
        QTest::newRow("no name") << QByteArray(R"({"id":"a","formatVersion":1,"fileVersion":3})") << false << 0;
    }
    void projectRecordJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        const Json doc = Json::parse(json.toStdString());
        try {
            const CloudProject project = CloudProject::fromJson(doc);
            QVERIFY(valid);
            QCOMPARE(int(project.kind), kind);
            // Writing the project out and reading it back must give an equal one, also for the row
            // whose kind was filled in by default.
            QCOMPARE(CloudProject::fromJson(project.toJson()), project);  // round trip
        } catch (const CloudFormatError &) {
            QVERIFY(!valid);
        }
    }
};

REGISTER_TEST(CloudTransportTest)
TEST_MAIN(QCoreApplication)
#include "test_cloud_transport.moc"
