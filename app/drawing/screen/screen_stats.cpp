/*
 * Shows the statistics of the controller's model as self-painted cells. DrawingStats::refresh()
 * compares model and view with those last shown, and on a change rebuild() deletes the widgets and
 * creates new ones. StatGrid takes its columns from statGridMetrics() both when it reports a
 * height and when it places cells, so the two agree for the same width. StatCell likewise uses the
 * same fonts for measuring and for painting.
 */
#include "app/drawing/screen/screen_stats.h"

#include "app/drawing/drawing_error.h"
#include "app/drawing/screen/screen_layout.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/app_label.h"
#include "app/widgets/divider_line.h"
#include "app/widgets/inline_controls.h"
#include "app/widgets/kit_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace drawing {

namespace {
constexpr int kLabelGap = 6;
// Both heightForWidth() and place() must use this gap, or the last row would not end at the
// reported height.
constexpr int kRowGap = 20;
}  // namespace

// ---- StatCell ----

StatCell::StatCell(Statistic statistic, bool total, QWidget *parent)
    : QWidget(parent), m_statistic(std::move(statistic)), m_total(total) {
    // The cell paints its text itself, so the accessible name is what a screen reader gets: label,
    // value and, if there is one, the unit. It reads m_statistic because the parameter has already
    // been moved from.
    setAccessibleName(m_statistic.label + QLatin1Char(' ') + m_statistic.value +
                      (m_statistic.unit.isEmpty() ? QString() : QLatin1Char(' ') + m_statistic.unit));
    // The height stays at the size hint, since extra height would only leave empty space under the
    // value.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Looked up on each call rather than stored, so measuring and painting follow the current theme.
QFont StatCell::labelFont() const { return uiFont(themeFor(this).typography.smallPixelSize); }

QFont StatCell::valueFont() const {
    const Typography &type = themeFor(this).typography;
    return uiFont(m_total ? type.largePixelSize : type.bodyPixelSize, QFont::DemiBold);
}

// The width is the larger of the label and the value with its unit. The space and the unit are
// measured in the label font because paintEvent() draws them in it. Rounding up keeps fractional
// widths from being cut off. The height depends on the fonts alone, not on the texts.
QSize StatCell::sizeHint() const {
    const QFontMetricsF label(labelFont());
    const QFontMetricsF value(valueFont());
    double width =
        std::max(label.horizontalAdvance(m_statistic.label),
                 value.horizontalAdvance(m_statistic.value) +
                     (m_statistic.unit.isEmpty() ? 0 : label.horizontalAdvance(QLatin1Char(' ') + m_statistic.unit)));
    return QSize(int(std::ceil(width)), int(std::ceil(label.height() + kLabelGap + value.height())));
}

void StatCell::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Theme &theme = themeFor(this);
    const QFont lf = labelFont();
    const QFont vf = valueFont();
    const QFontMetricsF label(lf);
    const QFontMetricsF value(vf);
    painter.setFont(lf);
    painter.setPen(theme.colors.mutedForeground);
    // drawText() at a point expects the baseline, hence the ascent. A label wider than the cell is
    // elided, while the value below is drawn in full.
    painter.drawText(QPointF(0, label.ascent()), label.elidedText(m_statistic.label, Qt::ElideRight, width()));
    const double top = label.height() + kLabelGap;
    // Value and unit share this baseline although their fonts may differ in size. With a label
    // height of 16 and a value ascent of 14 it lies at 16 + 6 + 14 = 36.
    const double baseline = top + value.ascent();
    painter.setFont(vf);
    painter.setPen(m_total ? theme.colors.primary : theme.colors.foreground);
    painter.drawText(QPointF(0, baseline), m_statistic.value);
    if (!m_statistic.unit.isEmpty()) {
        painter.setFont(lf);
        painter.setPen(theme.colors.mutedForeground);
        painter.drawText(QPointF(value.horizontalAdvance(m_statistic.value) + label.horizontalAdvance(QLatin1Char(' ')),
                                 baseline),
                         m_statistic.unit);
    }
}

// ---- StatGrid ----

