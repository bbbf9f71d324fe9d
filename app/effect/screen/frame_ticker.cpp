/*
 * Passes elapsed time from a running clock to a callback on each timer timeout, turning
 * nanoseconds into whole microseconds by integer division: 10,250,900 ns arrives as 10,250.
 */
#include "app/effect/screen/frame_ticker.h"

namespace effect {

FrameTicker::FrameTicker(std::function<void(qint64)> onTick, QObject *parent)
    : QObject(parent), m_onTick(std::move(onTick)) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_onTick(m_clock.nsecsElapsed() / 1000); });
}

void FrameTicker::start() {
    if (m_timer.isActive()) return;
    m_clock.start();
    m_timer.start();
}

void FrameTicker::stop() { m_timer.stop(); }

}  // namespace effect
