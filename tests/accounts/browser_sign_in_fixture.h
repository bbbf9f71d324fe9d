/*
 * Plays the web page's part in a browser sign-in and starts the session it answers. startSession()
 * runs a BrowserLoginSession whose opener appends the address to a list shared with the
 * RecordingOpener. stateOf() and portOf() read that address back, so that a test can send
 * callback() wrapped by post() to the right port with the right state, and portCloses() tells when
 * the listener has gone.
 */
#pragma once

// Shared by the browser sign-in tests: requests as the web page sends them,
// an opener that records the address instead of starting a browser, and
// checks of the callback port.
#include "support/async_test.h"

#include "app/services/browser_sign_in.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>

namespace accountstest {

// Content-Length counts bytes, not characters, so a UTF-8 body keeps its true length; a body of {}
// gives 2.
inline QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &method = "POST") {
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return request;
}

inline nlohmann::ordered_json callback(const QString &state) {
    return nlohmann::ordered_json{{"state", state.toStdString()},
                                  {"token", "tok-browser"},
                                  {"expiresAt", 1'900'000'000'000},
                                  {"user", {{"id", "u-7"}, {"username", "web"}}}};
}

inline QByteArray bytesOf(const nlohmann::ordered_json &json) { return QByteArray::fromStdString(json.dump()); }

// An opener that remembers the address instead of starting a browser.
struct RecordingOpener {
    // Shared with the openers made from it, so addresses still arrive after this struct is gone.
    std::shared_ptr<QStringList> addresses = std::make_shared<QStringList>();
    // Copied by opener(); a later change does not reach an opener already made.
    bool succeed = true;
    BrowserOpener opener() const { return Call{addresses, succeed}; }
    struct Call {
        std::shared_ptr<QStringList> addresses;
        bool succeed;
        QCoro::Task<bool> operator()(QString address) const { return run(addresses, succeed, address); }
        // Static with by-value parameters: the coroutine frame owns its copies, so the task may
        // outlive the Call.
        static QCoro::Task<bool> run(std::shared_ptr<QStringList> addresses, bool succeed, QString address) {
            addresses->append(address);
            co_return succeed;
        }
    };
};

inline BrowserLoginOptions options(const RecordingOpener &opener,
                                   std::chrono::milliseconds limit = std::chrono::seconds(300)) {
    BrowserLoginOptions o;
    o.loginPage = QUrl(QStringLiteral("https://login.example.test/some/path?x=1"));
    o.timeLimit = limit;
    o.opener = opener.opener();
    return o;
}

// Without a question mark indexOf() gives -1 and the whole text is parsed as the query. A missing
// name gives an empty string, which portOf() turns into 0.
inline QString queryValue(const QString &address, const QString &name) {
    return QUrlQuery(address.mid(address.indexOf(QLatin1Char('?')) + 1)).queryItemValue(name);
}
inline QString stateOf(const QString &address) { return queryValue(address, QStringLiteral("state")); }
inline quint16 portOf(const QString &address) { return queryValue(address, QStringLiteral("port")).toUShort(); }

// Null when the start fails or takes over 5 s, so check before use.
inline std::shared_ptr<BrowserLoginSession> startSession(const RecordingOpener &opener,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(300)) {
    auto started = testing::start(BrowserLoginSession::start(options(opener, limit)));
    if (!QTest::qWaitFor([&] { return started->done; }, 5000) || started->error) return nullptr;
    return *started->value;
}

// Nothing listens on `port` any more (within a few seconds).
inline bool portCloses(quint16 port) {
    return QTest::qWaitFor(
        [port] {
            // A fresh socket per try, as one failed connect proves the port closed.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return !probe.waitForConnected(200);
        },
        5000);
}

}  // namespace accountstest
