#include "support/fake_cloud_service.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testing {

namespace {

// Applies while the blank line that ends the headers has not arrived; past it the connection is
// aborted, so the buffer cannot grow without end.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// A larger declared Content-Length gets a 413 before its body is waited for.
constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;
// Must agree with the path that both apiBase() methods spell out: segments, and with them route
// matching, exist only below this prefix.
const QByteArray kBasePath = "/api/v1/";

// The '+' is replaced before percent decoding, so an encoded plus survives: with plusIsBlank
// "a+b%2Bc" gives "a b+c". Path segments pass false and keep their '+'.
QString decodeComponent(QByteArray text, bool plusIsBlank) {
    if (plusIsBlank) text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

// ------------------------------------------------------------- request/response

std::optional<QByteArray> FakeRequest::header(const QByteArray &lowerCaseName) const {
    // Expects the name in lower case, as onReadable() stores it; "Authorization" would find
    // nothing.
    auto it = headers.constFind(lowerCaseName);
    if (it == headers.cend()) return std::nullopt;
    return *it;
}

std::optional<QString> FakeRequest::queryValue(const QString &name) const {
    // The first match wins when a name repeats: "after=p1&after=p2" gives "p1".
    for (const auto &[key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<QString> FakeRequest::bearer() const {
    auto value = header("authorization");
    if (!value || !value->startsWith("Bearer ")) return std::nullopt;
    return QString::fromUtf8(value->mid(7));
}

nlohmann::ordered_json FakeRequest::json() const {
    // The last argument turns exceptions off, so bad input shows in the type of the result; a
    // handler has to test that, for example with is_object(), before it reads fields.
    return nlohmann::ordered_json::parse(body.cbegin(), body.cend(), nullptr, false);
}

FakeResponse FakeResponse::json(const nlohmann::ordered_json &body, int status) {
    FakeResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "application/json");
    response.body = QByteArray::fromStdString(body.dump());
    return response;
}

FakeResponse FakeResponse::error(int status, const QString &code) {
    return json({{"error", {{"code", code.toStdString()}}}}, status);
}

FakeResponse FakeResponse::bytes(QByteArray body, int status, QByteArray contentType) {
    FakeResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

FakeResponse FakeResponse::empty(int status) {
    FakeResponse response;
    response.status = status;
    return response;
}

FakeResponse FakeResponse::unauthenticated() { return error(401, QStringLiteral("UNAUTHENTICATED")); }

FakeFault FakeFault::status(int status, const QString &code) { return answer(FakeResponse::error(status, code)); }

FakeFault FakeFault::answer(FakeResponse response) {
    FakeFault fault;
    fault.response = std::move(response);
    return fault;
}

FakeFault FakeFault::oversized(qint64 bytes, int status, bool sendLength) {
    FakeResponse response = FakeResponse::bytes(QByteArray(bytes, 'x'), status);
    response.sendLength = sendLength;
    return answer(std::move(response));
}

FakeFault FakeFault::redirect(QByteArray location, int status) {
    FakeResponse response = FakeResponse::empty(status);
    response.headers.emplaceBack("Location", std::move(location));
    return answer(std::move(response));
}

// Leaves the response unset, so the route still answers, just later.
FakeFault FakeFault::delayed(int ms) {
    FakeFault fault;
    fault.delayMs = ms;
    return fault;
}

FakeFault FakeFault::dropped() {
    FakeFault fault;
    fault.drop = true;
    return fault;
}

FakeFault FakeFault::hanging() {
    FakeFault fault;
    fault.hang = true;
    return fault;
}

// ---------------------------------------------------------------------- server

FakeCloudService::FakeCloudService(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &FakeCloudService::onNewConnection);
    // 127.0.0.1 itself: "localhost" may resolve to ::1.
    m_server->listen(QHostAddress::LocalHost, 0);
    installAccountRoutes();
}

FakeCloudService::~FakeCloudService() = default;

bool FakeCloudService::isListening() const { return m_server->isListening() && m_server->serverPort() != 0; }

quint16 FakeCloudService::port() const { return m_server->serverPort(); }

QUrl FakeCloudService::apiBase() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(port())); }

void FakeCloudService::route(QByteArray method, QString pattern, Handler handler) {
    // Replacing in place keeps the route's position, which decides ties in dispatch(). Patterns
    // compare as text, so "projects/{id}" and "projects/{name}" are two routes and the earlier one
    // answers.
    for (Route &existing : m_routes) {
        if (existing.method == method && existing.pattern == pattern) {
            existing.handler = std::move(handler);
            return;
        }
    }
    QStringList parts = pattern.split(QLatin1Char('/'));
    m_routes.append({std::move(method), std::move(pattern), std::move(parts), std::move(handler)});
}

void FakeCloudService::fault(QByteArray method, QString pattern, FakeFault fault) {
    m_faults.append({std::move(method), std::move(pattern), std::move(fault)});
}

void FakeCloudService::clearFaults() { m_faults.clear(); }

QList<FakeRequest> FakeCloudService::requestsTo(const QByteArray &method, const QString &path) const {
    QList<FakeRequest> out;
    for (const FakeRequest &request : m_log)
        if (request.method == method && request.path == path) out.append(request);
    return out;
}

int FakeCloudService::count(const QByteArray &method, const QString &path) const {
    return int(requestsTo(method, path).size());
}

void FakeCloudService::onNewConnection() {
    // One signal may stand for several connections, so the queue is drained.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deferred, because the signal comes from this socket and its code may still be on the
            // stack.
            socket->deleteLater();
        });
    }
}

