/*
 * Drives CloudProjects against an in-process fake service and an in-memory secure store, and
 * checks both ends: what the client then holds and what was sent or saved. A test starts a call,
 * waits for its outcome and compares the account, the stored session and the logged request
 * bodies. Faults are set on the service before the call they are meant to hit. Much of this guards
 * one rule: an answer that is refused, malformed or late leaves the signed-in account as it was.
 */
#include "accounts/accounts_test.h"

#include "app/services/cloud_projects.h"
#include "support/fake_cloud_accounts.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"

#include <QSignalSpy>
#include <QTest>

using testing::FakeAccounts;
using testing::FakeCloudService;
using testing::FakeFault;
using testing::FakeResponse;
using testing::MemorySecureStore;
using Json = nlohmann::ordered_json;

// Service, store and client are rebuilt by init() for each test function and data row, so request
// counts and store writes start afresh and no session carries over.
class AccountCallsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloudService> m_service;
    // Comes from installing the account endpoints on m_service, so it is replaced together with
    // the service.
    FakeAccounts *m_accounts = nullptr;
    std::shared_ptr<MemorySecureStore> m_store;
    std::unique_ptr<CloudProjects> m_client;

    // Password sign-in that must succeed. A failed check returns from this helper only: the test
    // is marked as failed, but the caller's next lines still run.
    void signIn(const QString &username, const QString &password) {
        auto out = testing::start(m_client->authenticate(username, password, false));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
    }
    // The raw stored text, compared as a whole to show that a session was left alone. A store
    // without the entry gives an empty string.
    QString savedSession() const { return m_store->entries.value(QString::fromLatin1(SavedSession::kKey)); }

