/*
 * Arranges controls from left to right and breaks them into further lines when the width runs out.
 * FlowLayout measures and places in one routine, doLayout, so the height it reports for a width
 * and the geometry it later applies come from the same line breaks. InlineControls puts that
 * layout in a widget whose size policy announces height-for-width, and swaps its controls by
 * emptying the layout and filling it again.
 */
#include "app/widgets/inline_controls.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing, int lineSpacing)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns nullptr once the list is empty, which ends the loop. Deleting a layout item
    // does not delete the widget it holds.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

// The preferred width has the non-empty items on one line; wrapping comes in when the parent gives
// less.
QSize FlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += (w > 0 ? m_spacing : 0) + s.width();
        h = qMax(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

// As wide as the widest single item, because a line can break before any item after its first.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::lineCount(int width) const {
    int lines = 0;
    doLayout(QRect(0, 0, width, 0), false, &lines);
    return lines;
}

int FlowLayout::doLayout(const QRect &rect, bool apply, int *lines) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // First split into lines, then place each line centred on its height.
    QList<QList<QLayoutItem *>> rows;
    QList<QLayoutItem *> row;
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        const int w = qMin(item->sizeHint().width(), qMax(1, area.width()));
        // The first item of a line is never wrapped, so no row is empty. With width 100, spacing 8
        // and items of 40, 40 and 30, the second ends at 88 and the third would end at 126, so it
        // starts a new line.
        if (!row.isEmpty() && x + m_spacing + w > area.width()) {
            rows << row;
            row.clear();
            x = 0;
        }
        x += (row.isEmpty() ? 0 : m_spacing) + w;
        row << item;
    }
    if (!row.isEmpty()) rows << row;
    int y = area.top();
    for (const auto &r : rows) {
        int lineHeight = 0;
        for (QLayoutItem *item : r) {
            const int w = qMin(item->sizeHint().width(), qMax(1, area.width()));
            lineHeight = qMax(lineHeight,
                              item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        }
        if (apply) {
            int cx = area.left();
            for (QLayoutItem *item : r) {
                const int w = qMin(item->sizeHint().width(), qMax(1, area.width()));
                const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
                item->setGeometry(QRect(cx, y + (lineHeight - h) / 2, w, h));
                cx += w + m_spacing;
            }
        }
        y += lineHeight + m_lineSpacing;
    }
    if (lines) *lines = int(rows.size());
    // y has one line spacing too many after the last row: two rows of 24 with spacing 8 advance it
    // by 64, and 56 are used.
    const int used = rows.isEmpty() ? 0 : y - m_lineSpacing - area.top();
    return used + m.top() + m.bottom();
}

InlineControls::InlineControls(QList<QWidget *> children, QWidget *parent)
    : QWidget(parent), m_flow(new FlowLayout(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setChildren(std::move(children));
}

void InlineControls::setChildren(QList<QWidget *> children) {
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        // A widget that is also in the new list must survive, as it is added again below.
        if (QWidget *w = item->widget(); w && !children.contains(w)) w->deleteLater();
        delete item;
    }
    for (QWidget *child : children)
        m_flow->addWidget(child);
    updateGeometry();
}
