#include "runner/ffmpeg_process_bridge.h"

#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <coroutine>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

constexpr char kCancelledProperty[] = "zelvanorCancelled";

// Appends the complete lines of `pending` to `logs` and keeps the unfinished
// tail; `final` flushes the tail too. Lines end at "\r" (progress updates) or
// "\n"; blank lines are dropped.
void splitLines(QByteArray &pending, QStringList &logs, bool final) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const char c = pending.at(i);
        if (c == '\n' || c == '\r') {
            const QString line = QString::fromUtf8(pending.constData() + start, i - start).trimmed();
            if (!line.isEmpty()) logs.append(line);
            start = i + 1;
        }
    }
    pending.remove(0, start);
    if (final) {
        const QString line = QString::fromUtf8(pending).trimmed();
        if (!line.isEmpty()) logs.append(line);
        pending.clear();
    }
}

// Resumes once the process has ended: finished(), or the start failure that
// is reported after start() returns (and never followed by finished(), so
// QCoro's waitForFinished() would wait forever). Resumed from the event loop,
// not inside the signal. A process destroyed meanwhile never resumes it.
struct ProcessEnd {
    QProcess *process;

    bool await_ready() const noexcept { return process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [process = process, waiter, resumed] {
            if (std::exchange(*resumed, true)) return;
            QTimer::singleShot(0, process, [waiter] { waiter.resume(); });
        };
        QObject::connect(process, &QProcess::finished, process, resume);
        QObject::connect(process, &QProcess::errorOccurred, process, [resume](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) resume();
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace

FfmpegProcessBridge::FfmpegProcessBridge(QString program, QObject *parent)
    : QObject(parent), m_program(program.isEmpty() ? findFfmpeg() : std::move(program)) {}

FfmpegProcessBridge::~FfmpegProcessBridge() {
    for (QProcess *process : std::as_const(m_running)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(2000);
    }
}

QString FfmpegProcessBridge::findFfmpeg() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (found.isEmpty()) {
        // GUI launches can carry a minimal PATH.
        found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"),
                                               {QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/homebrew/bin"),
                                                QStringLiteral("/usr/bin")});
    }
    return found;
}

QCoro::Task<FfmpegRun> FfmpegProcessBridge::execute(QStringList arguments) {
    FfmpegRun run;
    if (m_program.isEmpty()) {
        run.logs << QStringLiteral("ffmpeg was not found");
        co_return run;
    }
    QPointer<FfmpegProcessBridge> self(this);
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
    // FFmpeg ends with the program, even when the program is killed: an
    // orphan would keep filling a frame folder nobody removes. The signal
    // follows the thread that starts the process, here the UI thread, which
    // lives as long as the program.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    });
#endif
    auto logs = std::make_shared<QStringList>();
    auto pending = std::make_shared<QByteArray>();
    // Read as it arrives, so the pipe never fills and stalls ffmpeg.
    connect(process, &QProcess::readyRead, process, [process, logs, pending] {
        pending->append(process->readAll());
        splitLines(*pending, *logs, false);
    });
    // A cancel that came while the process was still starting had nothing to
    // signal yet.
    connect(process, &QProcess::started, process, [process] {
        if (process->property(kCancelledProperty).toBool()) process->terminate();
    });
    m_running.insert(process);
    process->start();
    co_await ProcessEnd{process};
    pending->append(process->readAll());
    splitLines(*pending, *logs, true);
    run.logs = *logs;
    const bool failedToStart = process->error() == QProcess::FailedToStart;
    const bool normal = !failedToStart && process->exitStatus() == QProcess::NormalExit;
    run.returnCode = normal ? process->exitCode() : -1;
    if (failedToStart) run.logs << QStringLiteral("ffmpeg could not be started");
    if (self) m_running.remove(process);
    process->deleteLater();
    co_return run;
}

void FfmpegProcessBridge::cancelAll() {
    for (QProcess *process : std::as_const(m_running)) {
        process->setProperty(kCancelledProperty, true);
        if (process->state() == QProcess::Running) process->terminate();
        QPointer<QProcess> guard(process);
        QTimer::singleShot(m_killGrace, this, [guard] {
            if (guard && guard->state() != QProcess::NotRunning) guard->kill();
        });
    }
}
