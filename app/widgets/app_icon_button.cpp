/*
 * Draws a square icon button from one stored config and cross-fades the glyph when a later config
 * brings a different icon. applyConfig sets the button's state and starts the fade, whose ticks
 * write m_fade and request repaints, and paintEvent blends the two glyphs by it. The selected look
 * comes from the config, not from isChecked(), so it changes only when the owner applies a new
 * config.
 */
#include "app/widgets/app_icon_button.h"

#include "app/theme/motion_policy.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

AppIconButton::AppIconButton(Config config, QWidget *parent) : KitButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onPressed) {
            // Runs a copy, because the action may call applyConfig, which replaces
            // m_config.onPressed while it is still running.
            auto action = m_config.onPressed;
            action();
        }
    });
    m_config.icon = config.icon;  // the first icon shows at once
    applyConfig(std::move(config));
}

void AppIconButton::applyConfig(Config config) {
    const bool iconChanged = !(config.icon == m_config.icon);
    const AppIcon old = m_config.icon;
    m_config = std::move(config);
    setPressable(static_cast<bool>(m_config.onPressed));
    setToolTip(plainToolTip(m_config.tooltip));
    setAccessibleName(m_config.tooltip);
    setCheckable(m_config.selected.has_value());
    // Must follow setCheckable: Qt ignores setChecked on a button that is not checkable.
    setChecked(m_config.selected.value_or(false));
    updateGeometry();
    if (iconChanged) {
        const int duration = workbenchMotionDuration(this);
        if (duration <= 0 || old.isNull()) {  // the first glyph shows at once
            if (m_animation) m_animation->stop();
            m_fade = 1;
        } else {
            // A change from A to B, then to C halfway through, fades B out from full strength and
            // drops A.
            m_previousIcon = old;
            if (!m_animation) {
                m_animation = new QVariantAnimation(this);
                m_animation->setStartValue(0.0);
                m_animation->setEndValue(1.0);
                m_animation->setEasingCurve(QEasingCurve::InOutCubic);
                connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                    m_fade = v.toReal();
                    update();
                });
            }
            // start() does nothing on a running animation, so a fade in progress is stopped first.
            m_animation->stop();
            m_animation->setDuration(duration);
            m_fade = 0;
            m_animation->start();
        }
    }
    update();
}

QSize AppIconButton::sizeHint() const {
    const int side = buttonHeight(m_config.size);
    return {side, side};
}

QColor AppIconButton::iconColor() const {
    const Theme &theme = themeFor(this);
    // A disabled toggle skips this and takes its variant's foreground.
    if (m_config.selected && isEnabled())
        return *m_config.selected ? theme.colors.primary : theme.colors.mutedForeground;
    const ButtonVariant variant = m_config.selected.value_or(false) ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    return buttonColors(theme, variant, false, false).foreground;
}

void AppIconButton::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    const bool active = isEnabled();
    const ButtonVariant variant = m_config.selected.value_or(false) ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    const ButtonColors colors = buttonColors(theme, variant, active && isHovered(), active && isDown());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!active) p.setOpacity(theme.disabledOpacity);
    const QPainterPath shape = roundedPath(QRectF(rect()), theme.controlRadius);
    if (colors.fill.alpha() > 0) p.fillPath(shape, colors.fill);
    const qreal size = m_config.iconSize.value_or(buttonIconSize(m_config.size));
    const QColor color = iconColor();
    // The fade multiplies the disabled opacity: at 0.5 with m_fade 0.25, the old glyph is drawn at
    // 0.375 and the new one at 0.125.
    const qreal base = p.opacity();
    if (m_fade < 1 && !m_previousIcon.isNull()) {
        p.setOpacity(base * (1 - m_fade));
        paintIcon(p, QRectF(rect()), m_previousIcon, size, color);
    }
    p.setOpacity(base * m_fade);
    paintIcon(p, QRectF(rect()), m_config.icon, size, color);
    p.setOpacity(base);
    if (showsFocusRing()) paintFocusRing(p, QRectF(rect()), theme.controlRadius, theme);
}
