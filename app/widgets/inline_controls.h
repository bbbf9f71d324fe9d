#pragma once

// A row of controls that wraps: left to right, 8 apart, further lines 8
// lower, each item centred vertically on its line.
#include <QLayout>
#include <QWidget>

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The number of lines at a width (for tests).
    int lineCount(int width) const;

private:
    int doLayout(const QRect &rect, bool apply, int *lines = nullptr) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

class InlineControls : public QWidget {
    Q_OBJECT
public:
    explicit InlineControls(QList<QWidget *> children = {}, QWidget *parent = nullptr);
    // Replaces the children (the old ones are deleted).
    void setChildren(QList<QWidget *> children);
    FlowLayout *flow() const { return m_flow; }

private:
    FlowLayout *m_flow;
};
