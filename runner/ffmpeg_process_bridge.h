#pragma once

// The FFmpeg bridge of this platform: runs the ffmpeg program as a child
// process. Kept apart from the other host plugins so that the media tests can
// run real encodes without the window code.
#include "app/services/host_plugins.h"

#include <QObject>
#include <QProcess>
#include <QSet>

#include <chrono>

// Runs the ffmpeg program with an argument list, never a command text, so a
// blank or quote in a path stays inside its argument. Its standard input is
// the null device (ffmpeg reads keys from stdin) and its merged output is
// collected as it arrives and split into lines at "\r" and "\n".
class FfmpegProcessBridge : public QObject, public FfmpegBridge {
    Q_OBJECT
public:
    // An empty program means the ffmpeg found by findFfmpeg(); tests pass a
    // fake program that records its arguments.
    explicit FfmpegProcessBridge(QString program = {}, QObject *parent = nullptr);
    // Kills the runs still going and waits briefly for each.
    ~FfmpegProcessBridge() override;

    // Completes once the process has ended, also when it could not be started
    // (then with code -1 and a log line saying so).
    [[nodiscard]] QCoro::Task<FfmpegRun> execute(QStringList arguments) override;
    // Asks every run to stop (SIGTERM) and kills the ones still running after
    // the grace period.
    void cancelAll() override;

    QString program() const { return m_program; }
    int runningCount() const { return static_cast<int>(m_running.size()); }
    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }

    // The program found on PATH or in the usual prefixes, or empty.
    static QString findFfmpeg();

private:
    QString m_program;
    QSet<QProcess *> m_running;
    std::chrono::milliseconds m_killGrace{2000};
};
