/*
 * Adds account routes to a fake cloud service: password and SMS login, registration, password
 * reset, profile and recovery phone. Handlers read the JSON body, look the user up in the service
 * and change that user in place, so later requests see the result. SMS flows take two requests:
 * the first stores a challenge and returns its id, the second must send back that id with the same
 * phone and code. Routes under me/ first resolve the user from the request's session, while logins
 * and registration end by issuing a token.
 */
#include "support/fake_cloud_accounts.h"

#include <QDateTime>

namespace testing {

namespace {

using Json = FakeCloudService::Json;

// Gives nullopt alike for a body that is not an object, a missing key and a value that is not a
// string, so handlers need one check. The object test comes first because the lookup is meant for
// objects.
std::optional<QString> textField(const Json &body, const char *key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

// The service becomes the parent and deletes the accounts object, so callers keep only a borrowed
// pointer. The handlers capture that object, which therefore has to live as long as they can be
// called.
FakeAccounts *FakeAccounts::install(FakeCloudService &service) {
    auto *accounts = new FakeAccounts(service);
    accounts->setParent(&service);
    accounts->installRoutes();
    return accounts;
}

FakeAccounts::FakeAccounts(FakeCloudService &service) : m_service(service) {}

// The loop sees const users, so a match is looked up again by id to get a pointer the handlers can
// write through. Returns null when no name matches exactly.
FakeCloudService::User *FakeAccounts::userNamed(const QString &username) {
    for (const FakeCloudService::User &user : m_service.users())
        if (user.username == username) return m_service.user(user.id);
    return nullptr;
}

// The user must already exist, because the lookup result is dereferenced. A set sessionExpiry is
// used as it stands, in milliseconds since the epoch; otherwise the session ends 3,600,000 ms, one
// hour, from now.
Json FakeAccounts::sessionAnswer(const QString &userId) {
    const qint64 expiry = sessionExpiry.value_or(QDateTime::currentMSecsSinceEpoch() + 3'600'000);
    const QString token = m_service.issueToken(userId, expiry);
    return Json{{"token", token.toStdString()},
                {"expiresAt", expiry},
                {"user", m_service.userJson(*m_service.user(userId))}};
}

// The current smsCode is copied into the challenge, so changing it later affects only challenges
// made afterwards. The counter moves on with each call, which keeps the ids distinct.
Json FakeAccounts::newChallenge(const QString &purpose, const QString &phone) {
    Challenge challenge{QStringLiteral("challenge-%1").arg(m_nextChallenge++), purpose, phone, smsCode, false};
    m_challenges.append(challenge);
    return Json{{"challengeId", challenge.id.toStdString()}};
}

// A challenge works once and only for the purpose it was made for: a login id sent to the reset
// route finds nothing. The pointer refers into m_challenges, so use it before another challenge is
// appended.
FakeAccounts::Challenge *FakeAccounts::completes(const Json &body, const QString &purpose) {
    const auto id = textField(body, "challengeId");
    const auto phone = textField(body, "phone");
    const auto code = textField(body, "code");
    for (Challenge &challenge : m_challenges) {
        if (challenge.id != id || challenge.purpose != purpose || challenge.used) continue;
        // A wrong phone or code returns before the challenge is marked used, so the same id can be
        // tried again. A missing field is nullopt, which equals no stored string.
        if (challenge.phone != phone || challenge.code != code) return nullptr;
        challenge.used = true;
        return &challenge;
    }
    return nullptr;
}

void FakeAccounts::installRoutes() {
    FakeCloudService &service = m_service;
    // Handlers capture this answer by copy, since they run after installRoutes has returned.
    const FakeResponse badCode = FakeResponse::error(400, QStringLiteral("INVALID_SMS_CODE"));

    service.route("POST", QStringLiteral("auth/login"), [this](const FakeRequest &request) {
        const Json body = request.json();
        const auto username = textField(body, "username");
        const auto password = textField(body, "password");
        if (!username || !password) return FakeResponse::error(400, QStringLiteral("INVALID_CREDENTIAL_FORMAT"));
        FakeCloudService::User *user = userNamed(*username);
        // An unknown name and a wrong password get the same 401, so the answer doesn't tell which
        // one failed.
        if (!user || user->password != *password)
            return FakeResponse::error(401, QStringLiteral("INVALID_CREDENTIALS"));
        return FakeResponse::json(sessionAnswer(user->id));
    });

    service.route("POST", QStringLiteral("auth/register"), [this](const FakeRequest &request) {
        const Json body = request.json();
        const auto username = textField(body, "username");
        const auto password = textField(body, "password");
        if (!username || !password) return FakeResponse::error(400, QStringLiteral("INVALID_CREDENTIAL_FORMAT"));
        if (userNamed(*username)) return FakeResponse::error(409, QStringLiteral("USERNAME_TAKEN"));
        const QString id = m_service.addUser(*username, *password).id;
        return FakeResponse::json(sessionAnswer(id), 201);
    });

    service.route("POST", QStringLiteral("auth/login/sms"), [this](const FakeRequest &request) {
        const auto phone = textField(request.json(), "phone");
        if (!phone) return FakeResponse::error(400, QStringLiteral("INVALID_RECOVERY_PHONE"));
        return FakeResponse::json(newChallenge(QStringLiteral("login"), *phone));
    });

    service.route("POST", QStringLiteral("auth/login/sms/verify"), [this, badCode](const FakeRequest &request) {
        const Json body = request.json();
        Challenge *challenge = completes(body, QStringLiteral("login"));
        if (!challenge) return badCode;
        // SMS login matches the user's phone, whereas password reset compares recoveryPhone; the
        // two numbers are set by separate routes.
        const QString phone = challenge->phone;
        QString userId;
        for (const FakeCloudService::User &user : m_service.users())
            if (user.phone == phone && userId.isEmpty()) userId = user.id;
        if (userId.isEmpty()) {  // a new number registers
            // The name ends in the last four characters of the number: one ending in 1234 gives
            // 手机用户1234.
            FakeCloudService::User &user = m_service.addUser(QStringLiteral("手机用户") + phone.right(4));
            user.phone = phone;
            userId = user.id;
        }
        return FakeResponse::json(sessionAnswer(userId));
    });

    service.route("POST", QStringLiteral("auth/password-reset/sms"), [this](const FakeRequest &request) {
        const Json body = request.json();
        const auto phone = textField(body, "phone");
        if (!phone || !textField(body, "username"))
            return FakeResponse::error(400, QStringLiteral("INVALID_USERNAME_FORMAT"));
        // Sent whether or not the account and the number match.
        return FakeResponse::json(newChallenge(QStringLiteral("reset"), *phone));
    });

    service.route("POST", QStringLiteral("auth/password-reset"), [this, badCode](const FakeRequest &request) {
        const Json body = request.json();
        Challenge *challenge = completes(body, QStringLiteral("reset"));
        FakeCloudService::User *user = challenge ? userNamed(textField(body, "username").value_or(QString())) : nullptr;
        const auto password = textField(body, "newPassword");
        // All these failures share one answer. The challenge is already used up by this point, so
        // a retry after a wrong username needs a new one.
        if (!challenge || !user || user->recoveryPhone != challenge->phone || !password) return badCode;
        user->password = *password;
        return FakeResponse::json(Json::object());
    });

    service.route("PATCH", QStringLiteral("me/profile"), [this](const FakeRequest &request) {
        FakeCloudService::User *user = m_service.sessionUser(request);
        if (!user) return FakeResponse::unauthenticated();
        const Json body = request.json();
        if (!body.is_object()) return FakeResponse::error(400, QStringLiteral("INVALID_PROFILE"));
        if (auto nickname = textField(body, "nickname")) user->nickname = nickname;
        // Unlike the nickname, which stays unless a string is sent, a phone key with null or
        // another non-string value clears the stored number.
        if (body.contains("phone")) user->phone = textField(body, "phone");
        if (body.contains("avatar")) {
            const auto avatar = textField(body, "avatar");
            // The decoded bytes serve only to reject empty results; the user keeps the base64 text
            // as sent.
            if (!avatar || QByteArray::fromBase64(avatar->toLatin1()).isEmpty())
                return FakeResponse::error(400, QStringLiteral("INVALID_AVATAR"));
            user->avatar = avatar;
        }
        return FakeResponse::json({{"user", m_service.userJson(*user)}});
    });

    service.route("POST", QStringLiteral("me/password"), [this](const FakeRequest &request) {
        FakeCloudService::User *user = m_service.sessionUser(request);
        if (!user) return FakeResponse::unauthenticated();
        const Json body = request.json();
        // A missing currentPassword is nullopt and so differs from any stored password, which
        // refuses the request.
        if (textField(body, "currentPassword") != user->password)
            return FakeResponse::error(400, QStringLiteral("CURRENT_PASSWORD_INCORRECT"));
        // Without a new password in the body the old one stays, and the answer is still 204.
        user->password = textField(body, "newPassword").value_or(user->password);
        return FakeResponse::empty(204);
    });

    service.route("POST", QStringLiteral("me/recovery-phone/sms"), [this](const FakeRequest &request) {
        FakeCloudService::User *user = m_service.sessionUser(request);
        if (!user) return FakeResponse::unauthenticated();
        const Json body = request.json();
        if (textField(body, "currentPassword") != user->password)
            return FakeResponse::error(400, QStringLiteral("CURRENT_PASSWORD_INCORRECT"));
        return FakeResponse::json(newChallenge(QStringLiteral("bind"), textField(body, "phone").value_or(QString())));
    });

    service.route("POST", QStringLiteral("me/recovery-phone"), [this, badCode](const FakeRequest &request) {
        FakeCloudService::User *user = m_service.sessionUser(request);
        if (!user) return FakeResponse::unauthenticated();
        Challenge *challenge = completes(request.json(), QStringLiteral("bind"));
        if (!challenge) return badCode;
        // The number is saved only here, once the code has been confirmed; requesting the SMS
        // leaves the user unchanged.
        user->recoveryPhone = challenge->phone;
        return FakeResponse::json({{"recoveryPhone", challenge->phone.toStdString()}});
    });
}

}  // namespace testing
