#pragma once

// An in-process stand-in for the cloud service: a small HTTP/1.1 responder on
// 127.0.0.1 (ephemeral port) with an in-memory store of users and sessions, a
// log of every request, and scripted faults per route.
//
// Routes are a table of handlers keyed by method and a path pattern below
// "/api/v1/"; "{name}" matches one segment and lands in FakeRequest::params.
// Of the routes that match a request, the one with the most literal segments
// answers ("quote/quotes/{id}" before "quote/{p1}/{p2}"), the first added
// among equals.
// Later areas add their endpoints with route() (or a helper of their own that
// calls it), next to the account and session routes installed here.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace testing {

struct FakeRequest {
    QByteArray method;
    QByteArray target;                         // as sent: "/api/v1/projects/a%2Fb?after=x"
    QString path;                              // decoded, below the base: "projects/a/b"
    QStringList segments;                      // decoded segments below the base
    QList<std::pair<QString, QString>> query;  // decoded ('+' is a blank), in order
    QMap<QByteArray, QByteArray> headers;      // lower-case names; repeats joined with ", "
    QByteArray body;
    QMap<QString, QString> params;  // "{name}" captures of the route

    std::optional<QByteArray> header(const QByteArray &lowerCaseName) const;
    std::optional<QString> queryValue(const QString &name) const;
    // The token of an "authorization: Bearer …" header.
    std::optional<QString> bearer() const;
    // The body parsed as JSON; a discarded value when it does not parse.
    nlohmann::ordered_json json() const;
};

struct FakeResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;  // sent in this order; repeats allowed
    QByteArray body;
    // Without a length the body ends when the connection closes, so the
    // client cannot refuse it from the header alone.
    bool sendLength = true;

    static FakeResponse json(const nlohmann::ordered_json &body, int status = 200);
    static FakeResponse error(int status, const QString &code);
    static FakeResponse bytes(QByteArray body, int status = 200, QByteArray contentType = "application/octet-stream");
    static FakeResponse empty(int status = 204);
    // 401 "UNAUTHENTICATED": no known session behind the request.
    static FakeResponse unauthenticated();
};

// What happens to the next matching request(s) instead of, or before, the route.
struct FakeFault {
    std::optional<FakeResponse> response;  // answer this instead of the route
    int delayMs = 0;                       // wait this long before answering (or dropping)
    bool drop = false;                     // close the connection without an answer
    bool hang = false;                     // never answer
    int times = 1;                         // how many requests it takes; -1: all

    static FakeFault status(int status, const QString &code);
    static FakeFault answer(FakeResponse response);
    // A body of `bytes` bytes with this status.
    static FakeFault oversized(qint64 bytes, int status = 200, bool sendLength = true);
    static FakeFault redirect(QByteArray location, int status = 302);
    static FakeFault delayed(int ms);
    static FakeFault dropped();
    static FakeFault hanging();
    FakeFault &after(int ms) {
        delayMs = ms;
        return *this;
    }
    FakeFault &repeat(int count) {
        times = count;
        return *this;
    }
};

class FakeCloudService : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    struct User {
        QString id;
        QString username;
        QString password;
        std::optional<QString> phone;
        std::optional<QString> recoveryPhone;
        std::optional<QString> nickname;
        std::optional<QString> avatar;  // base64 text, as the service sends it
    };
    struct Session {
        QString userId;
        qint64 expiresAt = 0;
    };

    explicit FakeCloudService(QObject *parent = nullptr);
    ~FakeCloudService() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>/api/v1/"
    QUrl apiBase() const;

    // ---- routes and faults ----
    // Adds a route, or replaces the one with the same method and pattern.
    void route(QByteArray method, QString pattern, Handler handler);
    // Faults queue up per method and pattern (the route's pattern, or a literal
    // path) and apply in order.
    void fault(QByteArray method, QString pattern, FakeFault fault);
    void clearFaults();

    // ---- request log ----
    const QList<FakeRequest> &requests() const { return m_log; }
    QList<FakeRequest> requestsTo(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const;
    void clearLog() { m_log.clear(); }
    // Connections accepted so far (a request that never arrived still counts).
    int connections() const { return m_connections; }

    // ---- in-memory store ----
    User &addUser(const QString &username, const QString &password = {});
    User *user(const QString &id);
    const QMap<QString, User> &users() const { return m_users; }
    QString issueToken(const QString &userId, qint64 expiresAt);
    void revokeToken(const QString &token) { m_sessions.remove(token); }
    // The session of the request's bearer token, if the token is known.
    std::optional<Session> sessionOf(const FakeRequest &request) const;
    // The user of that session, if there is one and the user still exists.
    User *sessionUser(const FakeRequest &request);
    Json userJson(const User &user) const;
    // The expiry that "auth/refresh" hands out for the renewed token.
    void setRenewalExpiry(qint64 expiresAt) { m_renewalExpiry = expiresAt; }
    const QMap<QString, Session> &sessions() const { return m_sessions; }

private:
    struct Route {
        QByteArray method;
        QString pattern;
        QStringList parts;
        Handler handler;
    };
    struct PendingFault {
        QByteArray method;
        QString pattern;
        FakeFault fault;
    };

    void onNewConnection();
    void onReadable(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, FakeRequest request);
    std::optional<FakeFault> takeFault(const QByteArray &method, const QString &pattern, const QString &path);
    static void send(QTcpSocket *socket, const FakeResponse &response);
    void installAccountRoutes();

    QTcpServer *m_server = nullptr;
    QList<Route> m_routes;
    QList<PendingFault> m_faults;
    QList<FakeRequest> m_log;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;

    QMap<QString, User> m_users;
    QMap<QString, Session> m_sessions;
    qint64 m_renewalExpiry = 0;
    int m_nextId = 1;
};

// An address on this machine whose connections never complete: the listening
// socket's queue is full and it never accepts, so a client waits in connect.
// For connect time-outs without leaving the loopback interface.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isValid() const { return m_port != 0; }
    QUrl apiBase() const;

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};

}  // namespace testing
