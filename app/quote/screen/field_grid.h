#pragma once

// The form's responsive grid: as many columns of at least `minWidth` as the
// width allows (at most `maxColumns`), every child as wide as a column, rows
// and columns 12 apart, children in order.
#include <QLayout>
#include <QList>

class FieldGridLayout : public QLayout {
public:
    static constexpr int kGap = 12;

    FieldGridLayout(int maxColumns, int minWidth, QWidget *parent = nullptr);
    ~FieldGridLayout() override;

    void setMaxColumns(int columns);
    void setMinWidth(int width);
    int maxColumns() const { return m_maxColumns; }
    // The columns of the last geometry.
    int columns() const { return m_columns; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply);
    QList<QLayoutItem *> visibleItems() const;

    QList<QLayoutItem *> m_items;
    int m_maxColumns;
    int m_minWidth;
    int m_columns = 1;
};
