#pragma once

// Signing in through the service's web sign-in page in the user's browser.
//
// A session listens on 127.0.0.1 (a port the system picks), sends the browser
// to the sign-in page with that port and a random state, and waits until the
// page posts the session answer back to "/callback". Exactly one callback
// with the right state ends it; so do the time limit and stop(). A session
// serves one attempt: a new attempt starts a new session.
//
// Neither the state nor a posted body is ever written to a log.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The failure of a browser sign-in; its message is shown to the user as it is.
class BrowserLoginException : public std::exception {
public:
    explicit BrowserLoginException(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

    static QString portUnavailable();     // "无法开启本机登录端口，请重试。"
    static QString browserUnavailable();  // "无法打开浏览器，请重试。"
    static QString timedOut();            // "登录超时，请重试。"
    static QString cancelled();           // "登录已取消。"

private:
    QString m_message;
    std::string m_what;
};

// Opens `address` in the user's browser; completes with false when no browser
// could be started. Whatever the opener does afterwards is not examined.
using BrowserOpener = std::function<QCoro::Task<bool>(QString address)>;

// The system's opener: "open" on macOS, "xdg-open" elsewhere, run with the
// address as its only argument (never through a shell). It waits for the
// command to end, at most `wait`; a command still running then is left to
// finish on its own. With `exitMustBeZero`, a command that ended with another
// status (xdg-open's 3: no browser or file manager here) also counts as not
// opened.
BrowserOpener systemBrowserOpener(std::chrono::milliseconds wait = std::chrono::seconds(10),
                                  bool exitMustBeZero = false);

struct BrowserLoginOptions {
    QUrl loginPage;                               // empty: the build's web sign-in page
    std::chrono::milliseconds timeLimit{300000};  // without a valid callback
    BrowserOpener opener;                         // null: systemBrowserOpener()
};

namespace browser_login_detail {
class LoopbackHttpServer;
struct IncomingRequest;

// What the bytes a connection has sent so far amount to: the callback
// server's HTTP/1.1 reading, apart from its sockets. One request with a
// Content-Length body (no chunks); header and body within their caps.
struct RequestParse {
    enum class State { Incomplete, Refused, Complete };
    State state = State::Incomplete;
    int status = 0;  // Refused: the status to answer with
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray body;
};
RequestParse parseRequest(const QByteArray &bytes, qsizetype maxHeaderBytes, qsizetype maxBodyBytes);

// The outcome of one session, shared with everyone waiting for it, so a
// waiter resumes even when the session is gone.
class Outcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<nlohmann::ordered_json> value;
    std::exception_ptr error;
    void finish(std::optional<nlohmann::ordered_json> answer, std::exception_ptr failure);

signals:
    void finished();
};
}  // namespace browser_login_detail

class BrowserLoginSession : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // Listens and opens the sign-in page; the result is pending afterwards.
    // Fails with "无法开启本机登录端口，请重试。" or "无法打开浏览器，请重试。"
    // (then nothing is left listening).
    [[nodiscard]] static QCoro::Task<std::shared_ptr<BrowserLoginSession>> start(BrowserLoginOptions options = {});
    // Listens without opening the browser.
    static std::shared_ptr<BrowserLoginSession> bind(BrowserLoginOptions options = {});

    ~BrowserLoginSession() override;

    // The posted callback body ("state", "token", "expiresAt", "user"), or a
    // BrowserLoginException ("登录超时，请重试。", "登录已取消。"). Any number
    // of callers may wait.
    [[nodiscard]] QCoro::Task<Json> result();
    bool isPending() const { return !m_outcome->done; }

    // Fails a pending result with "登录已取消。" and closes the port at once.
    void stop();

    quint16 port() const { return m_port; }
    bool isListening() const;
    // "<origin>/#/login?desktop=1&port=<port>&state=<state>"
    QString signInAddress() const;
    // The origin that every answer allows: scheme and host, no path.
    QString pageOrigin() const { return m_origin; }

private:
    BrowserLoginSession(browser_login_detail::LoopbackHttpServer *server, QString state, QString origin,
                        std::chrono::milliseconds timeLimit);

    void handle(const browser_login_detail::IncomingRequest &request);
    void expire();
    void closeServer();

    QPointer<browser_login_detail::LoopbackHttpServer> m_server;
    QString m_state;
    QString m_origin;
    quint16 m_port = 0;
    QTimer m_expiry;
    std::shared_ptr<browser_login_detail::Outcome> m_outcome = std::make_shared<browser_login_detail::Outcome>();
};
