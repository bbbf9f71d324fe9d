/*
 * Places two widgets by hand from their size hints, without a QLayout. wrapsAt() decides between
 * one line and two, and heightForWidth() and placeGroups() both ask it, so the reported height
 * matches the placement. A resize places the groups directly; a layout request from either group
 * does so through the event filter.
 */
#include "app/widgets/two_ends_row.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>

TwoEndsRow::TwoEndsRow(QWidget *left, QWidget *right, QWidget *parent) : QWidget(parent), m_left(left), m_right(right) {
    m_left->setParent(this);
    m_right->setParent(this);
    m_left->installEventFilter(this);
    m_right->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool TwoEndsRow::wrapsAt(int width) const {
    // Hints 100 and 84 wide need 200 with the gap: they share a line at 200 and wrap at 199.
    return m_left->sizeHint().width() + kGroupGap + m_right->sizeHint().width() > width;
}

int TwoEndsRow::heightForWidth(int width) const {
    const int lh = m_left->sizeHint().height();
    const int rh = m_right->sizeHint().height();
    return wrapsAt(width) ? lh + kLineGap + rh : std::max(lh, rh);
}

QSize TwoEndsRow::sizeHint() const {
    const QSize l = m_left->sizeHint();
    const QSize r = m_right->sizeHint();
    return QSize(l.width() + kGroupGap + r.width(), std::max(l.height(), r.height()));
}

QSize TwoEndsRow::minimumSizeHint() const {
    // Width 0 forces the wrapped case, so the minimum height is that of two lines: hints 20 and 30
    // high give 20 + 8 + 30 = 58.
    return QSize(std::max(m_left->minimumSizeHint().width(), m_right->minimumSizeHint().width()), heightForWidth(0));
}

void TwoEndsRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeGroups();
}

bool TwoEndsRow::eventFilter(QObject *watched, QEvent *event) {
    // A group's size hint changed: its own layout runs on this event, then
    // both ends are placed again (the height may change too).
    if ((watched == m_left || watched == m_right) && event->type() == QEvent::LayoutRequest) {
        // A filter runs before the watched widget gets the event, hence the zero timer; with
        // `this` as its context, the call is dropped if the row is destroyed first.
        QTimer::singleShot(0, this, [this] { placeGroups(); });
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void TwoEndsRow::placeGroups() {
    const QSize l = m_left->sizeHint();
    const QSize r = m_right->sizeHint();
    if (!wrapsAt(width())) {
        const int h = height();
        m_left->setGeometry(0, (h - l.height()) / 2, std::min(l.width(), width()), l.height());
        m_right->setGeometry(width() - r.width(), (h - r.height()) / 2, r.width(), r.height());
    } else {
        m_left->setGeometry(0, 0, std::min(l.width(), width()), l.height());
        m_right->setGeometry(std::max(0, width() - r.width()), l.height() + kLineGap, std::min(r.width(), width()),
                             r.height());
    }
}
