#pragma once

// The one client of the cloud service: the session (bearer token + expiry),
// its renewal and its saved copy, the signed-in user, and the single HTTP
// exchange that every cloud call goes through.
//
// Failures are the four types of cloud_error.h; a 401 met inside a session
// call signs the client out before the failure reaches the caller.
#include "app/services/cloud_error.h"
#include "app/services/cloud_project.h"
#include "app/services/saved_session.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroSignal>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace cloud_detail {
class SharedOp;
QCoro::Task<> awaitShared(std::shared_ptr<SharedOp> op);
// The session a 401 was met under, when the client sent (or refused to send)
// the call under one; none for a 401 of another origin.
std::optional<quint64> refusedSession(const CloudError &error);
}

struct CloudTimings {
    std::chrono::milliseconds connect{8000};  // until the connection is up
    std::chrono::milliseconds total{25000};   // the whole call, last byte included
    qint64 renewalMarginMs = 300000;          // renew when this much or less is left
};

struct CloudOptions {
    QUrl apiBase;                              // empty: the build's API base
    std::shared_ptr<SecureStore> secureStore;  // null: the one the host registered
    CloudTimings timings;
    std::function<qint64()> clock;  // ms since the epoch; null: the system clock
};

// One exchange with the service, relative to the API base.
struct CloudRequest {
    QByteArray method = "GET";
    // Segments below the API base; each is percent-encoded as one segment,
    // so ids may be placed here as they are. Empty, "." and ".." are refused.
    QStringList path;
    // Query parameters in this order; names and values are encoded here.
    QList<std::pair<QString, QString>> query;
    // Sent as it is, with its length; none sends no body.
    std::optional<QByteArray> body;
    // Set after "authorization", so a header of the same name replaces it.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Adds the bearer token; without a token the call fails with 401
    // "UNAUTHENTICATED" before anything is sent.
    bool authenticated = true;
};

struct CloudAnswer {
    int status = 0;
    QByteArray body;
    // Lower-case names; a header sent more than once has its values joined
    // with ", ".
    QMap<QByteArray, QByteArray> headers;

    std::optional<QByteArray> header(const QByteArray &lowerCaseName) const;
};

// One page of the record list, in the service's order; no cursor on the last.
struct ProjectPage {
    std::optional<QString> nextCursor;
    QList<CloudProject> projects;
};

// A fetched record: its bytes unchanged and its metadata from the answer's
// "x-project-*" headers.
struct ProjectFile {
    QByteArray bytes;
    CloudProject project;
};

// The optional parts of a quote interface call.
struct QuoteCall {
    // Sent in this order, followed by "channel" = "production" (which
    // replaces a "channel" given here).
    QList<std::pair<QString, QString>> query;
    // Given: a POST of the object as UTF-8 JSON; none: a GET.
    std::optional<nlohmann::ordered_json> body;
    std::optional<QString> idempotencyKey;
};

// The three account actions confirmed by a code sent by SMS.
enum class AccountSmsPurpose { bind, reset, login };
// The body fields of an SMS call, sent as one JSON object in this order.
using AccountFields = QList<std::pair<QString, QString>>;

class CloudProjects : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> userId READ userId NOTIFY userIdChanged)

