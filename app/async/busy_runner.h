#pragma once

// One user action at a time for a screen or dialog: an action started while
// another runs is dropped, the busy flag is published for the controls to
// disable themselves, and a failure becomes one message for the owner to show.
#include "app/async/task_runner.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

class BusyRunner : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    explicit BusyRunner(QObject *parent = nullptr);
    ~BusyRunner() override;

    bool isBusy() const { return m_state->busy; }

    // Where failures of the actions go (a toast or an error line); without
    // one they end in the detached-task failure handler.
    void setFailureHandler(FailureHandler handler) { m_state->onFailure = std::move(handler); }

    // Starts `action` unless one is running; returns whether it started.
    // The action is only made (and so started) when it runs.
    bool run(Action action, const char *what = "Could not finish the action: ");

signals:
    void busyChanged(bool busy);

private:
    struct State {
        bool busy = false;
        bool alive = true;
        FailureHandler onFailure;
        BusyRunner *runner = nullptr;
    };
    [[nodiscard]] static QCoro::Task<> execute(std::shared_ptr<State> state, Action action);
    void setBusy(bool busy);

    std::shared_ptr<State> m_state;
};