void FakeCloudService::onReadable(QTcpSocket *socket) {
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) return;
    QByteArray &buffer = *it;
    buffer += socket->readAll();

    // A request may arrive in pieces. Nothing is taken from the buffer until it is complete, and
    // each call parses again from the start.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // abort() can run the disconnected slot at once, which removes the buffer behind the
        // reference; nothing may touch it afterwards.
        if (buffer.size() > kMaxHeaderBytes) socket->abort();
        return;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        send(socket, FakeResponse::error(400, QStringLiteral("BAD_REQUEST_LINE")));
        return;
    }
    FakeRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto existing = request.headers.find(name);
        if (existing == request.headers.end())
            request.headers.insert(name, value);
        else
            *existing += ", " + value;
    }
    // Content-Length is the one way this parser finds the end of a body, so a chunked request is
    // refused rather than misread.
    if (request.headers.contains("transfer-encoding")) {
        send(socket, FakeResponse::error(411, QStringLiteral("LENGTH_REQUIRED")));
        return;
    }
    const qsizetype length = request.header("content-length").value_or("0").toLongLong();
    if (length < 0 || length > kMaxBodyBytes) {
        send(socket, FakeResponse::error(413, QStringLiteral("BODY_TOO_LARGE")));
        return;
    }
    // The 4 is the length of the blank-line separator: with headerEnd at 100 and a length of 10,
    // the request is complete at 114 bytes.
    if (buffer.size() < headerEnd + 4 + length) return;  // more to come
    request.body = buffer.mid(headerEnd + 4, length);
    // Done before dispatch(), which may abort the socket and so drop the buffer.
    buffer.remove(0, headerEnd + 4 + length);

    const qsizetype mark = request.target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? request.target : request.target.left(mark);
    if (mark >= 0) {
        for (const QByteArray &pair : request.target.mid(mark + 1).split('&')) {
            if (pair.isEmpty()) continue;
            const qsizetype eq = pair.indexOf('=');
            const QByteArray key = eq < 0 ? pair : pair.left(eq);
            const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            request.query.append({decodeComponent(key, true), decodeComponent(value, true)});
        }
    }
    if (rawPath.startsWith(kBasePath)) {
        // Split first and decoded after, so an encoded slash stays inside its segment:
        // "projects/a%2Fb" gives the segments "projects" and "a/b".
        for (const QByteArray &segment : rawPath.mid(kBasePath.size()).split('/'))
            request.segments.append(decodeComponent(segment, false));
        request.path = request.segments.join(QLatin1Char('/'));
    } else {
        // Outside the base the segments stay empty. A route has at least one part, so none
        // matches, though a fault may still name this path.
        request.path = decodeComponent(rawPath, false);
    }
    dispatch(socket, std::move(request));
}

