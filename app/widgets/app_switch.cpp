/*
 * Draws an on/off switch on top of QAbstractButton, which supplies clicks, Space and the pressed
 * state. The value shown comes from the config alone: a click passes the opposite value to
 * onChanged, and the picture changes once the owner calls applyConfig() with it. Size, track
 * position and painting all derive from the same constants and scale.
 */
#include "app/widgets/app_switch.h"

#include "app/widgets/kit_style.h"

#include <QFocusEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kTrackWidth = 36;
constexpr qreal kTrackHeight = 20;
constexpr qreal kKnobInset = 2;
constexpr qreal kRingRoom = 3;  // around the track, for the focus ring

}  // namespace

AppSwitch::AppSwitch(Config config, QWidget *parent) : QAbstractButton(parent) {
    // Checkable so that the checked state can mirror the value; the empty nextCheckState() keeps a
    // click from flipping it.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onChanged) {
            // The handler may replace the config (and with it this function).
            auto changed = m_config.onChanged;
            changed(!m_config.value);
        }
    });
    applyConfig(std::move(config));
}

void AppSwitch::applyConfig(Config config) {
    // Compared before the move below overwrites the old scale.
    const bool resized = !qFuzzyCompare(config.scale, m_config.scale);
    m_config = std::move(config);
    m_config.scale = std::clamp(m_config.scale, 0.25, 4.0);
    setChecked(m_config.value);
    setEnabled(m_config.enabled);
    setAccessibleName(m_config.accessibleName);
    setToolTip(plainToolTip(m_config.accessibleName));
    if (resized) updateGeometry();
    update();
}

QSize AppSwitch::sizeHint() const {
    // The ring room is not scaled: scale 1 gives 42 by 26, and 0.72 gives 25.92 + 6, rounded up to
    // 32, by 21.
    const qreal s = m_config.scale;
    return {int(std::ceil(kTrackWidth * s + 2 * kRingRoom)), int(std::ceil(kTrackHeight * s + 2 * kRingRoom))};
}

QRectF AppSwitch::trackRect() const {
    const qreal w = kTrackWidth * m_config.scale;
    const qreal h = kTrackHeight * m_config.scale;
    // Spare width ends up on the left; at the hinted width of 42 the track starts at 3.
    return {width() - kRingRoom - w, (height() - h) / 2, w, h};
}

void AppSwitch::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
    const QRectF track = trackRect();
    const qreal radius = track.height() / 2;
    const bool on = m_config.value;
    // Off, the track is a mid tone of the text colour, so that it stands out
    // from the page and from the knob in both themes.
    QColor fill = on ? theme.colors.primary
                     : compositeOver(theme.colors.mutedForeground, 0.45, theme.colors.background);
    if (isDown()) fill = hoverColor(theme, fill);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const qreal inset = kKnobInset * m_config.scale;
    const qreal knob = track.height() - 2 * inset;
    // At scale 1 the knob is 16 wide and starts 2 from the track's left edge when off, 18 when on.
    const qreal x = on ? track.right() - inset - knob : track.left() + inset;
    p.setBrush(on ? theme.colors.primaryForeground : theme.colors.background);
    p.drawEllipse(QRectF(x, track.top() + inset, knob, knob));

    if (m_keyboardFocus && hasFocus()) {
        p.setOpacity(1.0);
        // The radius grows by as much as the rectangle, 10 to 13 at scale 1, so the ring stays
        // parallel to the track.
        paintFocusRing(p, track.adjusted(-kRingRoom, -kRingRoom, kRingRoom, kRingRoom), radius + kRingRoom, theme);
    }
}

void AppSwitch::focusInEvent(QFocusEvent *event) {
    // The reason for the focus change is known only in this event, so the answer is kept for later
    // repaints.
    m_keyboardFocus = showsRingFor(event->reason());
    QAbstractButton::focusInEvent(event);
}

void AppSwitch::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
