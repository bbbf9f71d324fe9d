/*
 * Lays visible children out in equal-width columns whose number follows the available width, and
 * works out the height this takes. Measuring and positioning both run through place(), so
 * heightForWidth and setGeometry agree on the rows for the same width. Only the positioning pass
 * moves children and updates the stored column count.
 */
#include "app/quote/screen/field_grid.h"

#include "app/quote/screen/quote_screen_state.h"

#include <QWidget>

FieldGridLayout::FieldGridLayout(int maxColumns, int minWidth, QWidget *parent)
    : QLayout(parent), m_maxColumns(maxColumns), m_minWidth(minWidth) {
    setContentsMargins(0, 0, 0, 0);
}

FieldGridLayout::~FieldGridLayout() {
    // takeAt(0) returns null once the list is empty, which ends the loop. Deleting an item does
    // not delete its widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FieldGridLayout::setMaxColumns(int columns) {
    if (columns == m_maxColumns) return;
    m_maxColumns = columns;
    invalidate();
}

void FieldGridLayout::setMinWidth(int width) {
    if (width == m_minWidth) return;
    m_minWidth = width;
    invalidate();
}

void FieldGridLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FieldGridLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FieldGridLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// Drops only explicitly hidden widgets: one whose parent is not shown yet still counts, as do
// items without a widget.
QList<QLayoutItem *> FieldGridLayout::visibleItems() const {
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items)
        if (!item->widget() || !item->widget()->isHidden()) items << item;
    return items;
}

int FieldGridLayout::heightForWidth(int width) const {
    // With apply false, place() changes no member and moves no child, so the cast keeps this
    // method const in effect.
    return const_cast<FieldGridLayout *>(this)->place(QRect(0, 0, width, 0), false);
}

QSize FieldGridLayout::sizeHint() const {
    const int width = m_minWidth * m_maxColumns + kGap * (m_maxColumns - 1);
    return {width, heightForWidth(width)};
}

// The height follows the width (heightForWidth); a minimum height taken at
// the narrowest width would stack every child and force needless scrolling.
QSize FieldGridLayout::minimumSize() const { return {qMin(m_minWidth, 60), 0}; }

void FieldGridLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FieldGridLayout::place(const QRect &rect, bool apply) {
    const int columns = QuoteScreenState::gridColumns(rect.width(), m_maxColumns, m_minWidth);
    if (apply) m_columns = columns;
    // Needs at least one column. The division rounds down: three columns in 500 give (500 - 24) /
    // 3 = 158, with 2 pixels left over at the right.
    const int cell = (rect.width() - (columns - 1) * kGap) / columns;
    const QList<QLayoutItem *> items = visibleItems();
    int y = rect.top();
    int height = 0;
    for (qsizetype start = 0; start < items.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < qMin(items.size(), start + columns); ++i) {
            QLayoutItem *item = items[i];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(cell) : item->sizeHint().height();
            rowHeight = qMax(rowHeight, h);
        }
        for (qsizetype i = start; i < qMin(items.size(), start + columns); ++i) {
            if (apply) {
                const int x = rect.left() + int(i - start) * (cell + kGap);
                items[i]->setGeometry(QRect(x, y, cell, rowHeight));
            }
        }
        y += rowHeight + kGap;
        // Gaps count only between rows: two rows of 40 give 92.
        height += rowHeight + (start == 0 ? 0 : kGap);
    }
    return height;
}