private slots:
    void init() {
        m_service = std::make_unique<FakeCloudService>();
        m_accounts = FakeAccounts::install(*m_service);
        m_store = std::make_shared<MemorySecureStore>();
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_store));
        m_service->addUser(QStringLiteral("alice"), QStringLiteral("password-a"));
        m_service->addUser(QStringLiteral("bob"), QStringLiteral("password-b"));
    }
    void cleanup() {
        // The client goes first because it was built from options that refer to the service.
        m_client.reset();
        m_service.reset();
    }

    void signsInAndRegistersWithoutTheBearerToken() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("alice")));
        QVERIFY(m_client->userId());
        // The saved session is a JSON array with the token as its first element. Looking that
        // token up in the service proves that the stored one is real, not merely present.
        const QString token = QString::fromStdString(Json::parse(savedSession().toStdString())[0].get<std::string>());
        QVERIFY(m_service->sessions().contains(token));

        // Registers while alice is still signed in, the one situation in which a held token could
        // slip into the request. Success also replaces alice with carol.
        auto registered = testing::start(
            m_client->authenticate(QStringLiteral("carol"), QStringLiteral("  spaced  "), true));
        AWAIT(registered);
        QVERIFY2(!registered->error, testing::errorText(registered->error).c_str());
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("carol")));

        const auto login = m_service->requestsTo("POST", QStringLiteral("auth/login"));
        const auto reg = m_service->requestsTo("POST", QStringLiteral("auth/register"));
        QCOMPARE(login.size(), 1);
        QCOMPARE(reg.size(), 1);
        // Neither carries a token, even while signed in; passwords go as typed.
        QVERIFY(!login[0].header("authorization"));
        QVERIFY(!reg[0].header("authorization"));
        // Compared as bytes, which pins the key order and the two spaces on either side of the
        // password.
        QCOMPARE(reg[0].body, QByteArray(R"({"username":"carol","password":"  spaced  "})"));
        QCOMPARE(reg[0].header("content-type"), std::optional<QByteArray>("application/json"));
    }

    void aRefusedSignInKeepsTheHeldSession() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        const auto alice = m_client->userId();
        const QString saved = savedSession();
        // bob exists with another password, so the refusal is about the password and not about an
        // unknown user.
        auto out = testing::start(m_client->authenticate(QStringLiteral("bob"), QStringLiteral("wrong"), false));
        AWAIT(out);
        EXPECT_CLOUD_ERROR(out, 401, "INVALID_CREDENTIALS");
        QCOMPARE(m_client->userId(), alice);
        QCOMPARE(savedSession(), saved);
    }

    void aSecondSignInSwitchesTheAccountOnce() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        // The spy is attached after alice's sign-in, so it counts the switch alone. A client that
        // signed alice out first and bob in afterwards would emit twice.
        QSignalSpy changes(m_client.get(), &CloudProjects::userIdChanged);
        signIn(QStringLiteral("bob"), QStringLiteral("password-b"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("bob")));
    }

    void aFaultySessionAnswerChangesNothing_data() {
        QTest::addColumn<QByteArray>("answer");
        // A user who is not registered here, so an answer accepted by mistake would show up as a
        // changed account. Each JSON row spoils one field and leaves the others valid, so the
        // row's name says what caused the refusal.
        const QByteArray user = R"("user":{"id":"u-9","username":"mallory"})";
        QTest::newRow("expiry as text") << QByteArray(R"({"token":"t","expiresAt":"1900000000000",)" + user + "}");
        // The same value as 1900000000000, but JSON with an exponent parses as a floating-point
        // number, and only an integer is accepted.
        QTest::newRow("expiry as real") << QByteArray(R"({"token":"t","expiresAt":1.9e12,)" + user + "}");
        QTest::newRow("no token") << QByteArray(R"({"expiresAt":1900000000000,)" + user + "}");
        QTest::newRow("empty token") << QByteArray(R"({"token":"","expiresAt":1900000000000,)" + user + "}");
        // In a raw string the \r\n stays a JSON escape, which the parser turns into a real line
        // break. Put into a request header, such a token would end its line and begin a second
        // header named x.
        QTest::newRow("token with a line break")
            << QByteArray(R"({"token":"t\r\nx: y","expiresAt":1900000000000,)" + user + "}");
        QTest::newRow("no user") << QByteArray(R"({"token":"t","expiresAt":1900000000000})");
        QTest::newRow("user id as number")
            << QByteArray(R"({"token":"t","expiresAt":1900000000000,"user":{"id":9,"username":"m"}})");
        QTest::newRow("user without username")
            << QByteArray(R"({"token":"t","expiresAt":1900000000000,"user":{"id":"u-9"}})");
        // A nickname may be absent, but one of the wrong type spoils the whole answer.
        QTest::newRow("nickname as number")
            << QByteArray(R"({"token":"t","expiresAt":1900000000000,"user":{"id":"u-9","username":"m","nickname":5}})");
        QTest::newRow("not JSON") << QByteArray("<html>");
    }
    void aFaultySessionAnswerChangesNothing() {
        QFETCH(QByteArray, answer);
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        const auto alice = m_client->userId();
        const QString saved = savedSession();
        // Taken after alice's sign-in. Comparing the count as well as the text also catches a
        // write that stores the same session again.
        const int writes = m_store->writes;
        // Credentials for bob are correct below, so the replaced answer is the only thing that can
        // make the call fail.
        m_service->fault("POST", QStringLiteral("auth/login"),
                         FakeFault::answer(FakeResponse::bytes(answer, 200, "application/json")));
        QSignalSpy changes(m_client.get(), &CloudProjects::userIdChanged);
        auto out = testing::start(m_client->authenticate(QStringLiteral("bob"), QStringLiteral("password-b"), false));
        AWAIT(out);
        QVERIFY(testing::failureAs<CloudFormatError>(out->error));
        QCOMPARE(m_client->userId(), alice);
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("alice")));
        QCOMPARE(savedSession(), saved);
        QCOMPARE(m_store->writes, writes);
        QCOMPARE(changes.count(), 0);
        // The held token still works.
        auto nick = testing::start(m_client->updateNickname(QStringLiteral("A")));
        AWAIT(nick);
        QVERIFY(!nick->error);
    }

    void aStoreThatCannotSaveFailsTheSignIn() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        const auto alice = m_client->userId();
        // Set only after alice is saved. The service accepts bob, yet the sign-in as a whole fails
        // and alice stays: a session that cannot be stored is not taken over.
        m_store->failWrites = true;
        auto out = testing::start(m_client->authenticate(QStringLiteral("bob"), QStringLiteral("password-b"), false));
        AWAIT(out);
        QVERIFY(testing::failureAs<SecureStoreError>(out->error));
        QCOMPARE(m_client->userId(), alice);
    }

    void sendsProfileChanges() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        auto nick = testing::start(m_client->updateNickname(QStringLiteral("小爱")));
        AWAIT(nick);
        QVERIFY(!nick->error);
        QCOMPARE(m_client->nickname(), std::optional<QString>(QStringLiteral("小爱")));
        auto phone = testing::start(m_client->updatePhone(QStringLiteral("+8613812345678")));
        AWAIT(phone);
        QCOMPARE(m_client->phone(), std::optional<QString>(QStringLiteral("+8613812345678")));
        // nullopt means remove and travels as an explicit null, as patches[2] shows; leaving the
        // key out would not tell the service to clear anything.
        auto removed = testing::start(m_client->updatePhone(std::nullopt));
        AWAIT(removed);
        QVERIFY(!removed->error);
        QCOMPARE(m_client->phone(), std::nullopt);
        // Four bytes become eight base64 characters: three bytes fill the first group of four, and
        // the last byte fills the second with two padding signs, giving YWJjZA==.
        auto avatar = testing::start(m_client->updateAvatar(QByteArray("abcd")));
        AWAIT(avatar);
        QVERIFY(!avatar->error);
        QCOMPARE(m_client->avatar(), std::optional<QByteArray>("abcd"));

        // In call order: nickname, phone set, phone removed, avatar. One request per call, each
        // with just the field that changed.
        const auto patches = m_service->requestsTo("PATCH", QStringLiteral("me/profile"));
        QCOMPARE(patches.size(), 4);
        QCOMPARE(patches[0].body, QByteArray(R"({"nickname":"小爱"})"));
        QCOMPARE(patches[2].body, QByteArray(R"({"phone":null})"));
        QCOMPARE(patches[3].body, QByteArray(R"({"avatar":"YWJjZA=="})"));
        QVERIFY(patches[0].bearer());
    }

    void aProfileAnswerForAnotherUserIsRefused() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        const auto alice = m_client->userId();
        // A well-formed answer with status of success but a foreign user id. Taking it over would
        // turn alice into eve without a sign-in.
        m_service->fault("PATCH", QStringLiteral("me/profile"),
                         FakeFault::answer(FakeResponse::json({{"user", {{"id", "user-999"}, {"username", "eve"}}}})));
        auto out = testing::start(m_client->updateNickname(QStringLiteral("x")));
        AWAIT(out);
        QVERIFY(testing::failureAs<CloudFormatError>(out->error));
        QCOMPARE(m_client->userId(), alice);
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("alice")));
    }

    void aProfileAnswerArrivingAfterAnotherSignInIsDropped() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        // Delays the PATCH alone, so bob's sign-in overtakes the nickname request that was started
        // with alice's session.
        m_service->fault("PATCH", QStringLiteral("me/profile"), FakeFault::delayed(300));
        auto nick = testing::start(m_client->updateNickname(QStringLiteral("late")));
        signIn(QStringLiteral("bob"), QStringLiteral("password-b"));
        // Waiting for the late answer is what gives the test its meaning: checked earlier, bob
        // would have no nickname anyway. The outcome of the call itself is left open.
        AWAIT(nick);
        QCOMPARE(m_client->username(), std::optional<QString>(QStringLiteral("bob")));
        QCOMPARE(m_client->nickname(), std::nullopt);
    }

    void changesThePasswordOnAnEmptyAnswer() {
        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        auto out = testing::start(
            m_client->changePassword(QStringLiteral("password-a"), QStringLiteral("new-password")));
        AWAIT(out);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        QCOMPARE(m_service->requestsTo("POST", QStringLiteral("me/password")).value(0).body,
                 QByteArray(R"({"currentPassword":"password-a","newPassword":"new-password"})"));
        // The password is already new-password here, so any other current one is wrong. The answer
        // is 400 and not 401, and the session survives it.
        auto wrong = testing::start(m_client->changePassword(QStringLiteral("nope"), QStringLiteral("other-password")));
        AWAIT(wrong);
        EXPECT_CLOUD_ERROR(wrong, 400, "CURRENT_PASSWORD_INCORRECT");
        QVERIFY(m_client->userId());
    }

    void signsInBySms() {
        // AccountFields keeps its order, and the body is written in that order. The second step
        // repeats the first step's fields and appends the challenge id and the code, giving phone,
        // challengeId, code.
        const AccountFields send = {{QStringLiteral("phone"), QStringLiteral("13812345678")}};
        auto sent = testing::start(m_client->sendAccountSms(send, AccountSmsPurpose::login));
        AWAIT(sent);
        QVERIFY2(!sent->error, testing::errorText(sent->error).c_str());
        // The outcome of sending is the challenge id, which ties the code to this request and has
        // to be handed back on completion.
        QVERIFY(!sent->value->isEmpty());
        AccountFields complete = send;
        complete.append({QStringLiteral("challengeId"), *sent->value});
        complete.append({QStringLiteral("code"), m_accounts->smsCode});
        auto done = testing::start(m_client->completeAccountSms(complete, AccountSmsPurpose::login));
        AWAIT(done);
        QVERIFY2(!done->error, testing::errorText(done->error).c_str());
        QCOMPARE(m_client->phone(), std::optional<QString>(QStringLiteral("13812345678")));
        QVERIFY(m_client->userId());
        QVERIFY(!savedSession().isEmpty());
        const QByteArray expected = "{\"phone\":\"13812345678\",\"challengeId\":\"" + sent->value->toUtf8() +
                                    "\",\"code\":\"123456\"}";
        QCOMPARE(m_service->requestsTo("POST", QStringLiteral("auth/login/sms/verify")).value(0).body, expected);
        QVERIFY(!m_service->requestsTo("POST", QStringLiteral("auth/login/sms")).value(0).header("authorization"));
    }

    void resetsThePasswordWithoutSigningIn() {
        FakeCloudService::User *alice = m_accounts->userNamed(QStringLiteral("alice"));
        // The reset is matched on user name and recovery phone together, so the account needs the
        // number before the code is requested.
        alice->recoveryPhone = QStringLiteral("13900000000");
        const AccountFields send = {{QStringLiteral("phone"), QStringLiteral("13900000000")},
                                    {QStringLiteral("username"), QStringLiteral("alice")}};
        auto sent = testing::start(m_client->sendAccountSms(send, AccountSmsPurpose::reset));
        AWAIT(sent);
        AccountFields complete = send;
        complete.append({QStringLiteral("challengeId"), *sent->value});
        complete.append({QStringLiteral("code"), QStringLiteral("123456")});
        complete.append({QStringLiteral("newPassword"), QStringLiteral("reset-password")});
        auto done = testing::start(m_client->completeAccountSms(complete, AccountSmsPurpose::reset));
        AWAIT(done);
        QVERIFY2(!done->error, testing::errorText(done->error).c_str());
        // Completing a reset changes the password at the service but yields no session, unlike the
        // login purpose.
        QVERIFY(!m_client->userId());
        QCOMPARE(alice->password, QStringLiteral("reset-password"));
    }

    void bindsARecoveryPhoneInsideTheSession() {
        const AccountFields send = {{QStringLiteral("phone"), QStringLiteral("13700000000")},
                                    {QStringLiteral("currentPassword"), QStringLiteral("password-a")}};
        // Signed out: refused before anything is sent.
        auto refused = testing::start(m_client->sendAccountSms(send, AccountSmsPurpose::bind));
        AWAIT(refused);
        EXPECT_CLOUD_ERROR(refused, 401, "UNAUTHENTICATED");
        // The 401 comes from the client itself, since the service has logged no request for this
        // path.
        QCOMPARE(m_service->count("POST", QStringLiteral("me/recovery-phone/sms")), 0);

        signIn(QStringLiteral("alice"), QStringLiteral("password-a"));
        auto sent = testing::start(m_client->sendAccountSms(send, AccountSmsPurpose::bind));
        AWAIT(sent);
        QVERIFY(!sent->error);
        AccountFields complete = send;
        complete.append({QStringLiteral("challengeId"), *sent->value});
        complete.append({QStringLiteral("code"), QStringLiteral("000000")});
        auto wrong = testing::start(m_client->completeAccountSms(complete, AccountSmsPurpose::bind));
        AWAIT(wrong);
        EXPECT_CLOUD_ERROR(wrong, 400, "INVALID_SMS_CODE");
        // Only the code, the last pair, is replaced. The challenge id stays, so a wrong code does
        // not use up the challenge and the user can try again.
        complete.last().second = QStringLiteral("123456");
        auto done = testing::start(m_client->completeAccountSms(complete, AccountSmsPurpose::bind));
        AWAIT(done);
        QVERIFY(!done->error);
        QCOMPARE(m_client->recoveryPhone(), std::optional<QString>(QStringLiteral("13700000000")));
    }

    void aChallengeAnswerWithoutItsIdIsAFormatFailure() {
        // A JSON object that parses well but lacks the challenge id. It has to fail here, because
        // an empty id passed on would only be noticed when the code is checked.
        m_service->fault("POST", QStringLiteral("auth/login/sms"),
                         FakeFault::answer(FakeResponse::json({{"id", "x"}})));
        auto sent = testing::start(m_client->sendAccountSms({{QStringLiteral("phone"), QStringLiteral("13812345678")}},
                                                            AccountSmsPurpose::login));
        AWAIT(sent);
        QVERIFY(testing::failureAs<CloudFormatError>(sent->error));
    }
};

// The class is declared in a source file, so its meta-object code comes from the .moc include
// below; without it the class does not link.
REGISTER_TEST(AccountCallsTest)
#include "test_account_calls.moc"