public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kMaxAnswerBytes = 8388608;

    explicit CloudProjects(QObject *parent = nullptr);
    explicit CloudProjects(CloudOptions options, QObject *parent = nullptr);
    ~CloudProjects() override;

    // The signed-in user's id; none while signed out. userIdChanged fires on
    // every change, and only then; the other user fields are already set.
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &username() const { return m_username; }
    const std::optional<QString> &phone() const { return m_phone; }
    const std::optional<QString> &recoveryPhone() const { return m_recoveryPhone; }
    const std::optional<QString> &nickname() const { return m_nickname; }
    const std::optional<QByteArray> &avatar() const { return m_avatar; }
    // A session is loaded (it may still lack its user).
    bool hasSession() const { return m_token.has_value(); }
    qint64 expiresAt() const { return m_expiresAt; }
    const QUrl &apiBase() const { return m_apiBase; }

    // Restores the saved session once; concurrent callers share one restore.
    // An expired or refused session is deleted and leaves the client signed
    // out without failing; other failures are raised and keep the saved copy.
    [[nodiscard]] QCoro::Task<> restore();
    // Always leaves the client signed out (and the saved session deleted),
    // then raises a failure other than 401 from telling the service.
    [[nodiscard]] QCoro::Task<> signOut();

    // ---- Project records; all inside the session ----

    static constexpr const char kProjectAccountChanged[] = "PROJECT_ACCOUNT_CHANGED";               // 409
    static constexpr const char kCustomCatalogAccountChanged[] = "CUSTOM_CATALOG_ACCOUNT_CHANGED";  // 409
    static constexpr const char kQuoteAccountChanged[] = "QUOTE_ACCOUNT_CHANGED";                   // 409

    // One page of the records of `kind`: "projects" (drawings, with the query
    // "kind" = "drawing") or "projects/video", after `cursor` when given.
    [[nodiscard]] QCoro::Task<ProjectPage> list(std::optional<QString> cursor, ProjectKind kind);
    // The record's bytes; its metadata from the headers "x-project-name"
    // (percent-encoded UTF-8), "x-project-format", "x-project-file-version"
    // (required), "x-project-kind" and "x-project-updated-at" (optional).
    [[nodiscard]] QCoro::Task<ProjectFile> open(QString id, ProjectKind kind);
    // PUTs the bytes under the project's id with its name, format version and
    // file version as the base version; returns the record as stored. Bound to
    // the user signed in when the call starts: another account by the time of
    // sending gives 409 PROJECT_ACCOUNT_CHANGED, more than kMaxAnswerBytes 413
    // PROJECT_TOO_LARGE, both without sending anything.
    [[nodiscard]] QCoro::Task<CloudProject> save(CloudProject project, QByteArray bytes);

    // ---- The quote interface ----

    // One call below "quote/": each entry of `path` is one segment (ids are
    // encoded, never split). Authenticated: inside the session; otherwise a
    // plain exchange without the bearer token. Returns the answer's object.
    [[nodiscard]] QCoro::Task<Json> quoteJson(QStringList path, bool authenticated, QuoteCall call = {});
    // The signed-in user's custom quote catalog: a GET without `catalog`, else
    // a PUT of {"revision", "catalog"}. 409 CUSTOM_CATALOG_ACCOUNT_CHANGED,
    // without sending, when `owner` is not the signed-in user.
    [[nodiscard]] QCoro::Task<Json> personalQuoteCatalog(QString owner, std::optional<Json> catalog = std::nullopt,
                                                         std::optional<qint64> revision = std::nullopt);
    // The Excel file of a saved quote, bound to the user signed in when the
    // call starts: 401 UNAUTHENTICATED at once when nobody is; 409
    // QUOTE_ACCOUNT_CHANGED when another account is signed in before sending
    // or once the answer has arrived (whatever its status).
    [[nodiscard]] QCoro::Task<QByteArray> exportQuote(QString id);

    // ---- Account calls (cloud_projects_account.cpp) ----

    // Password sign-in, or registration: a POST of "auth/login" or
    // "auth/register" without the bearer token (a held session is neither
    // used nor cleared), then startSession() with the answer.
    [[nodiscard]] QCoro::Task<> authenticate(QString username, QString password, bool registering);
    // Installs a session answer {"token", "expiresAt", "user"}. The whole
    // answer is checked first (a bad one changes nothing: CloudFormatError),
    // then saved (a store failure fails the call and keeps the session held
    // before), then token and user are installed together.
    [[nodiscard]] QCoro::Task<> startSession(Json answer);
    // Profile changes: a PATCH of "me/profile" inside the session, whose
    // answer's user replaces the record. An answer for a session that was
    // replaced meanwhile is dropped; one naming another user is refused.
    [[nodiscard]] QCoro::Task<> updateNickname(QString nickname);
    [[nodiscard]] QCoro::Task<> updatePhone(std::optional<QString> phone);  // none removes it
    [[nodiscard]] QCoro::Task<> updateAvatar(QByteArray picture);           // sent as padded base64
    // A POST of "me/password" inside the session; any 2xx completes it.
    [[nodiscard]] QCoro::Task<> changePassword(QString currentPassword, QString newPassword);
    // Requests an SMS code; returns the challenge id. `bind` runs inside the
    // session, `reset` and `login` outside it.
    [[nodiscard]] QCoro::Task<QString> sendAccountSms(AccountFields fields, AccountSmsPurpose purpose);
    // Completes the challenge: `bind` stores the answer's recovery phone,
    // `reset` sets the new password (nobody is signed in by it), `login`
    // installs the answer as a new session.
    [[nodiscard]] QCoro::Task<> completeAccountSms(AccountFields fields, AccountSmsPurpose purpose);

private:
    [[nodiscard]] QCoro::Task<> updateProfile(Json changes);

