#include "app/services/cloud_projects.h"

#include "app/async/next_emission.h"
#include "app/build_config.h"
#include "app/services/cloud_exchange.h"
#include "app/services/json_fields.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QtDebug>

#include <limits>

using Json = CloudProjects::Json;
using cloud_detail::CloudExchange;

namespace {

constexpr int kMaxJsonDepth = 128;

// The exchange object lives until the coroutine that owns it resumes; it is
// deleted on a later turn so that no signal handler of it is still on the
// stack.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Header names and values go on the wire as they are: refuse anything that
// could end a header line early.
bool isSafeHeaderText(const QByteArray &text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

bool isSafeHeaderName(const QByteArray &name) {
    if (name.isEmpty()) return false;
    for (char c : name)
        if (c <= ' ' || c >= 127 || c == ':') return false;
    return true;
}

using jsonfields::int64At;
using jsonfields::textAt;

// The code of a refusal: the body's "error"."code" when it is non-empty
// text, else "REQUEST_FAILED".
QString refusalCode(const QByteArray &body) {
    try {
        const Json doc = CloudProjects::parseObject(body);
        auto error = doc.find("error");
        if (error != doc.end() && error->is_object()) {
            if (auto code = textAt(*error, "code"); code && !code->isEmpty()) return *code;
        }
    } catch (const std::exception &) {
    }
    return QString::fromLatin1(CloudError::kRequestFailed);
}

}  // namespace

namespace cloud_detail {
namespace {

// A 401 for a call sent under one session. It remembers which session, so
// that it clears that session and never one installed while it was on its way.
class SessionRefusal : public CloudError {
public:
    SessionRefusal(CloudError error, quint64 generation) : CloudError(std::move(error)), m_generation(generation) {}
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation;
};

}  // namespace

std::optional<quint64> refusedSession(const CloudError &error) {
    if (const auto *refusal = dynamic_cast<const SessionRefusal *>(&error)) return refusal->generation();
    return std::nullopt;
}

}  // namespace cloud_detail

using cloud_detail::SessionRefusal;

std::optional<QByteArray> CloudAnswer::header(const QByteArray &lowerCaseName) const {
    auto it = headers.constFind(lowerCaseName);
    if (it == headers.cend()) return std::nullopt;
    return *it;
}

CloudProjects::CloudProjects(QObject *parent) : CloudProjects(CloudOptions{}, parent) {}

CloudProjects::CloudProjects(CloudOptions options, QObject *parent)
    : QObject(parent),
      m_apiBase(options.apiBase.isEmpty() ? QUrl(QString::fromLatin1(buildconfig::kApiBase)) : options.apiBase),
      m_sessionStore(std::move(options.secureStore)), m_timings(options.timings), m_clock(std::move(options.clock)) {
    if (!m_apiBase.path().endsWith(QLatin1Char('/'))) m_apiBase.setPath(m_apiBase.path() + QLatin1Char('/'));
    const bool secure = m_apiBase.scheme() == QLatin1String("https");
    const bool loopbackTest = m_apiBase.scheme() == QLatin1String("http") && isLoopbackHost(m_apiBase.host());
    // The bearer token travels only over TLS, or to a test service on this machine.
    m_baseUsable = m_apiBase.isValid() && !m_apiBase.host().isEmpty() && (secure || loopbackTest) &&
                   m_apiBase.userInfo().isEmpty() && !m_apiBase.hasQuery() && !m_apiBase.hasFragment();
    if (!m_baseUsable) qWarning("Cloud API base refused: it must be an https address; no call will be sent");
}

CloudProjects::~CloudProjects() = default;

qint64 CloudProjects::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

// ---------------------------------------------------------------- exchange

std::optional<QUrl> CloudProjects::addressFor(const CloudRequest &request) const {
    if (!m_baseUsable) return std::nullopt;
    QByteArray encoded = m_apiBase.toEncoded();
    for (qsizetype i = 0; i < request.path.size(); ++i) {
        const QString &segment = request.path[i];
        // Dots survive percent-encoding and would climb out of the base.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) return std::nullopt;
        if (i > 0) encoded += '/';
        encoded += QUrl::toPercentEncoding(segment);
    }
    if (!request.query.isEmpty()) {
        encoded += '?';
        for (qsizetype i = 0; i < request.query.size(); ++i) {
            if (i > 0) encoded += '&';
            // Encoded here, '+' included, which services read as a blank.
            encoded += QUrl::toPercentEncoding(request.query[i].first);
            encoded += '=';
            encoded += QUrl::toPercentEncoding(request.query[i].second);
        }
    }
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    const QByteArray basePath = m_apiBase.path(QUrl::FullyEncoded).toUtf8();
    if (!url.isValid() || url.scheme() != m_apiBase.scheme() || url.host() != m_apiBase.host() ||
        url.port() != m_apiBase.port() || !url.userInfo().isEmpty() || url.hasFragment() ||
        !url.path(QUrl::FullyEncoded).toUtf8().startsWith(basePath))
        return std::nullopt;
    return url;
}

QCoro::Task<CloudAnswer> CloudProjects::request(CloudRequest request) {
    const std::optional<QUrl> url = addressFor(request);
    if (!url) throw CloudError::invalidRequest();
    for (const auto &[name, value] : request.headers)
        if (!isSafeHeaderName(name) || !isSafeHeaderText(value)) throw CloudError::invalidRequest();
    if (!isSafeHeaderName(request.method)) throw CloudError::invalidRequest();

    QNetworkRequest wire(*url);
    // The session this call goes out under; a 401 answer is for that one.
    std::optional<quint64> sentUnder;
    if (request.authenticated) {
        sentUnder = m_sessionGeneration;
        if (!m_token) throw SessionRefusal(CloudError::unauthenticated(), *sentUnder);
        const QByteArray bearer = "Bearer " + m_token->toUtf8();
        if (!isSafeHeaderText(bearer)) throw SessionRefusal(CloudError::unauthenticated(), *sentUnder);
        wire.setRawHeader("authorization", bearer);
    }
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    CloudExchange::Settings settings;
    settings.connectTimeout = m_timings.connect;
    settings.totalTimeout = m_timings.total;
    settings.maxBodyBytes = kMaxAnswerBytes;
    settings.noProxy = isLoopbackHost(m_apiBase.host());

    // From here on nothing of `this` is touched: the call completes even if
    // the client goes away meanwhile.
    std::unique_ptr<CloudExchange, LaterDeleter> exchange(
        new CloudExchange(std::move(wire), request.method, std::move(request.body), settings));
    exchange->start();
    if (!exchange->isDone()) {
        const auto done = co_await nextEmission(exchange.get(), &CloudExchange::done);
        if (!done) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    }

    switch (exchange->result()) {
    case CloudExchange::Result::Answer: break;
    case CloudExchange::Result::TooLarge: throw CloudError::projectTooLarge();
    case CloudExchange::Result::ConnectTimeout: throw CloudNetworkError(CloudNetworkError::Reason::ConnectTimeout);
    case CloudExchange::Result::TotalTimeout: throw CloudTimeoutError();
    case CloudExchange::Result::ConnectFailed:
        throw CloudNetworkError(CloudNetworkError::Reason::ConnectionFailed, exchange->errorName());
    case CloudExchange::Result::ConnectionLost:
        throw CloudNetworkError(CloudNetworkError::Reason::ConnectionLost, exchange->errorName());
    }

    const int status = exchange->status();
    if (status == 401 && sentUnder) throw SessionRefusal(CloudError(status, refusalCode(exchange->body())), *sentUnder);
    if (status < 200 || status > 299) throw CloudError(status, refusalCode(exchange->body()));
    CloudAnswer answer;
    answer.status = status;
    answer.body = exchange->body();
    answer.headers = exchange->headers();
    co_return answer;
}

QCoro::Task<CloudAnswer> CloudProjects::sessionRequest(CloudRequest request) {
    // The request travels inside the action object, which withSession keeps
    // alive until the exchange completes.
    struct Call {
        QPointer<CloudProjects> client;
        CloudRequest request;
        QCoro::Task<CloudAnswer> operator()() {
            if (!client) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
            return client->request(request);
        }
    };
    CloudAnswer answer = co_await withSession(Call{this, std::move(request)});
    co_return answer;
}

Json CloudProjects::parseObject(const QByteArray &bytes) {
    Json doc;
    try {
        doc = jsonfields::parseCapped(bytes, kMaxJsonDepth);
    } catch (const jsonfields::Unreadable &) {
        throw CloudFormatError("answer is not UTF-8 JSON");
    }
    if (!doc.is_object()) throw CloudFormatError("answer is not a JSON object");
    return doc;
}

QByteArray CloudProjects::jsonBytes(const Json &object) {
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const std::exception &) {
        // Only a string that is not UTF-8 makes dump() fail.
        throw CloudFormatError("request body is not UTF-8");
    }
}

