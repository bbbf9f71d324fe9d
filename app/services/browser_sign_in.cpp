#include "app/services/browser_sign_in.h"

#include "app/async/next_emission.h"
#include "app/build_config.h"
#include "app/services/json_fields.h"

#include <QCoroTimer>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

using Json = BrowserLoginSession::Json;

// ------------------------------------------------------------------ failures

BrowserLoginException::BrowserLoginException(QString message)
    : m_message(std::move(message)), m_what("browser sign-in failed: " + m_message.toStdString()) {}

QString BrowserLoginException::portUnavailable() { return QStringLiteral("无法开启本机登录端口，请重试。"); }
QString BrowserLoginException::browserUnavailable() { return QStringLiteral("无法打开浏览器，请重试。"); }
QString BrowserLoginException::timedOut() { return QStringLiteral("登录超时，请重试。"); }
QString BrowserLoginException::cancelled() { return QStringLiteral("登录已取消。"); }

namespace browser_login_detail {

void Outcome::finish(std::optional<nlohmann::ordered_json> answer, std::exception_ptr failure) {
    if (done) return;
    done = true;
    value = std::move(answer);
    error = std::move(failure);
    emit finished();
}

// One request as the callback server read it: a single request per
// connection, its body read whole (within the caps) before it is handed on.
struct IncomingRequest {
    QTcpSocket *socket = nullptr;
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray body;
};

RequestParse parseRequest(const QByteArray &bytes, qsizetype maxHeaderBytes, qsizetype maxBodyBytes) {
    RequestParse out;
    const auto refused = [&out](int status) {
        out.state = RequestParse::State::Refused;
        out.status = status;
        return out;
    };
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    if (headerEnd < 0) return bytes.size() > maxHeaderBytes ? refused(400) : out;
    if (headerEnd > maxHeaderBytes) return refused(400);
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return refused(400);
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") return refused(400);  // bodies come with a length here
        if (name == "content-length") {
            bool ok = !value.isEmpty();
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qint64 n = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
            if (!ok || n < 0 || (length && *length != n)) return refused(400);
            length = n;
        }
    }
    const qint64 bodyLength = length.value_or(0);
    if (bodyLength > maxBodyBytes) return refused(413);
    if (bytes.size() < headerEnd + 4 + bodyLength) return out;  // more to come

    out.state = RequestParse::State::Complete;
    out.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const qsizetype mark = target.indexOf('?');
    out.path = mark < 0 ? target : target.left(mark);
    out.body = bytes.mid(headerEnd + 4, bodyLength);
    return out;
}

// A minimal HTTP/1.1 responder for the sign-in callback. It listens on
// 127.0.0.1 only, caps the header and the body at 64 KiB each, and gives
// every connection a few seconds to deliver its request (its request line
// within a moment). Answers carry no body and close the connection.
//
// Other local programs may connect as often as they like, so a connection
// keeps a place only while its request is unanswered, and the places are
// shared out by how far each request has come: connections that have sent
// nothing yet and connections whose request has begun each have a handful of
// places of their own. When one group is full, what has arrived for it is
// read first (a whole request needs no place: it is answered at once); then
// the oldest that has sent nothing, or among requests begun the one least
// far along (the oldest of those), makes room. So neither clients that only
// connect nor clients that send half a request can keep the real callback
// out, and one that has sent bytes of a request never gives way to one that
// has not.
//
// Closing is two-step, so an answer is never lost: shutdown() stops listening
// and drops every connection that has no answer on its way, and the server
// deletes itself once the answers written so far have gone out.
class LoopbackHttpServer : public QObject {
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxSilent = 8;   // connected, nothing sent yet
    static constexpr int kMaxTalking = 8;  // a request begun, not yet whole
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kRequestLineTimeoutMs = 2000;
    static constexpr int kFlushTimeoutMs = 5000;

    std::function<void(const IncomingRequest &)> onRequest;
    QByteArray allowOrigin;

    LoopbackHttpServer() { connect(&m_listener, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept); }