public:
    // ---- The transport that the account, record and quote calls use ----

    // One exchange: a 2xx answer is returned; any other status (a 3xx too:
    // redirects are not followed) throws CloudError(status, the body's
    // "error"."code" or "REQUEST_FAILED"). Answers over kMaxAnswerBytes throw
    // 413 "PROJECT_TOO_LARGE". An address that would leave the API base is
    // refused with 400 "INVALID_REQUEST" before anything is sent.
    [[nodiscard]] QCoro::Task<CloudAnswer> request(CloudRequest request);

    // request() inside the session (see withSession).
    [[nodiscard]] QCoro::Task<CloudAnswer> sessionRequest(CloudRequest request);

    // Runs `action` (a callable returning QCoro::Task<T>) inside the session:
    // renews first when due, and a 401 from the renewal or the action clears
    // the session before it is raised, provided the refused call went out
    // under the session still held (a late 401 of a replaced session is only
    // raised). The callable is kept alive until its task completes, so it may
    // capture by value; it must not capture references to the caller's
    // locals, and should re-check its QPointer to the client after each of
    // its own waits.
    template <typename Action>
    std::invoke_result_t<Action &> withSession(Action action);

    // The body as a JSON object (UTF-8, no byte order mark, nesting capped);
    // anything else throws CloudFormatError with a fixed message.
    static Json parseObject(const QByteArray &bytes);
    // The object as request body text; a text in it that is not UTF-8 throws
    // CloudFormatError.
    static QByteArray jsonBytes(const Json &object);
    // Throws CloudFormatError unless `user` is a user record: "id" non-empty
    // text, "username" text, "phone", "recoveryPhone", "nickname" and
    // "avatar" text or null when present.
    static void checkUser(const Json &user);

    qint64 now() const;
    const CloudTimings &timings() const { return m_timings; }

signals:
    void userIdChanged();

private:
    using SharedOp = cloud_detail::SharedOp;

    // ---- Session building blocks for the calls that sign in and change the account ----

    // Renews the session when the renewal margin is reached (single flight);
    // throws 401 "UNAUTHENTICATED" without a request when no time is left.
    [[nodiscard]] QCoro::Task<> refreshIfNeeded();

    // Installs the user record of an answer ("id" and "username" required
    // text; "phone", "recoveryPhone", "nickname" text or null; "avatar"
    // base64 or null). userId is assigned last.
    void setUser(const Json &user);
    // Writes [token, expiry] to the saved session.
    [[nodiscard]] QCoro::Task<> persistSession(QString token, qint64 expiresAt);
    // Deletes the saved session and forgets session and user, even when the
    // deletion fails (whose failure is then raised).
    [[nodiscard]] QCoro::Task<> clearSession();

    // Installs a new session's token and expiry in memory (no store, no
    // user); a restore or renewal in flight then drops what it brings.
    void setSessionToken(QString token, qint64 expiresAt);
    void forgetSession();

    [[nodiscard]] QCoro::Task<> renewSession();
    [[nodiscard]] QCoro::Task<> runRestore();
    [[nodiscard]] QCoro::Task<> clearAfterUnauthorized();
    void setUserId(std::optional<QString> id);
    std::optional<QUrl> addressFor(const CloudRequest &request) const;

    QUrl m_apiBase;
    bool m_baseUsable = false;
    SavedSession m_sessionStore;
    CloudTimings m_timings;
    std::function<qint64()> m_clock;

    std::optional<QString> m_token;
    qint64 m_expiresAt = 0;
    quint64 m_sessionGeneration = 0;  // bumped when a session is installed or cleared, not on renewal
    std::optional<QString> m_username;
    std::optional<QString> m_userId;
    std::shared_ptr<SharedOp> m_restoring;
    std::shared_ptr<SharedOp> m_renewing;
    bool m_renewalStuck = false;
    std::optional<QString> m_phone;
    std::optional<QString> m_recoveryPhone;
    std::optional<QString> m_nickname;
    std::optional<QByteArray> m_avatar;
};

template <typename Action>
std::invoke_result_t<Action &> CloudProjects::withSession(Action action) {
    using T = typename std::invoke_result_t<Action &>::value_type;
    QPointer<CloudProjects> self(this);
    quint64 refusedUnder = m_sessionGeneration;
    std::exception_ptr unauthorized;
    try {
        co_await refreshIfNeeded();
        if (!self) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
        if constexpr (std::is_void_v<T>) {
            co_await action();
            co_return;
        } else {
            T result = co_await action();
            co_return result;
        }
    } catch (const CloudError &error) {
        if (error.status() != 401) throw;
        // The session the refused call went out under, not the one held now:
        // a late 401 for a session replaced meanwhile leaves its successor
        // alone, and one for a session installed while this call waited on a
        // renewal clears that session.
        refusedUnder = cloud_detail::refusedSession(error).value_or(refusedUnder);
        unauthorized = std::current_exception();
    }
    // co_await is not allowed inside a handler: clear here, then raise the 401.
    if (self && self->m_sessionGeneration == refusedUnder) co_await self->clearAfterUnauthorized();
    std::rethrow_exception(unauthorized);
}
