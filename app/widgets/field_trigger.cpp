/*
 * Paints the box of a select-like field and holds the steps such fields share for opening and
 * closing their popup. Clicks pass through the handler set by stackFieldTrigger, keys through
 * onOpen. openFieldPopover and closeFieldPopover change the popover and the trigger's `open` flag
 * together, so the border matches the popup.
 */
#include "app/widgets/field_trigger.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

FieldTrigger::FieldTrigger(AppIcon trailingIcon, QWidget *parent) : QAbstractButton(parent), trailing(trailingIcon) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FieldTrigger::sizeHint() const {
    // The 48 beyond the text is padding of 12 on each side, the 16 icon and a gap of 8. A text 100
    // wide asks for 148, and paintEvent then leaves it exactly 100.
    return {qCeil(QFontMetricsF(uiFont(14)).horizontalAdvance(shown)) + 12 + 16 + 12 + 8, kHeight};
}

void FieldTrigger::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (looksDisabled || !isEnabled()) p.setOpacity(theme.disabledOpacity);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, theme.controlRadius);
    p.fillPath(shape, theme.colors.background);
    // The focus moves into the popup when it opens, so `open` keeps the border highlighted.
    const bool focused = hasFocus() || open;
    p.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, focused ? 1.5 : 1));
    p.drawPath(shape);
    qreal x = 12;
    if (!icon.isNull()) {
        paintIcon(p, QRectF(x, 0, 16, height()), icon, 16, theme.colors.foreground);
        x += 16 + 8;
    }
    const QFont f = uiFont(14);
    p.setFont(f);
    p.setPen(theme.colors.foreground);
    // Held at 0 for narrow boxes: at the minimum width of 60 a leading icon would make it -12.
    const qreal textW = qMax<qreal>(0, width() - x - 12 - 16 - 8);
    p.drawText(QRectF(x, 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(shown, Qt::ElideRight, textW));
    paintIcon(p, QRectF(width() - 12 - 16, 0, 16, height()), trailing, 16, theme.colors.mutedForeground);
    if (ringed) {
        // Undoes the disabled opacity, so the ring shows at full strength.
        p.setOpacity(1);
        p.setPen(QPen(theme.colors.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
    }
}

void FieldTrigger::keyPressEvent(QKeyEvent *e) {
    // These keys do not reach the base class, which would otherwise turn Space into a click as
    // well and run the toggle.
    if (isEnabled() && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Space || e->key() == Qt::Key_Return ||
                        e->key() == Qt::Key_Enter)) {
        if (onOpen) onOpen();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void stackFieldTrigger(QWidget *field, QWidget *label, QAbstractButton *trigger, std::function<bool()> isOpen,
                       std::function<void()> open, std::function<void()> close) {
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label);
    layout->addWidget(trigger);
    // The state is asked at each click, so one connection serves both directions.
    QObject::connect(trigger, &QAbstractButton::clicked, field, [isOpen, open, close] {
        if (isOpen())
            close();
        else
            open();
    });
}

void openFieldPopover(QPointer<AppPopover> &popover, FieldTrigger *trigger, AppPopover::Config config) {
    // Deleting clears the QPointer, which leads into the creation below. It is taken by reference
    // so that the field's own member receives the new popover.
    if (popover && popover->parentWidget() != trigger->window()) delete popover;
    if (!popover)
        popover = new AppPopover(std::move(config));
    else
        popover->applyConfig(std::move(config));
    popover->setOpen(true);
    trigger->open = true;
    trigger->update();
}

void closeFieldPopover(AppPopover *popover, FieldTrigger *trigger) {
    // Also covers a null popover, so callers need not check before closing.
    if (!fieldPopoverOpen(popover)) return;
    popover->setOpen(false);
    trigger->open = false;
    trigger->update();
}
