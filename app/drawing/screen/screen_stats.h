#pragma once

// The statistics of the drawing's model: the power statistics in the power
// view, the twelve structure statistics, the two totals and the note. They
// describe the model of the last successful generation, never the form.
#include "app/drawing/screen/drawing_controller.h"

#include <QPointer>
#include <QWidget>

namespace drawing {

// One statistic: the label in small muted text, 6 below it the value in
// semibold with the unit after it; a total shows its value one size larger
// in the primary colour.
class StatCell : public QWidget {
    Q_OBJECT
public:
    StatCell(Statistic statistic, bool total, QWidget *parent = nullptr);
    const Statistic &statistic() const { return m_statistic; }
    bool isTotal() const { return m_total; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    QFont valueFont() const;
    Statistic m_statistic;
    bool m_total;
};

// Cells in n equal columns, n = floor((w + g) / (m + g)) clamped to 1..2
// (compact) or 1..4; g apart across, rows 20 apart.
class StatGrid : public QWidget {
    Q_OBJECT
public:
    StatGrid(std::vector<Statistic> items, bool compact, QWidget *parent = nullptr);
    int columns() const;
    const QList<StatCell *> &cells() const { return m_cells; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void place();
    QList<StatCell *> m_cells;
    bool m_compact;
};

class DrawingStats : public QWidget {
    Q_OBJECT
public:
    DrawingStats(DrawingController *controller, bool compact, QWidget *parent = nullptr);
    // Rebuilds from the controller's model when it (or the view) changed.
    void refresh();

    StatGrid *structureGrid() const { return m_structure; }
    StatGrid *powerGrid() const { return m_power; }
    QList<StatCell *> totals() const { return m_totals; }
    // Every statistic shown, in order (for tests and assistive technology).
    QList<Statistic> shown() const;

private:
    void rebuild();

    QPointer<DrawingController> m_controller;
    bool m_compact;
    std::shared_ptr<const DrawModel> m_model;
    QString m_view;
    StatGrid *m_structure = nullptr;
    StatGrid *m_power = nullptr;
    QList<StatCell *> m_totals;
};

}  // namespace drawing
