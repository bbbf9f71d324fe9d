#pragma once

// The program's ways of running coroutines that nobody awaits.
//
// QCoro tasks are eager and swallow the exception of a task that nobody
// awaits, so every fire-and-forget task starts through runDetached(): its
// failure leaves one debug line in the program, and tests install a handler
// that turns it into a test failure.
//
// TaskScope belongs to an object whose coroutines wait on outside work. It
// wraps each wait: when the scope has ended by the time the wait completes,
// the wrapper throws ScopeEnded instead of returning or passing on the work's
// own failure, so neither the code after the co_await nor a catch around it
// runs against a destroyed owner. runDetached() and
// TaskScope::start() end such a task silently.
#include <QCoroTask>
#include <QCoroFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Thrown out of a TaskScope wait whose owner has gone.
class ScopeEnded : public std::exception {
public:
    const char *what() const noexcept override { return "the owner of the task has gone"; }
};

// What to do with a failed detached task. The default writes one debug line
// "<what><error>"; tests replace it to fail the running test.
using DetachedFailureHandler = std::function<void(const QString &what, const QString &error)>;
void setDetachedFailureHandler(DetachedFailureHandler handler);

// Starts `task` (already running: tasks are eager) and ends its failures in
// the failure handler. `what` names the work, as in "Could not save appearance: ".
void runDetached(QCoro::Task<> task, const char *what);

class TaskScope {
public:
    TaskScope() : m_alive(std::make_shared<bool>(true)) {}
    ~TaskScope() { end(); }
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    // From now on no wait of this scope returns; the owner calls it when it
    // goes away (the destructor does).
    void end() { *m_alive = false; }
    bool alive() const { return *m_alive; }

    // Awaits `task`; throws ScopeEnded when the scope ended meanwhile.
    template <typename T>
    [[nodiscard]] QCoro::Task<T> wait(QCoro::Task<T> task) const {
        return guarded(m_alive, std::move(task));
    }
    template <typename T>
    [[nodiscard]] QCoro::Task<T> wait(QFuture<T> future) const {
        return guardedFuture(m_alive, std::move(future));
    }

    // A detached task of this scope: ScopeEnded ends it silently, other
    // failures go to the failure handler.
    void start(QCoro::Task<> task, const char *what) const { runDetached(std::move(task), what); }

private:
    // A failure of the awaited work after the scope ended is ScopeEnded too:
    // the owner's catch after the wait must not run against a destroyed owner.
    template <typename T, typename Awaitable>
    [[nodiscard]] static QCoro::Task<T> guardedWait(std::shared_ptr<bool> alive, Awaitable awaitable) {
        std::exception_ptr failure;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await awaitable;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!*alive) throw ScopeEnded();
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<T> value;
            try {
                T result = co_await awaitable;
                value.emplace(std::move(result));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!*alive) throw ScopeEnded();
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*value);
        }
    }
    template <typename T>
    [[nodiscard]] static QCoro::Task<T> guarded(std::shared_ptr<bool> alive, QCoro::Task<T> task) {
        return guardedWait<T>(std::move(alive), std::move(task));
    }
    template <typename T>
    [[nodiscard]] static QCoro::Task<T> guardedFuture(std::shared_ptr<bool> alive, QFuture<T> future) {
        return guardedWait<T>(std::move(alive), std::move(future));
    }

    std::shared_ptr<bool> m_alive;
};