// ------------------------------------------------------------------ session

void CloudProjects::setUserId(std::optional<QString> id) {
    if (m_userId == id) return;
    m_userId = std::move(id);
    emit userIdChanged();
}

void CloudProjects::setSessionToken(QString token, qint64 expiresAt) {
    m_token = std::move(token);
    m_expiresAt = expiresAt;
    m_renewalStuck = false;
    ++m_sessionGeneration;
    // A renewal still under way belongs to the session replaced: its answer
    // is dropped, and calls of this session must not share its outcome.
    m_renewing.reset();
}

void CloudProjects::forgetSession() {
    m_token.reset();
    m_expiresAt = 0;
    m_renewalStuck = false;
    ++m_sessionGeneration;
    m_renewing.reset();
    m_username.reset();
    m_phone.reset();
    m_recoveryPhone.reset();
    m_nickname.reset();
    m_avatar.reset();
    setUserId(std::nullopt);
}

void CloudProjects::checkUser(const Json &user) {
    if (!user.is_object()) throw CloudFormatError("user record is not an object");
    const auto id = textAt(user, "id");
    if (!id || id->isEmpty()) throw CloudFormatError("user record lacks a text \"id\"");
    if (!textAt(user, "username")) throw CloudFormatError("user record lacks a text \"username\"");
    for (const char *key : {"phone", "recoveryPhone", "nickname", "avatar"}) {
        const auto it = user.find(key);
        if (it != user.end() && !it->is_null() && !it->is_string())
            throw CloudFormatError("user record has a field of the wrong type");
    }
}

