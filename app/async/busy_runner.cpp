/*
 * Runs one coroutine action at a time: run() refuses a second one, and execute() lowers the flag
 * when the first ends, reaching the runner through a shared State that outlives it.
 */
#include "app/async/busy_runner.h"

BusyRunner::BusyRunner(QObject *parent) : QObject(parent), m_state(std::make_shared<State>()) {
    m_state->runner = this;
}

BusyRunner::~BusyRunner() {
    m_state->alive = false;
    m_state->runner = nullptr;
}

void BusyRunner::setBusy(bool busy) {
    if (m_state->busy == busy) return;
    m_state->busy = busy;
    emit busyChanged(busy);
}

bool BusyRunner::run(Action action, const char *what) {
    if (m_state->busy || !action) return false;
    setBusy(true);
    runDetached(execute(m_state, std::move(action)), what);
    return true;
}

QCoro::Task<> BusyRunner::execute(std::shared_ptr<State> state, Action action) {
    std::exception_ptr failure;
    try {
        auto task = action();
        co_await task;
    } catch (const ScopeEnded &) {
        // the owner has gone: neither the flag nor a message matters now
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the runner pointer is used: the destructor nulls that pointer while this frame
    // still holds the State.
    if (!state->alive) co_return;
    state->runner->setBusy(false);
    if (!failure) co_return;
    if (state->onFailure) {
        state->onFailure(failure);
        co_return;
    }
    std::rethrow_exception(failure);
}