std::optional<FakeFault> FakeCloudService::takeFault(const QByteArray &method, const QString &pattern,
                                                     const QString &path) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        PendingFault &pending = m_faults[i];
        // "projects/{id}" hits the requests that this route wins, while "projects/7" hits that one
        // path.
        if (pending.method != method || (pending.pattern != pattern && pending.pattern != path)) continue;
        // Copied first, because removing the entry below invalidates `pending`.
        FakeFault fault = pending.fault;
        // A positive count runs down: with 2 the entry serves two requests and goes. An entry with
        // -1 stays and hides later faults for the same requests until clearFaults().
        if (pending.fault.times > 0) {
            --pending.fault.times;
            if (pending.fault.times == 0) m_faults.removeAt(i);
        }
        return fault;
    }
    return std::nullopt;
}

void FakeCloudService::dispatch(QTcpSocket *socket, FakeRequest request) {
    // The route with the most literal segments wins, whatever the order the
    // areas installed theirs in; among equals the first one added.
    const Route *match = nullptr;
    // Starts below zero so that a route made of captures alone, with 0 literals, can still win.
    qsizetype matchLiterals = -1;
    for (const Route &route : m_routes) {
        if (route.method != request.method || route.parts.size() != request.segments.size()) continue;
        QMap<QString, QString> params;
        qsizetype literals = 0;
        bool same = true;
        for (qsizetype i = 0; i < route.parts.size() && same; ++i) {
            const QString &part = route.parts[i];
            if (part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}'))) {
                params.insert(part.mid(1, part.size() - 2), request.segments[i]);
            } else {
                same = part == request.segments[i];
                ++literals;
            }
        }
        if (same && literals > matchLiterals) {
            match = &route;
            matchLiterals = literals;
            // Replaced as a whole by each better match, so captures of a beaten route do not
            // linger.
            request.params = std::move(params);
        }
    }
    // Logged before faults are looked at, so dropped and hung requests count too; those refused in
    // onReadable() do not get here.
    m_log.append(request);

    const std::optional<FakeFault> fault = takeFault(request.method, match ? match->pattern : QString(), request.path);
    FakeResponse response;
    if (fault && fault->drop) {
        if (fault->delayMs > 0) {
            // The timer has the socket as its context and the pointer is guarded, so a client that
            // leaves during the delay causes no call on a deleted socket.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(fault->delayMs, socket, [guard] {
                if (guard) guard->abort();
            });
        } else {
            socket->abort();
        }
        return;
    }
    // The socket stays open and silent, so the client has to end the wait.
    if (fault && fault->hang) return;
    // A scripted response skips the handler, so the store stays as it was: after a faulted
    // "auth/refresh" the old token is still known.
    if (fault && fault->response)
        response = *fault->response;
    else if (match) {
        // This runs in a socket slot: a throwing handler becomes a 500.
        try {
            response = match->handler(request);
        } catch (const std::exception &) {
            response = FakeResponse::error(500, QStringLiteral("FAKE_HANDLER_FAILED"));
        }
    } else
        response = FakeResponse::error(404, QStringLiteral("NOT_FOUND"));

    // The handler has already run here, so a delay holds back the answer and not the change to the
    // store: a save whose client times out has still happened.
    if (fault && fault->delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault->delayMs, socket, [guard, response] {
            if (guard) send(guard, response);
        });
        return;
    }
    send(socket, response);
}

void FakeCloudService::send(QTcpSocket *socket, const FakeResponse &response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.sendLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // Each connection carries one request; closing it also marks the end of a body sent without a
    // length.
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(response.body);
    socket->disconnectFromHost();  // after the pending bytes are written
}

// ------------------------------------------------------------------- accounts

FakeCloudService::User &FakeCloudService::addUser(const QString &username, const QString &password) {
    User user;
    user.id = QStringLiteral("user-%1").arg(m_nextId++);
    user.username = username;
    user.password = password;
    // The reference leads into the store itself, so a phone or nickname set on it shows up in
    // later answers.
    return *m_users.insert(user.id, user);
}

