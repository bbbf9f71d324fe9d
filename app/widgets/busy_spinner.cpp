/*
 * Draws a ring with a turning quarter arc, driven by an endless animation that stores an angle and
 * asks for a repaint at each step. The animation is tied to visibility: showing the widget starts
 * it and hiding stops it, so a hidden spinner costs no timer ticks.
 */
#include "app/widgets/busy_spinner.h"

#include "app/theme/motion_policy.h"
#include "app/widgets/kit_style.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kTurnMs = 900;
}

BusySpinner::BusySpinner(int diameter, Tone tone, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_tone(tone), m_animation(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("正在处理"));
    // Qt counts angles counter-clockwise from three o'clock, so falling from 90 to -270 is one
    // clockwise turn from the top. Both ends are the same position, and the loop restarts without
    // a jump.
    m_animation->setStartValue(90.0);
    m_animation->setEndValue(-270.0);
    m_animation->setDuration(kTurnMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toReal();
        update();
    });
}

QSize BusySpinner::sizeHint() const { return {m_diameter, m_diameter}; }

// Also false for a visible spinner under reduced motion.
bool BusySpinner::isSpinning() const { return m_animation->state() == QAbstractAnimation::Running; }

void BusySpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The motion setting is read at each show; a change while the spinner is visible takes effect
    // the next time it is shown.
    if (!MotionPolicy::reducedMotion()) m_animation->start();
}

void BusySpinner::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_animation->stop();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A diameter of 28 gives a pen of 3.5; below 12 the minimum of 1.5 applies. The ring is inset
    // by half the pen so that the stroke isn't clipped.
    const qreal pen = qMax<qreal>(1.5, m_diameter / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const auto &colors = themeFor(this).colors;
    const QColor color = m_tone == Tone::OnPrimary ? colors.primaryForeground
                         : m_tone == Tone::Primary ? colors.primary
                                                   : colors.mutedForeground;
    QColor faint = color;
    faint.setAlphaF(0.25);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts arcs in sixteenths of a degree.
    painter.drawArc(ring, qRound(m_angle * 16), -90 * 16);
}
