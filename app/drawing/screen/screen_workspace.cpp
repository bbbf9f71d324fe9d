/*
 * Lays out the drawing screen and rearranges it as its width changes. Two decisions are nested:
 * the workspace chooses whether the form and records stand in the sidebar or in the drawing area's
 * column, then tells the area, which chooses between a split view and a single scrolling column.
 * The form, the records and the preview exist once each and are moved between holders, so their
 * state survives a switch, while the statistics exist twice, one set per view. refresh() passes
 * down from the workspace to each part, and export requests pass up through signals.
 */
#include "app/drawing/screen/screen_workspace.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/drawing/screen/screen_form.h"
#include "app/drawing/screen/screen_layout.h"
#include "app/drawing/screen/screen_preview.h"
#include "app/drawing/screen/screen_stats.h"
#include "app/drawing/screen/screen_toolbar.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/divider_line.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_export_bar.h"
#include "app/widgets/workbench_sidebar.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace drawing {

namespace {

// Sets the margins to zero explicitly, since a new layout otherwise takes them from the style.
QVBoxLayout *bareColumn(QWidget *widget, int spacing = 0) {
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Moves `widget` to the end of `layout` (reparenting it) unless it is there.
void place(QWidget *widget, QLayout *layout) {
    // The records widget is held through a QPointer, so it may be null here once its owner has
    // deleted it.
    if (!widget) return;
    // Adding it again would move it behind its siblings and reparent for nothing; arrange() runs
    // on every resize, so this is the usual way out.
    if (widget->parentWidget() == layout->parentWidget() && layout->indexOf(widget) >= 0) return;
    layout->addWidget(widget);
    // Changing a QWidget's parent hides it, so it has to be shown again.
    widget->show();
}

}  // namespace

// ---- DrawingExportBar ----

DrawingExportBar::DrawingExportBar(DrawingController *controller, QWidget *parent)
    : WorkbenchExportBar({QStringLiteral("导出当前图纸"), {}}, parent), m_controller(controller) {
    SelectFieldConfig size;
    for (const QString &value : kPngSizes)
        size.options.append({value, value + QStringLiteral(" px"), {}});
    size.value = controller->pngSize();
    // An invalid QVariant stands for no choice and reaches the controller as nullopt rather than
    // as an empty string.
    size.onChanged = [this](const QVariant &value) {
        if (m_controller)
            m_controller->setPngSize(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    };
    m_size = new SelectField(size);
    m_size->setFixedWidth(120);
    m_size->setAccessibleName(QStringLiteral("输出宽度"));
    m_size->trigger()->setAccessibleName(QStringLiteral("输出宽度"));

    QList<QWidget *> actions{m_size};
    // The order matters: refresh() finds a button's format by its position, so its own list must
    // stay svg, png, pdf.
    const std::pair<const char *, QString> formats[] = {{"svg", QStringLiteral("导出 SVG")},
                                                        {"png", QStringLiteral("导出 PNG")},
                                                        {"pdf", QStringLiteral("导出 PDF")}};
    for (const auto &[format, label] : formats) {
        const QString key = QString::fromLatin1(format);
        WorkbenchBarButtonConfig button;
        button.label = label;
        button.icon = icons::download;
        button.onPressed = [this, key] { emit exportRequested(key); };
        auto *widget = new WorkbenchBarButton(button);
        m_buttons << widget;
        actions << widget;
    }
    applyExport({QStringLiteral("导出当前图纸"), actions});
    refresh();
}

void DrawingExportBar::refresh() {
    if (!m_controller) return;
    // Applied only on a difference, so an unchanged size does not reconfigure the field on each
    // refresh.
    if (m_size->config().value != QVariant(m_controller->pngSize())) {
        SelectFieldConfig size = m_size->config();
        size.value = m_controller->pngSize();
        m_size->applyConfig(size);
    }
    const bool exporting = m_controller->exporting();
    // The buttons depend on this flag alone, so they are rebuilt only when an export starts or
    // ends. The size above is synchronised first because this return would skip it.
    if (exporting == m_exporting) return;
    m_exporting = exporting;
    for (int i = 0; i < m_buttons.size(); ++i) {
        WorkbenchBarButtonConfig config = m_buttons[i]->barConfig();
        // Button 1, for example, gets "png" back, the key it was created with.
        const QString key = QStringList{QStringLiteral("svg"), QStringLiteral("png"), QStringLiteral("pdf")}[i];
        // While an export runs the handler is empty, so a press cannot emit another request; the
        // end of the export puts the handler back.
        config.onPressed = exporting ? std::function<void()>()
                                     : std::function<void()>([this, key] { emit exportRequested(key); });
        config.disabledReason = exporting ? QStringLiteral("正在导出") : QString();
        m_buttons[i]->applyBarConfig(config);
    }
}

// ---- DrawingArea ----

DrawingArea::DrawingArea(DrawingController *controller, QWidget *parent) : QWidget(parent), m_controller(controller) {
    // Created without a parent; arrange() puts the preview into the slot of whichever view is
    // chosen.
    m_preview = new DrawingPreview(controller);
    m_compactStats = new DrawingStats(controller, true);
    m_fullStats = new DrawingStats(controller, false);

    auto *layout = bareColumn(this);

    // The split row and the column below are both built now and share one layout; arrange() shows
    // one and hides the other.
    m_splitRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_splitRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_splitPreviewSlot = new QWidget(m_splitRow);
    bareColumn(m_splitPreviewSlot);
    row->addWidget(m_splitPreviewSlot, 1);
    WorkbenchSidebarConfig inspector;
    inspector.title = QStringLiteral("结构数据");
    inspector.inspector = true;
    inspector.showTitle = false;
    inspector.width = 280;
    inspector.child = m_compactStats;
    inspector.padding = QMargins(16, 16, 16, 16);
    m_inspector = new WorkbenchSidebar(inspector, m_splitRow);
    row->addWidget(m_inspector);
    layout->addWidget(m_splitRow);

    m_column = new QScrollArea(this);
    m_column->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which is why the column can do without a horizontal
    // scroll bar.
    m_column->setWidgetResizable(true);
    m_column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useKitScrollBars(m_column);
    m_column->viewport()->setAutoFillBackground(false);
    m_columnBody = new QWidget;
    auto *body = bareColumn(m_columnBody);
    m_formBlock = new QWidget(m_columnBody);
    auto *formLayout = new QVBoxLayout(m_formBlock);
    formLayout->setContentsMargins(16, 16, 16, 16);
    formLayout->setSpacing(16);
    m_formCardHolder = new QWidget;
    bareColumn(m_formCardHolder);
    PanelCardConfig card;
    card.title = QStringLiteral("输入参数");
    card.children = {m_formCardHolder};
    m_formCard = new PanelCard(card, m_formBlock);
    formLayout->addWidget(m_formCard);
    body->addWidget(m_formBlock);
    m_columnPreviewSlot = new QWidget(m_columnBody);
    bareColumn(m_columnPreviewSlot);
    body->addWidget(m_columnPreviewSlot);
    body->addWidget(new DividerLine(m_columnBody));
    auto *statsBlock = new QWidget(m_columnBody);
    auto *statsLayout = new QVBoxLayout(statsBlock);
    statsLayout->setContentsMargins(16, 16, 16, 16);
    statsLayout->addWidget(m_fullStats);
    body->addWidget(statsBlock);
    // Takes up spare height, so short content stays at the top instead of being spread out.
    body->addStretch(1);
    m_column->setWidget(m_columnBody);
    // Has to follow setWidget(), which turns the body's background filling on.
    m_columnBody->setAutoFillBackground(false);
    layout->addWidget(m_column);
    m_column->hide();
    arrange();
}

void DrawingArea::setWide(bool wide) {
    if (m_wide == wide && m_arranged) return;
    m_wide = wide;
    arrange();
}

// The form goes inside the card and the records below it, in the block around the card. The way
// back is not here: the workspace pulls both out again when it places them in its sidebar.
void DrawingArea::adoptForm(QWidget *formBlock, QWidget *records) {
    place(formBlock, m_formCardHolder->layout());
    place(records, m_formBlock->layout());
}

void DrawingArea::refresh() {
    m_preview->refresh();
    m_compactStats->refresh();
    m_fullStats->refresh();
}

void DrawingArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Safe to repeat: place() leaves a preview that is already in its slot alone, so a plain resize
// only updates sizes and visibility.
void DrawingArea::arrange() {
    const bool split = splitDrawingArea(m_wide, width());
    if (split) {
        place(m_preview, m_splitPreviewSlot->layout());
        // Undoes the fixed height the column view sets; without this the preview would keep that
        // height and not fill the split row.
        m_preview->setMinimumHeight(0);
        m_preview->setMaximumHeight(QWIDGETSIZE_MAX);
        WorkbenchSidebarConfig inspector = m_inspector->config();
        const int w = inspectorWidth(width());
        if (inspector.width != w) {
            inspector.width = w;
            m_inspector->applyConfig(inspector);
        }
        m_column->hide();
        m_splitRow->show();
    } else {
        place(m_preview, m_columnPreviewSlot->layout());
        // A scrolling column offers no height to fill, so the preview's is derived from the area's
        // own height and follows it on resize.
        m_preview->setFixedHeight(previewColumnHeight(height()));
        // A wide workspace can still have an area too narrow to split. The form is in the sidebar
        // then, and its card would stand here empty.
        m_formBlock->setVisible(!m_wide);
        m_splitRow->hide();
        m_column->show();
    }
    m_split = split;
    m_arranged = true;
}

// ---- DrawingWorkspace ----

DrawingWorkspace::DrawingWorkspace(DrawingController *controller, QWidget *records, QWidget *saveAction,
                                   QWidget *parent)
    : QWidget(parent), m_controller(controller), m_records(records) {
    m_form = new DrawingForm(controller);
    m_toolbar = new DrawingToolbar(controller, saveAction);
    m_area = new DrawingArea(controller);
    m_exportBar = new DrawingExportBar(controller);
    // Signal to signal: the workspace only forwards the format and starts no export itself.
    connect(m_exportBar, &DrawingExportBar::exportRequested, this, &DrawingWorkspace::exportRequested);

    auto *contentBody = new QWidget;
    auto *contentLayout = bareColumn(contentBody);
    contentLayout->addWidget(m_toolbar);
    // The only part with a stretch, so extra height goes to the drawing area and not to the bars.
    contentLayout->addWidget(m_area, 1);
    contentLayout->addWidget(m_exportBar);
    WorkbenchContentConfig content;
    content.child = contentBody;
    content.inset = 8;
    m_content = new WorkbenchContent(content, this);

    m_sidebarHolder = new QWidget;
    auto *holder = new QVBoxLayout(m_sidebarHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(16);
    WorkbenchSidebarConfig sidebar;
    sidebar.title = QStringLiteral("输入参数");
    sidebar.showTitle = true;
    sidebar.inspector = false;
    sidebar.width = 260;
    sidebar.child = m_sidebarHolder;
    sidebar.padding = QMargins(16, 8, 16, 16);
    m_sidebar = new WorkbenchSidebar(sidebar, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_content, 1);
    // The sidebar's width follows the workspace's (and the chrome's): it must
    // not hold the workspace at the width it had.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    arrange();
}

// Leaves the sidebar out on purpose: counting it would keep the window from shrinking to the width
// at which the sidebar goes away.
QSize DrawingWorkspace::minimumSizeHint() const { return m_content->minimumSizeHint(); }

// The form is refreshed here in both arrangements, because DrawingArea::refresh() does not reach
// it even while the column holds it.
void DrawingWorkspace::refresh() {
    m_form->refresh();
    m_toolbar->refresh();
    m_area->refresh();
    m_exportBar->refresh();
}

void DrawingWorkspace::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DrawingWorkspace::arrange() {
    // The namespace is needed: inside the class the bare name finds the member function, which
    // takes no width.
    const bool wide = drawing::formInSidebar(width());
    // m_wide starts false, so a narrow first pass would look unchanged; m_arranged makes it run
    // anyway and put the form and records somewhere. Later passes in the same mode only adjust the
    // sidebar's width.
    if (wide == m_wide && m_arranged) {
        if (wide) {
            WorkbenchSidebarConfig sidebar = m_sidebar->config();
            const int w = int(WorkbenchSidebar::widthFor(width()));
            if (sidebar.width != w) {
                sidebar.width = w;
                m_sidebar->applyConfig(sidebar);
            }
        }
        return;
    }
    m_wide = wide;
    m_arranged = true;
    if (wide) {
        // Form before records, since place() appends and the order of the calls is the order on
        // screen.
        place(m_form, m_sidebarHolder->layout());
        place(m_records, m_sidebarHolder->layout());
        WorkbenchSidebarConfig sidebar = m_sidebar->config();
        sidebar.width = int(WorkbenchSidebar::widthFor(width()));
        m_sidebar->applyConfig(sidebar);
        m_sidebar->show();
    } else {
        m_area->adoptForm(m_form, m_records);
        m_sidebar->hide();
    }
    // Follows the move of the form, so the area shows or hides its form block with the contents
    // already settled.
    m_area->setWide(wide);
}

}  // namespace drawing