StatGrid::StatGrid(std::vector<Statistic> items, bool compact, QWidget *parent) : QWidget(parent), m_compact(compact) {
    for (auto &item : items)
        m_cells << new StatCell(std::move(item), false, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int StatGrid::columns() const { return statGridMetrics(width(), m_compact).columns; }

// Rows are rounded up. At width 744, not compact, (744 + 24) / (168 + 24) gives 4 columns, so 12
// cells fill (12 + 3) / 4 = 3 rows; with cells 40 high the result is 3 × 40 + 2 × 20 = 160. The
// first cell can stand for the rest, because a grid holds no totals and so its cells use the same
// fonts.
int StatGrid::heightForWidth(int width) const {
    if (m_cells.isEmpty()) return 0;
    const StatGridMetrics m = statGridMetrics(width, m_compact);
    const int rows = (int(m_cells.size()) + m.columns - 1) / m.columns;
    const int cellHeight = m_cells.first()->sizeHint().height();
    return rows * cellHeight + (rows - 1) * kRowGap;
}

// The preferred width is four columns of 168 with three gaps of 24, that is 744, and the height is
// the one needed at that width.
QSize StatGrid::sizeHint() const { return QSize(4 * 168 + 3 * 24, heightForWidth(4 * 168 + 3 * 24)); }

// The height comes from heightForWidth; a minimum taken at the narrowest
// width (one column) would make the block far taller than it is.
QSize StatGrid::minimumSizeHint() const { return QSize(0, 0); }

void StatGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// The cell height comes from the theme's fonts at the time of the call, so the cells are placed
// again with the values valid when the grid appears.
void StatGrid::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    place();
}

void StatGrid::place() {
    if (m_cells.isEmpty()) return;
    const StatGridMetrics m = statGridMetrics(width(), m_compact);
    const int cellHeight = m_cells.first()->sizeHint().height();
    for (int i = 0; i < m_cells.size(); ++i) {
        const int row = i / m.columns;
        const int column = i % m.columns;
        // Each position is computed from the exact cell width and rounded only afterwards, so
        // errors do not add up across a row. At width 745 a cell is 168.25 wide, and the fourth
        // starts at 3 × 192.25 = 576.75, rounded to 577.
        const double x = column * (m.cellWidth + m.gap);
        m_cells[i]->setGeometry(QRect(int(std::round(x)), row * (cellHeight + kRowGap), int(m.cellWidth), cellHeight));
    }
}

// ---- DrawingStats ----

DrawingStats::DrawingStats(DrawingController *controller, bool compact, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_compact(compact) {
    setAccessibleName(QStringLiteral("结构数据"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    // The layout must exist by now, as refresh() and rebuild() both use it.
    refresh();
}

void DrawingStats::refresh() {
    if (!m_controller) return;
    // Models are compared by pointer. The count check forces the first build, when a null model
    // and an empty view would equal the initial members; rebuild() leaves at least a stretch
    // behind, so later calls can return here.
    if (m_controller->model() == m_model && m_controller->view() == m_view && layout()->count() > 0) return;
    m_model = m_controller->model();
    m_view = m_controller->view();
    rebuild();
}

void DrawingStats::rebuild() {
    auto *column = static_cast<QVBoxLayout *>(layout());
    // takeAt() hands over the item, but deleting an item does not delete its widget, so both are
    // deleted. Nested widgets go with their parent block.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *w = item->widget()) delete w;
        delete item;
    }
    // The old grids and cells are gone, so these pointers must be cleared before the early return
    // below; shown() would otherwise read deleted cells.
    m_structure = nullptr;
    m_power = nullptr;
    m_totals.clear();
    if (!m_model) {
        column->addStretch(1);
        return;
    }
    if (m_view == QLatin1String("power")) {
        try {
            // Nothing enters the layout until powerStats() has returned, so an exception from it
            // leaves no half-built section.
            m_power = new StatGrid(powerStats(*m_model), m_compact, this);
            column->addWidget(m_power);
            column->addWidget(new DividerLine(this));
        } catch (const std::exception &) {
            // A model shown in the power view has passed the power check; a
            // model kept from a structure view may not, and then shows none.
            m_power = nullptr;
        }
    }
    m_structure = new StatGrid(structureStats(*m_model), m_compact, this);
    column->addWidget(m_structure);
    column->addWidget(new DividerLine(this));

    auto *totals = new QWidget(this);
    auto *flow = new FlowLayout(totals, m_compact ? 20 : 48, 16);
    // The totals belong to no grid, so m_totals keeps them for shown().
    for (const Statistic &total : totalStats(*m_model)) {
        auto *cell = new StatCell(total, true, totals);
        flow->addWidget(cell);
        m_totals << cell;
    }
    // Groups the totals with their note at a spacing of 12 instead of the column's 20.
    auto *block = new QWidget(this);
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(12);
    blockLayout->addWidget(totals);
    auto *note = new AppLabel(QStringLiteral("按钢材密度 7850kg/m³ 估算，不含焊缝、连接件与下料损耗。"),
                              AppLabel::Tone::Muted, 12, 400, block);
    note->setWordWrap(true);
    blockLayout->addWidget(note);
    column->addWidget(block);
    // The stretch takes up spare height, so the sections stay together at the top.
    column->addStretch(1);
}

// Copies the statistics in their order on screen: power, structure, totals. A grid that is null,
// such as the power grid outside the power view, is skipped.
QList<Statistic> DrawingStats::shown() const {
    QList<Statistic> out;
    for (StatGrid *grid : {m_power, m_structure}) {
        if (!grid) continue;
        for (StatCell *cell : grid->cells())
            out << cell->statistic();
    }
    for (StatCell *cell : m_totals)
        out << cell->statistic();
    return out;
}

}  // namespace drawing
