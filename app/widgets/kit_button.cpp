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
