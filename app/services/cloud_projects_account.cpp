// The account calls of CloudProjects: password sign-in and registration,
// session answers, profile changes, the password and the SMS challenges.
#include "app/services/cloud_projects.h"

#include "app/services/json_fields.h"

using Json = CloudProjects::Json;

namespace {

using jsonfields::int64At;
using jsonfields::textAt;

// A token travels as a header: text without line breaks or other control
// characters.
bool isUsableToken(const QString &token) {
    if (token.isEmpty()) return false;
    for (QChar c : token)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

struct SessionAnswer {
    QString token;
    qint64 expiresAt = 0;
    Json user;
};

// The whole answer is checked before anything of it is saved or installed,
// so a faulty answer can never pair one account's token with another's
// identity.
SessionAnswer checkedSession(const Json &answer) {
    if (!answer.is_object()) throw CloudFormatError("session answer is not an object");
    const auto token = textAt(answer, "token");
    if (!token || !isUsableToken(*token)) throw CloudFormatError("session answer lacks a usable text \"token\"");
    const auto expiresAt = int64At(answer, "expiresAt");
    if (!expiresAt) throw CloudFormatError("session answer lacks an integer \"expiresAt\"");
    auto user = answer.find("user");
    if (user == answer.end()) throw CloudFormatError("session answer lacks a \"user\" object");
    CloudProjects::checkUser(*user);
    return {*token, *expiresAt, *user};
}

Json objectOf(const AccountFields &fields) {
    Json body = Json::object();
    for (const auto &[name, value] : fields)
        body[name.toStdString()] = value.toStdString();
    return body;
}

CloudRequest jsonRequest(QByteArray method, QStringList path, const Json &body, bool authenticated) {
    CloudRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = CloudProjects::jsonBytes(body);
    request.headers = {{"Content-Type", "application/json"}};
    request.authenticated = authenticated;
    return request;
}

QStringList sendPath(AccountSmsPurpose purpose) {
    switch (purpose) {
    case AccountSmsPurpose::bind:
        return {QStringLiteral("me"), QStringLiteral("recovery-phone"), QStringLiteral("sms")};
    case AccountSmsPurpose::reset:
        return {QStringLiteral("auth"), QStringLiteral("password-reset"), QStringLiteral("sms")};
    case AccountSmsPurpose::login: return {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("sms")};
    }
    return {};
}

QStringList completePath(AccountSmsPurpose purpose) {
    switch (purpose) {
    case AccountSmsPurpose::bind: return {QStringLiteral("me"), QStringLiteral("recovery-phone")};
    case AccountSmsPurpose::reset: return {QStringLiteral("auth"), QStringLiteral("password-reset")};
    case AccountSmsPurpose::login:
        return {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("sms"), QStringLiteral("verify")};
    }
    return {};
}

}  // namespace

QCoro::Task<> CloudProjects::authenticate(QString username, QString password, bool registering) {
    QPointer<CloudProjects> self(this);
    const Json body = {{"username", username.toStdString()}, {"password", password.toStdString()}};
    const QStringList path = {QStringLiteral("auth"),
                              registering ? QStringLiteral("register") : QStringLiteral("login")};
    // Outside the session: no bearer token, no renewal, and a refusal leaves
    // a held session alone.
    CloudRequest call = jsonRequest("POST", path, body, false);
    CloudAnswer answer = co_await request(std::move(call));
    if (!self) co_return;
    Json session = parseObject(answer.body);
    co_await self->startSession(std::move(session));
}

QCoro::Task<> CloudProjects::startSession(Json answer) {
    const SessionAnswer session = checkedSession(answer);
    QPointer<CloudProjects> self(this);
    // Saved first: a store that fails fails the sign-in and keeps the
    // session held before.
    co_await persistSession(session.token, session.expiresAt);
    if (!self) co_return;
    // Token and user are installed together, with no wait in between.
    setSessionToken(session.token, session.expiresAt);
    setUser(session.user);
}

QCoro::Task<> CloudProjects::updateProfile(Json changes) {
    QPointer<CloudProjects> self(this);
    const quint64 generation = m_sessionGeneration;
    CloudRequest call = jsonRequest("PATCH", {QStringLiteral("me"), QStringLiteral("profile")}, changes, true);
    CloudAnswer answer = co_await sessionRequest(std::move(call));
    if (!self) co_return;
    const Json doc = parseObject(answer.body);
    auto user = doc.find("user");
    if (user == doc.end()) throw CloudFormatError("answer lacks a \"user\" object");
    CloudProjects::checkUser(*user);
    // Another sign-in or a sign-out meanwhile: the answer belongs to a
    // session that is no longer held.
    if (m_sessionGeneration != generation) co_return;
    // A profile change never switches the account under the held token.
    if (m_userId && textAt(*user, "id") != m_userId) throw CloudFormatError("profile answer names another user");
    setUser(*user);
}

QCoro::Task<> CloudProjects::updateNickname(QString nickname) {
    Json changes = {{"nickname", nickname.toStdString()}};
    co_await updateProfile(std::move(changes));
}

QCoro::Task<> CloudProjects::updatePhone(std::optional<QString> phone) {
    // Null removes the phone from the account.
    Json changes = {{"phone", phone ? Json(phone->toStdString()) : Json(nullptr)}};
    co_await updateProfile(std::move(changes));
}

QCoro::Task<> CloudProjects::updateAvatar(QByteArray picture) {
    // Standard base64 with "=" padding.
    Json changes = {{"avatar", picture.toBase64().toStdString()}};
    co_await updateProfile(std::move(changes));
}

QCoro::Task<> CloudProjects::changePassword(QString currentPassword, QString newPassword) {
    const Json body = {{"currentPassword", currentPassword.toStdString()}, {"newPassword", newPassword.toStdString()}};
    // Any 2xx answer completes it; its body is not read.
    CloudRequest call = jsonRequest("POST", {QStringLiteral("me"), QStringLiteral("password")}, body, true);
    co_await sessionRequest(std::move(call));
}

QCoro::Task<QString> CloudProjects::sendAccountSms(AccountFields fields, AccountSmsPurpose purpose) {
    const bool inSession = purpose == AccountSmsPurpose::bind;
    CloudRequest call = jsonRequest("POST", sendPath(purpose), objectOf(fields), inSession);
    CloudAnswer answer;
    if (inSession)
        answer = co_await sessionRequest(std::move(call));
    else
        answer = co_await request(std::move(call));
    const Json doc = parseObject(answer.body);
    auto challenge = textAt(doc, "challengeId");
    if (!challenge) throw CloudFormatError("answer lacks a text \"challengeId\"");
    co_return *challenge;
}

QCoro::Task<> CloudProjects::completeAccountSms(AccountFields fields, AccountSmsPurpose purpose) {
    QPointer<CloudProjects> self(this);
    const bool inSession = purpose == AccountSmsPurpose::bind;
    const quint64 generation = m_sessionGeneration;
    CloudRequest call = jsonRequest("POST", completePath(purpose), objectOf(fields), inSession);
    CloudAnswer answer;
    if (inSession)
        answer = co_await sessionRequest(std::move(call));
    else
        answer = co_await request(std::move(call));
    if (!self) co_return;
    Json doc = parseObject(answer.body);
    switch (purpose) {
    case AccountSmsPurpose::bind: {
        auto phone = textAt(doc, "recoveryPhone");
        if (!phone) throw CloudFormatError("answer lacks a text \"recoveryPhone\"");
        if (m_sessionGeneration == generation) m_recoveryPhone = std::move(phone);
        break;
    }
    case AccountSmsPurpose::reset: break;  // the new password is set; nobody is signed in by it
    case AccountSmsPurpose::login: co_await startSession(std::move(doc)); break;
    }
}
