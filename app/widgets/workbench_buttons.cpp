/*
 * Translates three small configs into AppButton configs, one per button class. WorkbenchBarButton
 * also takes over colours and input: with a disabled reason it stays pressable while it has no
 * callback, so it receives events that must not become clicks. isActionable(), which looks at the
 * callback alone, is what its painting and its event handlers go by.
 */
#include "app/widgets/workbench_buttons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

// ---- WorkbenchPrimaryAction

WorkbenchPrimaryAction::WorkbenchPrimaryAction(WorkbenchPrimaryActionConfig config, QWidget *parent)
    : AppButton({}, parent) {
    applyAction(std::move(config));
}

void WorkbenchPrimaryAction::applyAction(WorkbenchPrimaryActionConfig config) {
    AppButton::Config c;
    c.label = config.label;
    c.icon = config.icon;
    c.iconSize = 17;
    c.variant = ButtonVariant::Primary;
    c.size = ButtonSize::Medium;
    c.onPressed = std::move(config.onPressed);
    c.minWidth = 124;
    c.minHeight = 40;
    applyConfig(std::move(c));
}

// ---- WorkbenchBarButton

WorkbenchBarButton::WorkbenchBarButton(WorkbenchBarButtonConfig config, QWidget *parent) : AppButton({}, parent) {
    applyBarConfig(std::move(config));
}

void WorkbenchBarButton::applyBarConfig(WorkbenchBarButtonConfig config) {
    // Stored before applyConfig(), so that anything it triggers which asks drawsDisabled() or
    // currentColors() sees the new state.
    m_bar = std::move(config);
    AppButton::Config c;
    c.label = m_bar.label;
    c.icon = m_bar.icon;
    c.iconSize = 14;
    c.size = ButtonSize::Small;
    // Copied, not moved: isActionable() tests the callback kept in m_bar, and an emptied one would
    // turn the button into a disabled one.
    c.onPressed = m_bar.onPressed;
    const bool explains = !m_bar.onPressed && !m_bar.disabledReason.isEmpty();
    if (explains) c.toolTip = m_bar.disabledReason;
    applyConfig(std::move(c));
    // A button that explains itself must still receive presses.
    if (explains) setPressable(true);
}

QColor WorkbenchBarButton::fillColor() const { return currentColors(themeFor(this)).fill; }
QColor WorkbenchBarButton::labelColor() const { return currentColors(themeFor(this)).foreground; }

ButtonColors WorkbenchBarButton::currentColors(const Theme &theme) const {
    const QColor solid = solidControlFill(theme);
    // The order ranks the states: disabled hides pressed, and pressed hides hovered. A button that
    // explains itself is pressable, so it could otherwise take on the hover colour.
    if (!isActionable()) return {lerpColor(solid, theme.colors.card, 0.32), QColor(0xD2, 0xD6, 0xE0), Qt::transparent};
    if (isDown()) return {lerpColor(solid, Qt::black, 0.22), Qt::white, Qt::transparent};
    if (isHovered()) return {lerpColor(solid, Qt::white, 0.13), Qt::white, Qt::transparent};
    return {solid, Qt::white, Qt::transparent};
}

void WorkbenchBarButton::mousePressEvent(QMouseEvent *event) {
    if (!isActionable()) {
        event->accept();  // no click, no pressed look
        return;
    }
    AppButton::mousePressEvent(event);
}

void WorkbenchBarButton::mouseReleaseEvent(QMouseEvent *event) {
    if (!isActionable()) {
        event->accept();
        // The release is swallowed with or without a reason; only the tooltip depends on one.
        if (!m_bar.disabledReason.isEmpty()) {
            // Shown after the release: a tooltip hides on mouse presses and releases.
            QTimer::singleShot(0, this, [this] {
                // Checked again because the button may have gained a callback, lost its reason or
                // been hidden before the timer fires.
                if (!isActionable() && !m_bar.disabledReason.isEmpty() && isVisible())
                    QToolTip::showText(mapToGlobal(QPoint(0, height() + 4)), plainToolTip(m_bar.disabledReason), this);
            });
        }
        return;
    }
    AppButton::mouseReleaseEvent(event);
}

void WorkbenchBarButton::keyPressEvent(QKeyEvent *event) {
    // The keys that activate a button are swallowed here, and accepting them keeps them from
    // reaching the parent. Other keys, such as Tab, still get the usual handling.
    if (!isActionable() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    AppButton::keyPressEvent(event);
}

// ---- SideButton

SideButton::SideButton(SideButtonConfig config, QWidget *parent) : AppButton({}, parent) {
    applySide(std::move(config));
}

void SideButton::applySide(SideButtonConfig config) {
    m_side = std::move(config);
    AppButton::Config c;
    c.label = m_side.label;
    c.icon = m_side.icon;
    c.iconSize = 14;
    // Destructive is tested first, so a config with both flags set gives a destructive button.
    c.variant = m_side.destructive ? ButtonVariant::Destructive
                                   : (m_side.primary ? ButtonVariant::Primary : ButtonVariant::Outline);
    c.size = ButtonSize::Medium;
    c.onPressed = m_side.onPressed;
    // Unless compact, the button asks to fill the width of its row.
    c.expand = !m_side.compact;
    applyConfig(std::move(c));
}