FakeCloudService::User *FakeCloudService::user(const QString &id) {
    auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &*it;
}

QString FakeCloudService::issueToken(const QString &userId, qint64 expiresAt) {
    // The counter is shared with the user ids and grows each time, so two tokens of one user
    // differ: in a new service the first user is "user-1" and a token issued next is
    // "token-2-user-1".
    const QString token = QStringLiteral("token-%1-%2").arg(m_nextId++).arg(userId);
    m_sessions.insert(token, {userId, expiresAt});
    return token;
}

std::optional<FakeCloudService::Session> FakeCloudService::sessionOf(const FakeRequest &request) const {
    auto token = request.bearer();
    if (!token) return std::nullopt;
    // The token alone decides; expiresAt is stored but not compared with the time here.
    auto it = m_sessions.constFind(*token);
    if (it == m_sessions.cend()) return std::nullopt;
    return *it;
}

FakeCloudService::User *FakeCloudService::sessionUser(const FakeRequest &request) {
    const auto session = sessionOf(request);
    return session ? user(session->userId) : nullptr;
}

FakeCloudService::Json FakeCloudService::userJson(const User &user) const {
    auto optionalText = [](const std::optional<QString> &value) {
        // Unset fields are sent as null rather than left out, so the keys are the same for each
        // user.
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    return Json{{"id", user.id.toStdString()},
                {"username", user.username.toStdString()},
                {"phone", optionalText(user.phone)},
                {"recoveryPhone", optionalText(user.recoveryPhone)},
                {"nickname", optionalText(user.nickname)},
                {"avatar", optionalText(user.avatar)}};
}

void FakeCloudService::installAccountRoutes() {
    route("POST", QStringLiteral("auth/refresh"), [this](const FakeRequest &request) {
        auto session = sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        // The session is a copy and outlives this removal. Repeating the refresh with the old
        // token gets a 401. bearer() has a value here, since sessionOf() found its token.
        revokeToken(*request.bearer());
        // The expiry is 0 until a test calls setRenewalExpiry().
        const QString token = issueToken(session->userId, m_renewalExpiry);
        return FakeResponse::json({{"token", token.toStdString()}, {"expiresAt", m_renewalExpiry}});
    });

    route("POST", QStringLiteral("auth/logout"), [this](const FakeRequest &request) {
        if (!sessionOf(request)) return FakeResponse::unauthenticated();
        revokeToken(*request.bearer());
        return FakeResponse::json(Json::object());
    });

    route("GET", QStringLiteral("me"), [this](const FakeRequest &request) {
        // Null covers both an unknown token and a session whose user is not in the store.
        const User *found = sessionUser(request);
        if (!found) return FakeResponse::unauthenticated();
        return FakeResponse::json({{"user", userJson(*found)}});
    });
}

// ------------------------------------------------------------ stalled listener

StalledListener::StalledListener() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The early returns leave m_port at 0, which isValid() reports as false.
    if (m_listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // getsockname() writes the port that the kernel picked into `address`, where the fillers below
    // read it, so it has to follow bind().
    socklen_t size = sizeof(address);
    // A backlog of 0 keeps a single connection waiting; the next SYN is dropped.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    // Fill the queue; these connections complete in the kernel and are never accepted.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect() beyond the queue's room would stall the constructor.
        // The descriptors stay open until the destructor, as they are what keeps the queue full.
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler < 0) break;
        ::fcntl(filler, F_SETFL, ::fcntl(filler, F_GETFL) | O_NONBLOCK);
        // Non-blocking: EINPROGRESS is the expected answer, the kernel completes it.
        if (::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
            ::close(filler);
            break;
        }
        m_fillers.append(filler);
    }
    m_port = ntohs(address.sin_port);
}

StalledListener::~StalledListener() {
    for (int filler : m_fillers)
        ::close(filler);
    if (m_listener >= 0) ::close(m_listener);
}

QUrl StalledListener::apiBase() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(m_port)); }

}  // namespace testing
