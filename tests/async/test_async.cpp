// The shared coroutine runners: a detached failure reaches the handler, a
// task scope stops its owner's code after a wait once the owner is gone, and
// the busy runner drops an action started while another runs.
#include "app/async/busy_runner.h"
#include "app/async/task_runner.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// A wait the test controls: open() lets the waiting coroutines go on.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() {
        QTimer::singleShot(0, this, [this] { emit opened(); });
    }
signals:
    void opened();
};

QCoro::Task<int> waitFor(Gate *gate, int value) {
    co_await qCoro(gate, &Gate::opened);
    co_return value;
}

QCoro::Task<> failAfter(Gate *gate) {
    co_await qCoro(gate, &Gate::opened);
    throw std::runtime_error("boom");
}

QCoro::Task<> fail() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("boom");
}

// An owner whose continuation writes its own members after the wait.
class Owner : public QObject {
public:
    explicit Owner(Gate *gate, std::shared_ptr<int> resumed) : m_gate(gate), m_resumed(std::move(resumed)) {}
    ~Owner() override { m_tasks.end(); }

    // A failure after the wait: the catch writes the owner's members.
    QCoro::Task<> loadFailing() {
        try {
            co_await m_tasks.wait(failAfter(m_gate));
        } catch (const ScopeEnded &) {
            throw;
        } catch (...) {
            m_value = -1;  // never reached once the owner is gone
            ++*m_resumed;
        }
    }
    QCoro::Task<> load() {
        const int value = co_await m_tasks.wait(waitFor(m_gate, 7));
        m_value = value;  // never reached once the owner is gone
        ++*m_resumed;
    }
    int value() const { return m_value; }
    TaskScope &tasks() { return m_tasks; }

private:
    Gate *m_gate;
    std::shared_ptr<int> m_resumed;
    int m_value = 0;
    TaskScope m_tasks;
};

}  // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { testing::failTestsOnDetachedFailures(); }

    void detachedFailureReachesTheHandler() {
        QString what, error;
        setDetachedFailureHandler([&](const QString &w, const QString &e) {
            what = w;
            error = e;
        });
        runDetached(fail(), "Could not test: ");
        QTRY_COMPARE(error, QStringLiteral("boom"));
        QCOMPARE(what, QStringLiteral("Could not test: "));
    }

    void ownerDestroyedWhileWaiting_data() {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<bool>("failing");
        QTest::newRow("owner alive") << false << false;
        QTest::newRow("owner destroyed") << true << false;
        QTest::newRow("owner alive, the work fails") << false << true;
        QTest::newRow("owner destroyed, the work fails") << true << true;
    }
    void ownerDestroyedWhileWaiting() {
        QFETCH(bool, destroy);
        QFETCH(bool, failing);
        int failures = 0;
        setDetachedFailureHandler([&](const QString &, const QString &) { ++failures; });
        Gate gate;
        auto resumed = std::make_shared<int>(0);
        auto *owner = new Owner(&gate, resumed);
        QPointer<Owner> alive(owner);
        owner->tasks().start(failing ? owner->loadFailing() : owner->load(), "Could not load: ");
        if (destroy) delete owner;  // ASan would flag any write into it after this
        gate.open();
        QTest::qWait(20);
        QCOMPARE(*resumed, destroy ? 0 : 1);
        QCOMPARE(failures, 0);  // an ended scope is not a failure
        if (!destroy) {
            QCOMPARE(alive->value(), failing ? -1 : 7);
            delete owner;
        }
    }

    void busyRunnerDropsASecondAction() {
        BusyRunner runner;
        Gate gate;
        int started = 0;
        QList<bool> busy;
        connect(&runner, &BusyRunner::busyChanged, this, [&](bool b) { busy << b; });
        auto action = [&]() -> QCoro::Task<> {
            ++started;
            return [](Gate *g) -> QCoro::Task<> { co_await waitFor(g, 0); }(&gate);
        };
        QVERIFY(runner.run(action));
        QVERIFY(runner.isBusy());
        QVERIFY(!runner.run(action));
        QCOMPARE(started, 1);
        gate.open();
        QTRY_VERIFY(!runner.isBusy());
        QCOMPARE(busy, (QList<bool>{true, false}));
        QVERIFY(runner.run(action));
        QCOMPARE(started, 2);
        gate.open();
        QTRY_VERIFY(!runner.isBusy());
    }

    void busyRunnerFailureBecomesOneMessage() {
        BusyRunner runner;
        QString message;
        runner.setFailureHandler([&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                message = QString::fromUtf8(e.what());
            }
        });
        QVERIFY(runner.run([] { return fail(); }));
        QTRY_COMPARE(message, QStringLiteral("boom"));
        QVERIFY(!runner.isBusy());
    }

    void busyRunnerGoneWhileRunning() {
        int failures = 0;
        setDetachedFailureHandler([&](const QString &, const QString &) { ++failures; });
        Gate gate;
        auto *runner = new BusyRunner;
        QVERIFY(runner->run(
            [&gate]() -> QCoro::Task<> { return [](Gate *g) -> QCoro::Task<> { co_await waitFor(g, 0); }(&gate); }));
        delete runner;
        gate.open();
        QTest::qWait(20);
        QCOMPARE(failures, 0);
    }
};

REGISTER_TEST(TestAsync)
TEST_MAIN(QCoreApplication)
#include "test_async.moc"