    bool listen() {
        // 127.0.0.1 itself: "localhost" may resolve to ::1, and a server
        // without an address listens on every interface.
        return m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0) && m_listener.serverPort() != 0;
    }
    quint16 port() const { return m_listener.serverPort(); }
    bool isListening() const { return m_listener.isListening(); }

    void respond(QTcpSocket *socket, int status) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->answered) return;
        it->answered = true;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        head += "Access-Control-Allow-Origin: " + allowOrigin + "\r\n";
        head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(head);
        socket->disconnectFromHost();  // after the bytes are out
        // A peer that never reads does not keep the server alive.
        QTimer::singleShot(kFlushTimeoutMs, socket, [socket] { socket->abort(); });
    }

    void drop(QTcpSocket *socket) {
        if (m_connections.contains(socket)) socket->abort();
    }

    void shutdown() {
        m_closing = true;
        m_listener.close();
        QList<QTcpSocket *> unanswered;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
            if (!it->answered) unanswered << it.key();
        for (QTcpSocket *socket : unanswered)
            socket->abort();
        deleteWhenIdle();
    }

private:
    // How far a connection's request has come.
    enum class Progress { Silent, PartLine, Line };

    struct Connection {
        quint64 order = 0;  // accepted as the n-th
        QByteArray buffer;
        Progress progress = Progress::Silent;
        bool dispatched = false;  // handed on or refused: it holds no place any more
        bool answered = false;
    };

    static QByteArray reason(int status) {
        switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 413: return "Payload Too Large";
        default: return "Status";
        }
    }

    void accept() {
        while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
            socket->setParent(this);
            if (m_closing) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            Connection connection;
            connection.order = ++m_accepted;
            m_connections.insert(socket, connection);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
            QTimer::singleShot(kRequestLineTimeoutMs, socket, [this, socket] {
                auto it = m_connections.find(socket);
                if (it != m_connections.end() && it->progress != Progress::Line && !it->dispatched) socket->abort();
            });
            QTimer::singleShot(kRequestTimeoutMs, socket, [this, socket] {
                auto it = m_connections.find(socket);
                if (it != m_connections.end() && !it->answered) socket->abort();
            });
            // A request that came with the connection is served before
            // anyone has to make room for it.
            readArrived(socket);
            makeRoom();
        }
    }

    // Reads what the system holds for `socket` now, without waiting for
    // its notification (through read()).
    void readArrived(QTcpSocket *socket) {
        const auto it = m_connections.constFind(socket);
        if (it == m_connections.cend() || it->dispatched || m_closing) return;
        socket->waitForReadyRead(0);
        if (socket->bytesAvailable() > 0) read(socket);  // when its readyRead is already running
    }

    // Drops connections until each group is within its places, after
    // reading what has arrived for all of them.
    void makeRoom() {
        if (m_choosing || !pickVictim()) return;  // a running call checks again at its end
        m_choosing = true;
        const QList<QTcpSocket *> open = m_connections.keys();
        for (QTcpSocket *socket : open)
            readArrived(socket);
        while (!m_closing) {
            QTcpSocket *victim = pickVictim();
            if (!victim) break;
            victim->abort();
            forget(victim);  // at once, even if the socket reports its end later
        }
        m_choosing = false;
    }

    // The connection to drop: the oldest silent one when too many have sent
    // nothing, else among too many requests begun the one least far along,
    // the oldest first. None when every group is within its places.
    QTcpSocket *pickVictim() const {
        int silent = 0;
        int talking = 0;
        QTcpSocket *oldestSilent = nullptr;
        QTcpSocket *weakestTalker = nullptr;
        std::pair<Progress, quint64> weakest{Progress::Line, std::numeric_limits<quint64>::max()};
        quint64 oldest = std::numeric_limits<quint64>::max();
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (it->dispatched) continue;
            if (it->progress == Progress::Silent) {
                ++silent;
                if (it->order < oldest) {
                    oldest = it->order;
                    oldestSilent = it.key();
                }
            } else {
                ++talking;
                if (std::pair(it->progress, it->order) < weakest) {
                    weakest = {it->progress, it->order};
                    weakestTalker = it.key();
                }
            }
        }
        if (silent > kMaxSilent) return oldestSilent;
        if (talking > kMaxTalking) return weakestTalker;
        return nullptr;
    }

    void forget(QTcpSocket *socket) {
        if (m_connections.remove(socket)) socket->deleteLater();
        deleteWhenIdle();
    }

    void deleteWhenIdle() {
        if (m_closing && m_connections.isEmpty() && !m_deleting) {
            m_deleting = true;
            deleteLater();
        }
    }

    void read(QTcpSocket *socket) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end()) return;
        if (it->dispatched) {
            socket->readAll();  // one request per connection; the rest is ignored
            return;
        }
        it->buffer += socket->read(kMaxHeaderBytes + kMaxBodyBytes + 4 - it->buffer.size() + 1);
        if (it->buffer.isEmpty()) return;
        const bool wasSilent = it->progress == Progress::Silent;
        it->progress = it->buffer.contains('\n') ? Progress::Line : Progress::PartLine;
        RequestParse parsed = parseRequest(it->buffer, kMaxHeaderBytes, kMaxBodyBytes);
        if (parsed.state == RequestParse::State::Incomplete) {
            if (wasSilent) makeRoom();  // it now takes a place among the requests begun
            return;
        }
        if (parsed.state == RequestParse::State::Refused) {
            refuse(socket, parsed.status);
            return;
        }
        IncomingRequest request;
        request.socket = socket;
        request.method = std::move(parsed.method);
        request.path = std::move(parsed.path);
        request.body = std::move(parsed.body);
        it->dispatched = true;
        it->buffer.clear();
        if (onRequest && !m_closing) onRequest(request);
    }

    void refuse(QTcpSocket *socket, int status) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end()) return;
        it->dispatched = true;
        it->buffer.clear();
        respond(socket, status);
    }

    QTcpServer m_listener;
    QHash<QTcpSocket *, Connection> m_connections;
    quint64 m_accepted = 0;
    bool m_choosing = false;
    bool m_closing = false;
    bool m_deleting = false;
};

}  // namespace browser_login_detail

