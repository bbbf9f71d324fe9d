/*
 * Gives a button its Enter key, hover and focus ring state, and keeps its place in the focus order
 * while it is disabled. The event handlers update the flags that subclasses read when painting,
 * and setPressable moves the focus to the parent and back around a disabled spell.
 */
#include "app/widgets/kit_button.h"

#include "app/widgets/kit_style.h"

#include <QFocusEvent>
#include <QKeyEvent>

void KitButton::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled() && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitButton::setPressable(bool pressable) {
    if (!pressable && isEnabled() && parentWidget() && window()->focusWidget() == this) {
        m_focusParking = parentWidget();
        // Saved before the focus moves, because focusOutEvent clears the flag.
        m_parkedRing = m_keyboardFocus;
        m_focusParking->setFocus(Qt::OtherFocusReason);
    }
    setEnabled(pressable);
    if (!pressable || !m_focusParking) return;
    const bool stillParked = window()->focusWidget() == m_focusParking;
    m_focusParking = nullptr;
    if (!stillParked || !isVisible()) return;
    setFocus(Qt::OtherFocusReason);
    // The focusInEvent of the line above turns the ring on for this reason, so the saved state is
    // put back afterwards.
    m_keyboardFocus = m_parkedRing;
    update();
}

void KitButton::focusInEvent(QFocusEvent *event) {
    // The window coming back keeps the ring as it was.
    if (event->reason() != Qt::ActiveWindowFocusReason) m_keyboardFocus = showsRingFor(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void KitButton::focusOutEvent(QFocusEvent *event) {
    if (event->reason() != Qt::ActiveWindowFocusReason) m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void KitButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
