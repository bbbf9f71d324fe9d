// The wait for a signal: it resumes once, with the first emission, or with
// nothing when its sender dies or is already gone, and whatever is still
// queued when the waiting coroutine has gone touches none of its memory
// (the test build runs under AddressSanitizer).
#include "app/async/next_emission.h"
#include "app/async/task_runner.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>

namespace {

class Sender : public QObject {
    Q_OBJECT
signals:
    void value(int v);
    void pair(int a, const QString &b);
    void ping();
};

// Several arguments come as a tuple of values (never references into the
// emission), none as an empty tuple.
static_assert(std::is_same_v<NextEmission<Sender, decltype(&Sender::pair)>::Value, std::tuple<int, QString>>);
static_assert(std::is_same_v<NextEmission<Sender, decltype(&Sender::ping)>::Value, std::tuple<>>);

struct Seen {
    int resumed = 0;
    std::optional<int> value;
};

// Ends (and frees its frame) right after the wait, as a detached task does.
QCoro::Task<> waitForValue(Sender *sender, std::shared_ptr<Seen> seen) {
    const std::optional<int> value = co_await nextEmission(sender, &Sender::value);
    ++seen->resumed;
    seen->value = value;
}

// A coroutine whose frame the test destroys while it waits, which a QCoro
// task never does.
struct Abandonable {
    struct promise_type {
        Abandonable get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

QCoro::Task<> waitForValueWithin(Sender *sender, std::chrono::milliseconds limit, std::shared_ptr<Seen> seen) {
    const std::optional<int> value = co_await nextEmission(sender, &Sender::value, limit);
    ++seen->resumed;
    seen->value = value;
}

Abandonable waitAbandonable(Sender *sender, int *resumed) {
    [[maybe_unused]] const auto value = co_await nextEmission(sender, &Sender::value);
    ++*resumed;
}

}  // namespace

class NextEmissionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { testing::failTestsOnDetachedFailures(); }

    void resumesOnALaterTurnWithTheArguments() {
        Sender sender;
        auto seen = std::make_shared<Seen>();
        runDetached(waitForValue(&sender, seen), "Could not wait: ");
        emit sender.value(7);
        QCOMPARE(seen->resumed, 0);  // not from inside the emission
        QTRY_COMPARE(seen->resumed, 1);
        QCOMPARE(seen->value, std::optional<int>(7));
    }

    void emittingTwiceInOneTurnResumesOnceWithTheFirst() {
        Sender sender;
        auto seen = std::make_shared<Seen>();
        runDetached(waitForValue(&sender, seen), "Could not wait: ");
        emit sender.value(1);
        emit sender.value(2);
        QTRY_COMPARE(seen->resumed, 1);
        QTest::qWait(20);  // whatever the second emission left queued runs now
        QCOMPARE(seen->resumed, 1);
        QCOMPARE(seen->value, std::optional<int>(1));
    }

    void senderDestroyedWhileAwaitedResumesWithNothing_data() {
        QTest::addColumn<bool>("later");
        QTest::newRow("deleted") << false;
        QTest::newRow("deleteLater") << true;
    }
    void senderDestroyedWhileAwaitedResumesWithNothing() {
        QFETCH(bool, later);
        auto *sender = new Sender;
        auto seen = std::make_shared<Seen>();
        seen->value = -1;
        runDetached(waitForValue(sender, seen), "Could not wait: ");
        if (later)
            sender->deleteLater();
        else
            delete sender;
        QCOMPARE(seen->resumed, 0);  // not from inside the sender's destructor
        QTRY_COMPARE(seen->resumed, 1);
        QCOMPARE(seen->value, std::nullopt);
    }

    void anEmissionBeforeTheSenderDiesWins() {
        auto *sender = new Sender;
        auto seen = std::make_shared<Seen>();
        runDetached(waitForValue(sender, seen), "Could not wait: ");
        emit sender->value(3);
        delete sender;
        QTRY_COMPARE(seen->resumed, 1);
        QCOMPARE(seen->value, std::optional<int>(3));
    }

    void nullSenderResumesAtOnceWithNothing() {
        QPointer<Sender> gone;
        {
            Sender sender;
            gone = &sender;
        }
        auto seen = std::make_shared<Seen>();
        seen->value = -1;
        runDetached(waitForValue(gone.data(), seen), "Could not wait: ");
        QCOMPARE(seen->resumed, 1);  // without a turn of the event loop
        QCOMPARE(seen->value, std::nullopt);
    }

    void aTimeLimitEndsTheWaitWithNothing_data() {
        QTest::addColumn<bool>("emitted");
        QTest::newRow("emitted in time") << true;
        QTest::newRow("limit passed") << false;
    }
    void aTimeLimitEndsTheWaitWithNothing() {
        QFETCH(bool, emitted);
        Sender sender;
        auto seen = std::make_shared<Seen>();
        seen->value = -1;
        runDetached(waitForValueWithin(&sender, std::chrono::milliseconds(50), seen), "Could not wait: ");
        if (emitted) emit sender.value(4);
        QTRY_COMPARE(seen->resumed, 1);
        QCOMPARE(seen->value, emitted ? std::optional<int>(4) : std::nullopt);
        QTest::qWait(100);  // the limit, or a late emission, resumes nothing more
        emit sender.value(5);
        QTest::qWait(20);
        QCOMPARE(seen->resumed, 1);
    }

    void frameDestroyedBeforeAQueuedEmission_data() {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("emitted on this thread") << false;
        QTest::newRow("emitted on another thread") << true;
    }
    void frameDestroyedBeforeAQueuedEmission() {
        QFETCH(bool, otherThread);
        Sender sender;
        int resumed = 0;
        Abandonable waiting = waitAbandonable(&sender, &resumed);
        if (otherThread)
            std::thread([&sender] { emit sender.value(5); }).join();  // queued to this thread
        else
            emit sender.value(5);  // the resumption is queued
        waiting.handle.destroy();
        QTest::qWait(20);
        QCOMPARE(resumed, 0);
        emit sender.value(6);  // nobody listens any more
        QTest::qWait(20);
        QCOMPARE(resumed, 0);
    }
};

REGISTER_TEST(NextEmissionTest)
#include "test_next_emission.moc"
