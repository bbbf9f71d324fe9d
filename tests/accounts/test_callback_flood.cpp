#include "accounts/accounts_test.h"
#include "accounts/browser_sign_in_fixture.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace accountstest;

namespace {

// What one flooding client does with each connection before it connects
// again: nothing, half a request line, or a whole request with a wrong state
// whose answer it never reads.
enum class FloodKind { Idle, HalfLine, UnreadAnswer };

// Local clients that reconnect to the callback port as fast as they are
// dropped, each on a thread of its own with blocking sockets, so they race
// the server as another program would. Each makes at most `budget`
// connections (every one the server closes first waits out its TIME_WAIT on
// this machine's ports, shared with everything else) and stops when told to,
// or after `lifetime` at the latest.
class CallbackFlood {
public:
    CallbackFlood(quint16 port, const QList<FloodKind> &kinds, QByteArray wrongRequest, int budget,
                  std::chrono::milliseconds lifetime = 10s)
        : m_port(port), m_wrongRequest(std::move(wrongRequest)), m_budget(budget),
          m_deadline(std::chrono::steady_clock::now() + lifetime) {
        for (FloodKind kind : kinds)
            m_threads.emplace_back([this, kind] { run(kind); });
    }
    ~CallbackFlood() { stop(); }
    CallbackFlood(const CallbackFlood &) = delete;
    CallbackFlood &operator=(const CallbackFlood &) = delete;

    void stop() {
        m_stop = true;
        for (std::thread &thread : m_threads)
            if (thread.joinable()) thread.join();
    }
    int connections() const { return m_connections; }

private:
    bool running() const { return !m_stop && std::chrono::steady_clock::now() < m_deadline; }

    void run(FloodKind kind) {
        std::deque<std::unique_ptr<QTcpSocket>> unread;  // answered connections, left unread
        for (int made = 0; made < m_budget && running();) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, m_port);
            if (!socket->waitForConnected(200)) {
                std::this_thread::sleep_for(2ms);  // the port is closed: the session has ended
                continue;
            }
            ++made;
            ++m_connections;
            switch (kind) {
            case FloodKind::Idle: break;
            case FloodKind::HalfLine: socket->write("POST /callb"); break;
            case FloodKind::UnreadAnswer: socket->write(m_wrongRequest); break;
            }
            socket->flush();
            if (kind == FloodKind::UnreadAnswer) {
                // Straight on to the next request; the answers stay unread.
                unread.push_back(std::move(socket));
                if (unread.size() > 4) unread.pop_front();
                continue;
            }
            // Held until the server lets it go.
            while (running() && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForDisconnected(50);
        }
    }

    quint16 m_port;
    QByteArray m_wrongRequest;
    int m_budget;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::vector<std::thread> m_threads;
};

// Posts `request` as a browser does (the request right after the connection)
// from a thread of its own; the status of the answer, or 0 for none.
int postAsBrowser(quint16 port, QByteArray request, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs)) return 0;
    socket.write(request);
    socket.flush();
    QByteArray answer;
    while (!answer.contains("\r\n") && clock.elapsed() < timeoutMs) {
        socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
    }
    const QList<QByteArray> line = answer.left(answer.indexOf("\r\n")).split(' ');
    return line.size() >= 2 ? line[1].toInt() : 0;
}

}  // namespace

// Reconnecting local clients against the callback server: whatever they
// send (or do not send), the real callback gets through in every trial.
class CallbackFloodTest : public QObject {
    Q_OBJECT

private slots:
    void theCallbackGetsThroughAReconnectingFlood_data() {
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("halfLines");
        QTest::addColumn<int>("unreadAnswers");
        QTest::newRow("16 idle") << 16 << 0 << 0;
        QTest::newRow("16 half request lines") << 0 << 16 << 0;
        QTest::newRow("16 unread answers") << 0 << 0 << 16;
        QTest::newRow("24 mixed") << 8 << 8 << 8;
        QTest::newRow("4 unread answers") << 0 << 0 << 4;
    }
    void theCallbackGetsThroughAReconnectingFlood() {
        QFETCH(int, idle);
        QFETCH(int, halfLines);
        QFETCH(int, unreadAnswers);
        const QList<FloodKind> kinds = QList<FloodKind>(idle, FloodKind::Idle) +
                                       QList<FloodKind>(halfLines, FloodKind::HalfLine) +
                                       QList<FloodKind>(unreadAnswers, FloodKind::UnreadAnswer);
        constexpr int kTrials = 5;
        int delivered = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            RecordingOpener opener;
            auto session = startSession(opener);
            QVERIFY(session);
            auto result = testing::start(session->result());
            const QString state = stateOf(opener.addresses->last());
            const quint16 port = session->port();
            const QByteArray wrong = post("/callback", bytesOf(callback(QString(32, QLatin1Char('0')))));
            CallbackFlood flood(port, kinds, wrong, 24);
            // The flood is at full strength (far more connections than the
            // server keeps at a time), with most of it still to come.
            QTRY_VERIFY_WITH_TIMEOUT(flood.connections() >= 3 * kinds.size(), 5000);

            const QByteArray request = post("/callback", bytesOf(callback(state)));
            std::future<int> status = std::async(std::launch::async, postAsBrowser, port, request, 3000);
            QTRY_VERIFY_WITH_TIMEOUT(status.wait_for(0s) == std::future_status::ready, 5000);
            const int answered = status.get();
            (void)QTest::qWaitFor([&] { return result->done; }, 1000);  // counted below
            flood.stop();
            if (answered == 200 && result->done && !result->error) ++delivered;
        }
        QCOMPARE(delivered, kTrials);
    }
};

REGISTER_TEST(CallbackFloodTest)
#include "test_callback_flood.moc"
