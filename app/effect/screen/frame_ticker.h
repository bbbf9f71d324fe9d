#pragma once

// The preview clock's drive: a precise timer that reports the time elapsed
// since its start, measured by a monotonic clock rather than by counting
// timer periods (a late timeout still reports the true elapsed time).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace effect {

class FrameTicker : public QObject {
    Q_OBJECT
public:
    // `onTick` gets the microseconds elapsed since the last start().
    explicit FrameTicker(std::function<void(qint64)> onTick, QObject *parent = nullptr);

    // Starts again from 0; nothing when running.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // Shorter than the 30 ms step, so a counted tick is at most this late.
    static constexpr int kIntervalMs = 10;

private:
    std::function<void(qint64)> m_onTick;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

}  // namespace effect
