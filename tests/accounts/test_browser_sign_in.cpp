/*
 * Drives a browser sign-in session over real loopback sockets, with a recording opener in place of
 * the browser. A test starts a session, reads the port and state from the recorded address, posts
 * a callback as raw HTTP and checks both the answer and the session. A bad request must leave the
 * session pending, while a matching callback, a timeout or a stop ends it and closes the port.
 * Tests that need the port after that end read it beforehand.
 */
#include "accounts/accounts_test.h"
#include "accounts/browser_sign_in_fixture.h"

#include "app/services/browser_sign_in.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;
using namespace accountstest;
using Json = nlohmann::ordered_json;

namespace {

// One raw HTTP exchange with the callback port, so the answer is checked as
// it is on the wire.
struct RawExchange {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray answer;
    // Set by a disconnect or by any socket error, so it means the exchange is over, not that it
    // went well.
    bool closed = false;
    bool refused = false;

    // Returns before anything is connected; the socket buffers the bytes and sends them once it
    // is, and the caller has to run the event loop until closed is set. The handlers hold this, so
    // an exchange must stay where it was built.
    RawExchange(quint16 port, const QByteArray &bytes) {
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { answer += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [this] {
            // Takes what is still buffered when the connection ends, so the tail of the answer is
            // not lost.
            answer += socket->readAll();
            closed = true;
        });
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
                         [this](QAbstractSocket::SocketError e) {
                             // A normal close by the server also arrives as an error,
                             // RemoteHostClosedError, so only a refused connection sets this flag.
                             if (e == QAbstractSocket::ConnectionRefusedError) refused = true;
                             closed = true;
                         });
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write(bytes);
    }
    // Takes the second word of the first line: "HTTP/1.1 403 Forbidden" gives 403. An empty answer
    // splits into one empty piece and gives 0.
    int status() const {
        const QList<QByteArray> line = answer.left(answer.indexOf("\r\n")).split(' ');
        return line.size() >= 2 ? line[1].toInt() : 0;
    }
    // Leaves out the status line. Splitting at the line feed keeps a carriage return on the lines,
    // so callers trim them before comparing.
    QList<QByteArray> headerLines() const {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return answer.left(end).split('\n').mid(1);
    }
    QByteArray body() const { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }
};

// Local clients that connect and send nothing: a few held open, and a flood
// that reconnects as soon as one of its connections is dropped.
class IdleClients : public QObject {
public:
    // The held connections are begun here, but the flood waits for startFlood, so a test can first
    // let the held ones settle.
    IdleClients(quint16 port, int held, int flood) : m_port(port), m_flood(flood) {
        for (int i = 0; i < held; ++i)
            m_held.push_back(connectOne());
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Each tick fills the flood up to its full number again, which replaces the
            // connections dropped since the last one.
            while (m_flooding < m_flood) {
                // Ownership passes from the pointer to this object as parent, so a socket still
                // open at the end is deleted with it.
                QTcpSocket *socket = connectOne().release();
                socket->setParent(this);
                ++m_flooding;
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    --m_flooding;
                    ++m_dropped;
                    // The socket is still emitting its signal here, so it must not be deleted at
                    // once.
                    socket->deleteLater();
                });
            }
        });
    }
    void startFlood() { m_timer.start(); }
    // Tells only the client's side. The system completes a connection before the server accepts
    // it, so this can be true a little earlier than the server knows.
    bool heldConnected() const {
        return std::all_of(m_held.begin(), m_held.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
    }
    int dropped() const { return m_dropped; }

private:
    // Only begins the connection; it is made later, in the event loop.
    std::unique_ptr<QTcpSocket> connectOne() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        return socket;
    }

    quint16 m_port;
    int m_flood;
    // Flood connections now open or being opened; it goes up on creation and down on a disconnect.
    int m_flooding = 0;
    // Only flood connections count here, not the held ones.
    int m_dropped = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_held;
    QTimer m_timer;
};

}  // namespace

class BrowserSignInTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheSignInPageWithPortAndState() {
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        QCOMPARE(opener.addresses->size(), 1);
        const QString address = opener.addresses->first();
        // Anchored, so anything extra in the address fails. The first group is the port and the
        // second a state of exactly 32 lower-case hex digits.
        const QRegularExpression shape(QRegularExpression::anchoredPattern(
            QStringLiteral("https://login\\.example\\.test/#/login\\?desktop=1&port=(\\d+)&state=([0-9a-f]{32})")));
        const auto match = shape.match(address);
        QVERIFY2(match.hasMatch(), qPrintable(address));
        QCOMPARE(match.captured(1).toUShort(), session->port());
        QVERIFY(session->isListening());
        QVERIFY(session->isPending());
        // A fresh state for every session.
        auto second = startSession(opener);
        QVERIFY(second);
        // The opener recorded both sessions' addresses in order, the second at index 1. The first
        // session is still listening, so the ports have to differ too.
        QVERIFY(stateOf(opener.addresses->at(1)) != stateOf(address));
        QVERIFY(second->port() != session->port());
    }

    void refusesEverythingButTheMatchingCallback_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Well formed but not this session's state, so only the comparison can refuse it.
        const Json wrongState = callback(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QTest::newRow("wrong state") << post("/callback", bytesOf(wrongState)) << 403;
        // A body that cannot be read as JSON gets 400; one that parses but is not the awaited
        // callback gets 403.
        QTest::newRow("GET without body") << post("/callback", {}, "GET") << 400;
        QTest::newRow("preflight") << post("/callback", {}, "OPTIONS") << 400;
        QTest::newRow("not JSON") << post("/callback", "{token") << 400;
        QTest::newRow("bad UTF-8") << post("/callback", "{\"state\":\"\xff\"}") << 400;
        QTest::newRow("JSON array") << post("/callback", "[1,2]") << 403;
        // The body comes without a Content-Length, and the server answers 400 instead of decoding
        // the chunks.
        QTest::newRow("chunked body") << QByteArray(
                                             "POST /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                      << 400;
        // One byte more than 64 * 1024 = 65536. No body is sent, so the refusal has to come from
        // the declared length alone.
        QTest::newRow("body over 64 KiB")
            << QByteArray("POST /callback HTTP/1.1\r\nContent-Length: 65537\r\n\r\n") << 413;
    }
    void refusesEverythingButTheMatchingCallback() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        RawExchange exchange(session->port(), request);
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 5000);
        QCOMPARE(exchange.status(), status);
        // A refused request must not use up the session: the real callback may still come.
        QVERIFY(session->isPending());
        QVERIFY(session->isListening());
    }

    void refusesARightStateWithAWrongShape_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("change");
        QTest::newRow("expiry as text") << QByteArray("POST") << QByteArray("/callback") << "expiresAt";
        QTest::newRow("user as text") << QByteArray("POST") << QByteArray("/callback") << "user";
        QTest::newRow("token as number") << QByteArray("POST") << QByteArray("/callback") << "token";
        // With no change named the body stays valid, so the path, or the method in the next row,
        // is the only reason to refuse.
        QTest::newRow("other path") << QByteArray("POST") << QByteArray("/other") << "";
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/callback") << "";
    }
    void refusesARightStateWithAWrongShape() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QString, change);
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        // Starts from a body with the right state and spoils one field at most, so a 403 cannot be
        // due to the state.
        Json body = callback(stateOf(opener.addresses->first()));
        // The digits are plausible, but as a string; the type has to match, and no conversion is
        // made.
        if (change == QLatin1String("expiresAt")) body["expiresAt"] = "1900000000000";
        if (change == QLatin1String("user")) body["user"] = "u-7";
        if (change == QLatin1String("token")) body["token"] = 5;
        RawExchange exchange(session->port(), post(path, bytesOf(body), method));
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 5000);
        QCOMPARE(exchange.status(), 403);
        QVERIFY(session->isPending());
    }

    void acceptsTheMatchingCallbackAndStopsListening() {
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        const quint16 port = session->port();
        // The result is awaited before the callback is sent, so this covers a waiting caller; the
        // second call below covers a late one.
        auto result = testing::start(session->result());
        const Json body = callback(stateOf(opener.addresses->first()));
        RawExchange exchange(port, post("/callback", bytesOf(body)));
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 5000);
        QCOMPARE(exchange.status(), 200);
        // The single CORS header, with the page's origin, and no body.
        QByteArrayList cors;
        // Header names ignore case, so they are compared in lower case. All headers of this family
        // are collected, and a second one would make the lists differ.
        for (const QByteArray &line : exchange.headerLines())
            if (line.toLower().startsWith("access-control-")) cors << line.trimmed();
        QCOMPARE(cors, QByteArrayList{"Access-Control-Allow-Origin: https://login.example.test"});
        QVERIFY(exchange.body().isEmpty());

        AWAIT(result);
        QVERIFY(!result->error);
        QVERIFY(*result->value == body);
        QVERIFY(!session->isListening());
        QVERIFY(portCloses(port));
        // A late caller still gets the answer.
        auto again = testing::start(session->result());
        AWAIT(again);
        QVERIFY(*again->value == body);
    }

    void idleLocalClientsCannotKeepTheCallbackOut() {
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        auto result = testing::start(session->result());
        // Eight connections are held and sixteen more keep coming back, so the callback has to
        // compete for a place.
        IdleClients clients(session->port(), 8, 16);
        QTRY_VERIFY_WITH_TIMEOUT(clients.heldConnected(), 5000);
        QTest::qWait(50);  // the server has taken all eight: its table is full
        clients.startFlood();
        // More than 20 drops out of 16 places means that replacements were dropped too, so the
        // flood is really reconnecting.
        QTRY_VERIFY_WITH_TIMEOUT(clients.dropped() > 20, 5000);

        QElapsedTimer clock;
        clock.start();
        RawExchange exchange(session->port(), post("/callback", bytesOf(callback(stateOf(opener.addresses->first())))));
        // As a browser does: the request follows the connection at once, before
        // the server has even taken the connection.
        QVERIFY(exchange.socket->waitForConnected(1000));
        QVERIFY(exchange.socket->waitForBytesWritten(1000));
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 1000);
        QCOMPARE(exchange.status(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(result->done, 1000);
        // The waits above allow up to a second each; this holds all of them together to one
        // second.
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!result->error);
    }

    void aConnectionWithoutARequestLineIsDroppedSoon_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        // Some bytes without a complete line must not buy the connection more time than silence
        // does.
        QTest::newRow("half a request line") << QByteArray("POST /callb");
    }
    void aConnectionWithoutARequestLineIsDroppedSoon() {
        QFETCH(QByteArray, sent);
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        QElapsedTimer clock;
        clock.start();
        RawExchange exchange(session->port(), sent);
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 5000);
        // The wait itself allows 5 seconds; the drop has to come clearly sooner.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(session->isPending());
    }

    void dropsTheSessionRightAfterAnsweringWithoutLosingTheAnswer() {
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        auto result = testing::start(session->result());
        RawExchange exchange(session->port(), post("/callback", bytesOf(callback(stateOf(opener.addresses->first())))));
        // Waits for the result and not for the answer, so the session may go while the answer is
        // still on its way to the client.
        QTRY_VERIFY_WITH_TIMEOUT(result->done, 5000);
        session.reset();  // as the dialog does once it has the answer
        QTRY_VERIFY_WITH_TIMEOUT(exchange.closed, 5000);
        QCOMPARE(exchange.status(), 200);
    }

    void timesOutAndClosesThePort() {
        RecordingOpener opener;
        auto session = startSession(opener, 150ms);
        QVERIFY(session);
        // Read while the session is listening, for the check after the timeout.
        const quint16 port = session->port();
        auto result = testing::start(session->result());
        AWAIT(result);
        auto failure = testing::failureAs<BrowserLoginException>(result->error);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("登录超时，请重试。"));
        QVERIFY(portCloses(port));
    }

    void stopCancelsAWaitingResult() {
        RecordingOpener opener;
        auto session = startSession(opener);
        QVERIFY(session);
        const quint16 port = session->port();
        auto result = testing::start(session->result());
        // The result is already being awaited, and stop must end that wait with a failure rather
        // than leave it hanging.
        session->stop();
        AWAIT(result);
        QCOMPARE(testing::failureAs<BrowserLoginException>(result->error)->message(), QStringLiteral("登录已取消。"));
        QVERIFY(portCloses(port));
    }

    void aBrowserThatCannotStartClosesThePort() {
        RecordingOpener opener;
        opener.succeed = false;
        // Started directly because the test needs the failure itself; there is no session to use
        // afterwards.
        auto started = testing::start(BrowserLoginSession::start(options(opener)));
        AWAIT(started);
        QCOMPARE(testing::failureAs<BrowserLoginException>(started->error)->message(),
                 QStringLiteral("无法打开浏览器，请重试。"));
        // The address was handed to the opener before it failed, and it is the one place to learn
        // the port from.
        QCOMPARE(opener.addresses->size(), 1);
        const QString address = opener.addresses->first();
        const quint16 port = portOf(address);
        QVERIFY(port != 0);
        QVERIFY(portCloses(port));
    }

    void listensOnTheIpv4LoopbackOnly() {
        // Bound without an opener, as only the listening port matters here.
        auto session = BrowserLoginSession::bind();
        QTcpSocket other;
        // Any address of this machine other than 127.0.0.1 must not reach it.
        other.connectToHost(QHostAddress::LocalHostIPv6, session->port());
        QVERIFY(!other.waitForConnected(500));
        QTcpSocket loopback;
        loopback.connectToHost(QHostAddress::LocalHost, session->port());
        QVERIFY(loopback.waitForConnected(2000));
    }
};

REGISTER_TEST(BrowserSignInTest)
#include "test_browser_sign_in.moc"
