#include "app/async/task_runner.h"

#include <QtDebug>

namespace {

DetachedFailureHandler &failureHandler() {
    static DetachedFailureHandler handler;
    return handler;
}

void reportFailure(const char *what, const QString &error) {
    const QString name = QString::fromUtf8(what);
    if (const auto &handler = failureHandler()) {
        handler(name, error);
        return;
    }
    qDebug().noquote() << name + error;
}

QCoro::Task<> finish(QCoro::Task<> task, const char *what) {
    try {
        co_await task;
    } catch (const ScopeEnded &) {
        // the owner went away while the task waited: nothing left to do
    } catch (const std::exception &e) {
        reportFailure(what, QString::fromUtf8(e.what()));
    } catch (...) {
        reportFailure(what, QStringLiteral("unknown error"));
    }
}

}  // namespace

void setDetachedFailureHandler(DetachedFailureHandler handler) { failureHandler() = std::move(handler); }

void runDetached(QCoro::Task<> task, const char *what) {
    // The wrapper's own frame ends with the task; nothing awaits it.
    [[maybe_unused]] auto running = finish(std::move(task), what);
}
