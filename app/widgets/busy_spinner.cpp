#include "app/widgets/busy_spinner.h"

#include "app/widgets/kit_style.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kTickMs = 16;
constexpr int kDegreesPerTick = 6;  // about one turn a second
}  // namespace

BusySpinner::BusySpinner(Config config, QWidget *parent) : QWidget(parent), m_config(config), m_timer(new QTimer(this)) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kDegreesPerTick) % 360;
        update();
    });
}

bool BusySpinner::isTurning() const { return m_timer->isActive(); }

void BusySpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer->start();
}

void BusySpinner::hideEvent(QHideEvent *event) {
    m_timer->stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_config.stroke / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor track = theme.colors.primary;
    track.setAlphaF(0.18f);
    p.setPen(QPen(track, m_config.stroke));
    p.drawEllipse(r);
    p.setPen(QPen(theme.colors.primary, m_config.stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree, counter-clockwise: turn clockwise.
    p.drawArc(r, (90 - m_angle) * 16, -100 * 16);
}
