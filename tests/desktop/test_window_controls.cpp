/*
 * Checks how WindowControls looks for its window and then acts on it. Each test builds the object
 * around a look-up callback that writes the time of the call into a shared log and returns either
 * a plain QWidget or null. A test that wants the window found sets foundAt before initialize(),
 * then reads the size and times of the log to see how often the look-up ran.
 */
#include "app/services/window_controls.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

// Counts the look-ups and when they happened; hands out the window from the
// `foundAt`th look-up on (0: never).
struct LookupLog {
    QList<qint64> at;
    int foundAt = 0;
    QWidget *window = nullptr;
    QElapsedTimer clock;
};

class WindowControlsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<LookupLog> m_log;
    std::unique_ptr<QWidget> m_window;

    std::unique_ptr<WindowControls> controls() {
        auto log = m_log;
        // The lambda holds its own shared_ptr to the log, so the log lives as long as a callback
        // that can still write to it.
        return std::make_unique<WindowControls>([log]() -> QWidget * {
            log->at << log->clock.elapsed();
            // The time is appended first, so look-ups count from 1: with foundAt 5, calls one to
            // four see sizes 1 to 4 and return null, and the fifth returns the window.
            const bool found = log->foundAt > 0 && log->at.size() >= log->foundAt;
            return found ? log->window : nullptr;
        });
    }

private slots:
    // QtTest runs this before each test, so foundAt is back at 0 and the log empty. The clock must
    // run before the first look-up asks for elapsed().
    void init() {
        m_log = std::make_shared<LookupLog>();
        m_log->clock.start();
        m_window = std::make_unique<QWidget>();
        m_log->window = m_window.get();
    }
    // Runs after a failed test too, so the variable cannot leak into the tests that need a real
    // binding.
    void cleanup() { qunsetenv(WindowControls::kTestRunVariable); }

    void aTestRunBindsNothingAndEveryOperationDoesNothing() {
        qputenv(WindowControls::kTestRunVariable, "true");
        // The window would be handed out at the first look-up, so the empty log below shows that
        // no look-up was even tried.
        m_log->foundAt = 1;
        auto windowControls = controls();
        windowControls->initialize();
        windowControls->configureTitleBar();
        windowControls->startDrag();
        windowControls->toggleMaximize();
        windowControls->bringToFront();
        QVERIFY(!windowControls->isBound());
        QVERIFY(m_log->at.isEmpty());
        QCOMPARE(m_window->windowState(), Qt::WindowNoState);
    }

    void aWindowNeverFoundIsLookedFor21Times250MsApart() {
        auto windowControls = controls();
        windowControls->initialize();
        QVERIFY(windowControls->isBound());
        // 21 look-ups have 20 gaps of 250 ms, about 5 s in all, so 8 s leaves room for a slow
        // machine. The 600 ms wait after it spans two more intervals, in which a 22nd look-up
        // would show.
        QTRY_COMPARE_WITH_TIMEOUT(m_log->at.size(), 21, 8000);
        QTest::qWait(600);
        QCOMPARE(m_log->at.size(), 21);
        for (qsizetype i = 1; i < m_log->at.size(); ++i)
            QVERIFY2(m_log->at[i] - m_log->at[i - 1] >= 240,
                     qPrintable(QString::number(m_log->at[i] - m_log->at[i - 1])));
        QCOMPARE(windowControls->titleBarAttempts(), 21);
        QVERIFY(!windowControls->titleBarConfigured());
    }

    void aWindowFoundAtTheFifthLookUpEndsTheRetries() {
        m_log->foundAt = 5;
        auto windowControls = controls();
        windowControls->initialize();
        QTRY_VERIFY_WITH_TIMEOUT(windowControls->titleBarConfigured(), 3000);
        QCOMPARE(m_log->at.size(), 5);
        QTest::qWait(600);
        QCOMPARE(m_log->at.size(), 5);
    }

    void initialisingTwiceBindsOnce() {
        m_log->foundAt = 1;
        auto windowControls = controls();
        windowControls->initialize();
        windowControls->initialize();
        QVERIFY(windowControls->isBound());
        QCOMPARE(m_log->at.size(), 1);
        // Once styled, the title bar is never looked after again.
        windowControls->configureTitleBar();
        QCOMPARE(m_log->at.size(), 1);
        windowControls->toggleMaximize();
        QCOMPARE(m_window->windowState(), Qt::WindowMaximized);
        windowControls->toggleMaximize();
        QCOMPARE(m_window->windowState(), Qt::WindowNoState);
    }
};

REGISTER_TEST(WindowControlsTest)
#include "test_window_controls.moc"