using browser_login_detail::IncomingRequest;
using browser_login_detail::LoopbackHttpServer;

namespace {

constexpr int kMaxJsonDepth = 64;

QString makeState() {
    // Each digit drawn on its own, uniform over 0-15.
    static constexpr char kDigits[] = "0123456789abcdef";
    QString state;
    state.reserve(32);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 32; ++i)
        state += QLatin1Char(kDigits[random->bounded(16)]);
    return state;
}

// Compares without an early exit, so the time taken says nothing about how
// much of a guess was right.
bool sameSecret(const std::string &given, const QByteArray &expected) {
    if (given.size() != size_t(expected.size())) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[qsizetype(i)]);
    return difference == 0;
}

std::optional<Json> parseBody(const QByteArray &body) {
    if (body.isEmpty()) return std::nullopt;
    try {
        return jsonfields::parseCapped(body, kMaxJsonDepth);
    } catch (const jsonfields::Unreadable &) {
        return std::nullopt;
    }
}

QString originOf(const QUrl &page) {
    QString origin = page.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         .toString(QUrl::FullyEncoded);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

QCoro::Task<bool> openInBrowser(QString address, std::chrono::milliseconds wait, bool exitMustBeZero) {
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("/usr/bin/open");
#else
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
    if (program.isEmpty()) co_return false;

    // Owned here until it has ended; one still running after `wait` deletes
    // itself when it ends (a running QProcess must never be destroyed).
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments({address});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto left = [deadline] {
        return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    // Not through stateChanged: its private-signal argument reaches the
    // awaiting slot as a null reference. Starting takes a few milliseconds.
    while (process->state() == QProcess::Starting && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (process->state() == QProcess::NotRunning) {
        const bool started = process->error() != QProcess::FailedToStart;
        const bool succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        process->deleteLater();
        co_return started && (succeeded || !exitMustBeZero);
    }
    const auto ended = co_await nextEmission(process, &QProcess::finished, left());
    if (!ended || process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool succeeded = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return succeeded || !exitMustBeZero;
}

struct SystemOpener {
    std::chrono::milliseconds wait;
    bool exitMustBeZero;
    QCoro::Task<bool> operator()(QString address) const {
        return openInBrowser(std::move(address), wait, exitMustBeZero);
    }
};

}  // namespace

BrowserOpener systemBrowserOpener(std::chrono::milliseconds wait, bool exitMustBeZero) {
    return SystemOpener{wait, exitMustBeZero};
}

// ------------------------------------------------------------------ session

BrowserLoginSession::BrowserLoginSession(LoopbackHttpServer *server, QString state, QString origin,
                                         std::chrono::milliseconds timeLimit)
    : m_server(server), m_state(std::move(state)), m_origin(std::move(origin)), m_port(server->port()) {
    server->allowOrigin = m_origin.toUtf8();
    QPointer<BrowserLoginSession> self(this);
    server->onRequest = [self](const IncomingRequest &request) {
        if (self) self->handle(request);
    };
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(timeLimit);
    connect(&m_expiry, &QTimer::timeout, this, &BrowserLoginSession::expire);
    m_expiry.start();
}

BrowserLoginSession::~BrowserLoginSession() {
    m_expiry.stop();
    if (!m_outcome->done)
        m_outcome->finish(std::nullopt,
                          std::make_exception_ptr(BrowserLoginException(BrowserLoginException::cancelled())));
    closeServer();
}

std::shared_ptr<BrowserLoginSession> BrowserLoginSession::bind(BrowserLoginOptions options) {
    const QUrl page = options.loginPage.isEmpty() ? QUrl(QString::fromLatin1(buildconfig::kWebLogin))
                                                  : options.loginPage;
    auto *server = new LoopbackHttpServer;
    if (!server->listen()) {
        delete server;
        throw BrowserLoginException(BrowserLoginException::portUnavailable());
    }
    return std::shared_ptr<BrowserLoginSession>(
        new BrowserLoginSession(server, makeState(), originOf(page), options.timeLimit));
}

QCoro::Task<std::shared_ptr<BrowserLoginSession>> BrowserLoginSession::start(BrowserLoginOptions options) {
    std::shared_ptr<BrowserLoginSession> session = bind(options);
    const QString address = session->signInAddress();
    const BrowserOpener opener = options.opener ? options.opener : systemBrowserOpener();
    bool opened = false;
    try {
        opened = co_await opener(address);
    } catch (const std::exception &) {
        opened = false;
    }
    if (!opened) {
        session->stop();
        throw BrowserLoginException(BrowserLoginException::browserUnavailable());
    }
    co_return session;
}

QString BrowserLoginSession::signInAddress() const {
    // The query stands after the fragment's route: the web page reads it there.
    return m_origin + QStringLiteral("/#/login?desktop=1&port=") + QString::number(m_port) + QStringLiteral("&state=") +
           m_state;
}

bool BrowserLoginSession::isListening() const { return m_server && m_server->isListening(); }

QCoro::Task<Json> BrowserLoginSession::result() {
    // Held here: the outcome outlives the session.
    std::shared_ptr<browser_login_detail::Outcome> outcome = m_outcome;
    if (!outcome->done) {
        // The outcome is held here, so it cannot go away while awaited.
        const auto finished = co_await nextEmission(outcome.get(), &browser_login_detail::Outcome::finished);
        if (!finished) throw BrowserLoginException(BrowserLoginException::cancelled());
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    Json answer = *outcome->value;
    co_return answer;
}

void BrowserLoginSession::stop() {
    m_expiry.stop();
    if (!m_outcome->done)
        m_outcome->finish(std::nullopt,
                          std::make_exception_ptr(BrowserLoginException(BrowserLoginException::cancelled())));
    closeServer();
}

void BrowserLoginSession::closeServer() {
    // The server's handler holds only a guarded pointer to this session, and
    // a closing server hands on no further request.
    if (m_server) m_server->shutdown();
    m_server.clear();
}

void BrowserLoginSession::expire() {
    if (!m_outcome->done)
        m_outcome->finish(std::nullopt,
                          std::make_exception_ptr(BrowserLoginException(BrowserLoginException::timedOut())));
    stop();
}

void BrowserLoginSession::handle(const IncomingRequest &request) {
    LoopbackHttpServer *server = m_server;
    if (!server) return;
    const bool pending = !m_outcome->done;
    const std::optional<Json> body = parseBody(request.body);
    if (!body) {
        if (pending)
            server->respond(request.socket, 400);
        else
            server->drop(request.socket);
        return;
    }
    auto field = [&](const char *key) -> const Json * {
        if (!body->is_object()) return nullptr;
        auto it = body->find(key);
        return it == body->end() ? nullptr : &*it;
    };
    const Json *state = field("state");
    const Json *token = field("token");
    const Json *expiresAt = field("expiresAt");
    const Json *user = field("user");
    const bool accepted = pending && request.method == "POST" && request.path == "/callback" && body->is_object() &&
                          state && state->is_string() && sameSecret(state->get<std::string>(), m_state.toLatin1()) &&
                          token && token->is_string() && expiresAt && jsonfields::int64Of(*expiresAt).has_value() &&
                          user && user->is_object();
    if (!accepted) {
        server->respond(request.socket, 403);
        return;
    }
    // No wait between the pending check and the completion: the first
    // matching callback wins.
    m_expiry.stop();
    m_outcome->finish(*body, {});
    server->respond(request.socket, 200);
    closeServer();
}
