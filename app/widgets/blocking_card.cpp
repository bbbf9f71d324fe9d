/*
 * Covers an area with a child widget that takes its pointer and keyboard input while work runs.
 * setBlocking() switches it on and off: on, it fits itself to the area, rises above the siblings
 * and takes over a focus held inside the area; off, it returns that focus before it hides. An
 * event filter on the area keeps the cover in place when the area is resized or gains children.
 */
#include "app/widgets/blocking_card.h"

#include "app/widgets/busy_spinner.h"
#include "app/widgets/kit_style.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kCardPadding = 24;

class SpinnerCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.card.radius);
        p.fillPath(shape, theme.colors.card);
        if (theme.card.hasBorder()) {
            p.setPen(QPen(theme.colors.border, 1));
            p.drawPath(shape);
        }
    }
};

}  // namespace

BlockingCard::BlockingCard(QWidget *area)
    : QWidget(area), m_area(area), m_card(new SpinnerCard(this)),
      m_spinner(new BusySpinner(28, BusySpinner::Tone::Primary, m_card)) {
    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_card->adjustSize();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    area->installEventFilter(this);
    // An explicit hide keeps the barrier from appearing together with the area when that is first
    // shown.
    hide();
    follow();
}

QString BlockingCard::message() const { return m_spinner->accessibleName(); }

void BlockingCard::setBlocking(bool blocking, const QString &message) {
    // Compared before the state and the name are overwritten below. A repeated call with the same
    // message stays silent.
    const bool announce = blocking && (!m_blocking || message != this->message());
    m_blocking = blocking;
    m_spinner->setAccessibleName(blocking ? message : QString());
    m_card->setAccessibleName(blocking ? message : QString());
    if (!blocking) {
        // Must come before hide(), while the barrier still holds the focus.
        giveFocusBack();
        hide();
        return;
    }
    show();
    follow();
    raise();
    // The area behind refuses the focus: the barrier holds it meanwhile, and
    // remembers whose it was.
    QWidget *focus = window()->focusWidget();
    // On a repeated call the barrier itself has the focus, so the control remembered first is
    // kept. A focus outside the area is left alone.
    if (m_area && focus != this && m_area->isAncestorOf(focus)) {
        m_returnFocus = focus;
        setFocus(Qt::OtherFocusReason);
    }
    if (announce) {
        QAccessibleEvent event(m_spinner, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void BlockingCard::giveFocusBack() {
    // If the focus has moved elsewhere in the meantime, it stays there.
    if (window()->focusWidget() != this) return;
    // Hidden with the focus, the barrier would pass it to the next control in
    // the window's chain, anywhere on the screen. The control it came from
    // has normally been shown again by the rebuild that ended the work;
    // without it the area itself keeps the focus, so Tab starts there.
    QWidget *back = m_returnFocus;
    if (back && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
    else if (m_area)
        m_area->setFocus(Qt::OtherFocusReason);
    m_returnFocus = nullptr;
}

// A child added later would lie above the barrier, so the barrier is raised again while it blocks.
// The event is only observed and still reaches the area.
bool BlockingCard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        follow();
        if (m_blocking) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void BlockingCard::follow() {
    if (!m_area) return;
    setGeometry(m_area->rect());
    const QSize card = m_card->sizeHint();
    // With a spinner of 28 and a padding of 24 on each side the card is 76 square; in an area of
    // 400 by 300 it sits at 162, 112.
    m_card->setGeometry((width() - card.width()) / 2, (height() - card.height()) / 2, card.width(), card.height());
}

void BlockingCard::paintEvent(QPaintEvent *) {
    QColor barrier = themeFor(this).colors.foreground;
    barrier.setAlphaF(0.12f);
    QPainter(this).fillRect(rect(), barrier);
}

// An ignored key or mouse event would travel on to the area, the barrier's parent; accepting ends
// it here.
void BlockingCard::keyPressEvent(QKeyEvent *event) { event->accept(); }

void BlockingCard::mousePressEvent(QMouseEvent *event) { event->accept(); }

void BlockingCard::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

// Returning true reports Tab as handled although nothing moved, which holds the focus on the
// barrier.
bool BlockingCard::focusNextPrevChild(bool) { return true; }