void CloudProjects::setUser(const Json &user) {
    // The whole record is checked first, so a faulty one changes nothing; a
    // sign-in, a restore and a profile change take the same records.
    checkUser(user);
    auto username = textAt(user, "username");
    auto id = textAt(user, "id");

    m_username = std::move(username);
    m_phone = textAt(user, "phone");
    m_recoveryPhone = textAt(user, "recoveryPhone");
    m_nickname = textAt(user, "nickname");
    m_avatar.reset();
    if (auto avatar = textAt(user, "avatar")) {
        auto decoded = QByteArray::fromBase64Encoding(avatar->toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) m_avatar = decoded.decoded;
    }
    setUserId(std::move(id));  // last: listeners see a complete record
}

QCoro::Task<> CloudProjects::persistSession(QString token, qint64 expiresAt) {
    co_await m_sessionStore.write(SessionRecord{std::move(token), expiresAt}.toText());
}

QCoro::Task<> CloudProjects::clearSession() {
    QPointer<CloudProjects> self(this);
    const quint64 generation = m_sessionGeneration;
    std::exception_ptr failure;
    try {
        co_await m_sessionStore.remove();
    } catch (...) {
        failure = std::current_exception();
    }
    // A sign-in that landed while the entry was being deleted keeps its session.
    if (self && self->m_sessionGeneration == generation) self->forgetSession();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> CloudProjects::clearAfterUnauthorized() {
    // The caller gets the 401; a store that cannot delete only leaves a line.
    try {
        co_await clearSession();
    } catch (const std::exception &e) {
        qDebug() << "Could not delete the saved cloud session:" << e.what();
    }
}

QCoro::Task<> CloudProjects::refreshIfNeeded() {
    if (auto running = m_renewing) {
        // Share the renewal in flight and its outcome; no second look at the clock.
        co_await cloud_detail::awaitShared(running);
        co_return;
    }
    // Expiries come from outside and may lie anywhere in int64: compared, not
    // subtracted, until the difference is known to fit.
    const qint64 current = now();
    if (m_expiresAt <= current) throw SessionRefusal(CloudError::unauthenticated(), m_sessionGeneration);
    qint64 left = 0;
    if (__builtin_sub_overflow(m_expiresAt, current, &left)) left = std::numeric_limits<qint64>::max();
    if (m_renewalStuck || left > m_timings.renewalMarginMs) co_return;

    auto op = std::make_shared<SharedOp>();
    m_renewing = op;
    QPointer<CloudProjects> self(this);
    std::exception_ptr failure;
    try {
        co_await renewSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_renewing == op) self->m_renewing.reset();
    op->finish(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> CloudProjects::renewSession() {
    QPointer<CloudProjects> self(this);
    const std::optional<QString> previousToken = m_token;
    const qint64 previousExpiry = m_expiresAt;

    CloudRequest refresh;
    refresh.method = "POST";
    refresh.path = {QStringLiteral("auth"), QStringLiteral("refresh")};
    CloudAnswer answer = co_await request(std::move(refresh));
    if (!self) co_return;

    const Json doc = parseObject(answer.body);
    if (m_token != previousToken) co_return;  // signed out or in meanwhile: stale answer
    auto token = textAt(doc, "token");
    auto expiresAt = int64At(doc, "expiresAt");
    if (!token) throw CloudFormatError("renewal lacks a text \"token\"");
    if (!expiresAt) throw CloudFormatError("renewal lacks an integer \"expiresAt\"");

    m_token = *token;
    m_expiresAt = *expiresAt;
    m_renewalStuck = *expiresAt <= previousExpiry;  // then no further renewal is tried
    const quint64 generation = m_sessionGeneration;
    try {
        co_await persistSession(*token, *expiresAt);
    } catch (const SecureStoreError &e) {
        // The renewed session stays in memory.
        qDebug() << "Could not save the renewed cloud session:" << e.what();
        co_return;
    }
    // A sign-out that deleted the entry while this write was under way must
    // not find the session back on disk at the next start.
    if (self && self->m_sessionGeneration != generation && !self->m_token) {
        try {
            co_await self->m_sessionStore.remove();
        } catch (const SecureStoreError &e) {
            qDebug() << "Could not delete the saved cloud session:" << e.what();
        }
    }
}

QCoro::Task<> CloudProjects::restore() {
    if (auto running = m_restoring) {
        co_await cloud_detail::awaitShared(running);
        co_return;
    }
    auto op = std::make_shared<SharedOp>();
    m_restoring = op;
    QPointer<CloudProjects> self(this);
    std::exception_ptr failure;
    try {
        co_await runRestore();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_restoring == op) self->m_restoring.reset();
    op->finish(failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> CloudProjects::runRestore() {
    QPointer<CloudProjects> self(this);
    if (m_userId) co_return;

    const quint64 before = m_sessionGeneration;
    std::optional<QString> text = co_await m_sessionStore.read();
    if (!self || !text) co_return;
    // Someone signed in (or out) while the store was read: theirs wins.
    if (m_userId || m_sessionGeneration != before) co_return;

    const SessionRecord saved = SessionRecord::fromText(*text);  // a format failure keeps the entry
    setSessionToken(saved.token, saved.expiresAt);
    const quint64 generation = m_sessionGeneration;

    bool refused = false;
    try {
        co_await refreshIfNeeded();
        if (!self || self->m_sessionGeneration != generation) co_return;
        CloudRequest me;
        me.path = {QStringLiteral("me")};
        CloudAnswer answer = co_await request(std::move(me));
        if (!self || self->m_sessionGeneration != generation) co_return;
        const Json doc = parseObject(answer.body);
        auto user = doc.find("user");
        if (user == doc.end() || !user->is_object()) throw CloudFormatError("answer lacks a \"user\" object");
        setUser(*user);
    } catch (const CloudError &error) {
        if (error.status() != 401) throw;
        refused = true;
    }
    // Expired or refused: signed out, and the saved copy is gone.
    if (refused && self && self->m_sessionGeneration == generation) co_await self->clearSession();
}

QCoro::Task<> CloudProjects::signOut() {
    QPointer<CloudProjects> self(this);
    std::exception_ptr failure;
    try {
        CloudRequest logout;
        logout.method = "POST";
        logout.path = {QStringLiteral("auth"), QStringLiteral("logout")};
        co_await request(std::move(logout));
    } catch (const CloudError &error) {
        // Already unknown to the service (or no token held): nothing to tell.
        if (error.status() != 401) failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) co_await self->clearSession();
    if (failure) std::rethrow_exception(failure);
}
