/*
 * Lays out the tool, with the sidebar on the left and the toolbar, canvas, inspector and export
 * bar on the right, and passes key presses to the editor. All the parts share one editor and read
 * their state from it. After a change refresh() updates every part, while repaintCanvas() only
 * redraws the scene and is cheap enough for each frame. Keys are caught by a filter on the whole
 * application, which acts only when the focus lies inside this widget.
 */
#include "app/effect/screen/effect_workspace.h"

#include "app/effect/screen/effect_bars.h"
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/effect/screen/scene_sidebar.h"
#include "app/effect/screen/led_panel_inspector.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/field_trigger.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_sidebar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace effect {

// Takes 29 percent of the width within fixed limits: 1000 gives 290, 600 gives 216 and 1400 gives
// 300.
int EffectWorkspace::inspectorWidth(int workspaceWidth) { return int(std::clamp(0.29 * workspaceWidth, 216.0, 300.0)); }

EffectWorkspace::EffectWorkspace(EffectEditor *editor, QWidget *saveAction, QWidget *parent)
    : QWidget(parent), m_editor(editor) {
    // A click on a part that takes no focus itself can then give it to the workspace, which the
    // key filter needs.
    setFocusPolicy(Qt::ClickFocus);
    m_toolbar = new EffectPreviewToolbar(editor, saveAction);
    m_canvas = new SceneCanvasArea(editor, this);
    m_exportBar = new EffectExportBar(editor);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    m_inspector = new LedPanelInspector(editor);
    // The width is only provisional before the first layout; resizeEvent sets the real one here
    // and for the sidebar.
    m_inspector->setFixedWidth(inspectorWidth(width()));
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // The canvas alone stretches, so it takes all the width that the inspector leaves.
    middle->addWidget(m_canvas, 1);
    middle->addWidget(m_inspector);
    column->addLayout(middle, 1);
    column->addWidget(m_exportBar);
    WorkbenchContentConfig content;
    content.child = body;
    content.inset = 8;
    m_content = new WorkbenchContent(content, this);

    auto *panel = new QWidget;
    m_sidebarColumn = new QVBoxLayout(panel);
    m_sidebarColumn->setContentsMargins(0, 0, 0, 0);
    m_sidebarColumn->setSpacing(16);
    m_scenePanel = new SceneSidebar(editor);
    m_sidebarColumn->addWidget(m_scenePanel);
    // Must stay the last item: EffectScreen inserts the saved projects just before it, counting
    // from the end.
    m_sidebarColumn->addStretch(1);
    WorkbenchSidebarConfig sidebar;
    sidebar.title = QStringLiteral("整体配置");
    sidebar.showTitle = true;
    sidebar.width = int(WorkbenchSidebar::widthFor(width()));
    sidebar.child = panel;
    sidebar.padding = QMargins(16, 8, 16, 16);
    m_sidebar = new WorkbenchSidebar(sidebar, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_content, 1);
    // The sidebar's width follows the workspace's: it must not hold the
    // workspace at the width it had.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    // The application sees a key before the focused widget does.
    qApp->installEventFilter(this);
}

// The child widgets are deleted after this body, so the filter has to go first or a key could
// still reach a half-destroyed workspace.
EffectWorkspace::~EffectWorkspace() { qApp->removeEventFilter(this); }

void EffectWorkspace::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_inspector->setFixedWidth(inspectorWidth(width()));
    // A copy in which only the width changes, so the title, padding and child stay as they were.
    WorkbenchSidebarConfig sidebar = m_sidebar->config();
    const int w = int(WorkbenchSidebar::widthFor(width()));
    // Widths are whole pixels, so many small resizes end here without configuring the sidebar
    // again.
    if (sidebar.width == w) return;
    sidebar.width = w;
    m_sidebar->applyConfig(sidebar);
}

void EffectWorkspace::refresh() {
    m_toolbar->refresh();
    m_canvas->refresh();
    m_exportBar->refresh();
    m_scenePanel->refresh();
    m_inspector->refresh();
    // update() only asks for a paint, so several calls before the next one cost a single redraw.
    m_canvas->canvas()->update();
}

void EffectWorkspace::repaintCanvas() { m_canvas->canvas()->update(); }

// Tells the editor whether typed keys belong to a text field. A read-only field does not count, so
// shortcuts still work there.
bool EffectWorkspace::editsText(const QWidget *focus) {
    if (!focus) return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(focus)) return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(focus)) return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus)) return !plain->isReadOnly();
    // A spin box holds the focus on behalf of its inner line edit, so the line edit test above
    // does not find it.
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(focus)) return !spin->isReadOnly();
    return false;
}

bool EffectWorkspace::inOpenPopup(const QWidget *focus) {
    // An open trigger can keep the focus itself while its popup is showing, so looking for a
    // popover among the parents would miss this case.
    if (const auto *trigger = dynamic_cast<const FieldTrigger *>(focus); trigger && trigger->open) return true;
    for (const QWidget *w = focus; w; w = w->parentWidget())
        if (qobject_cast<const AppPopover *>(w)) return true;
    return false;
}

// Returning false lets the key go on to its widget as usual; true ends its delivery. So only keys
// that the editor has used are kept from the widget.
bool EffectWorkspace::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !m_editor) return false;
    // A key that the focused widget leaves travels on to its parents: only
    // its first delivery, to the focused widget, is read.
    QWidget *focus = QApplication::focusWidget();
    // With no focus widget the first test already fails, so isAncestorOf never gets a null
    // pointer. The workspace is not its own ancestor and is therefore compared separately. Keys in
    // an open popup stay with the popup.
    if (watched != focus || !(focus == this || isAncestorOf(focus)) || inOpenPopup(focus)) return false;
    const auto *press = static_cast<QKeyEvent *>(event);
    const EditorKey key{press->key(), press->modifiers(), press->isAutoRepeat()};
    // The editor makes the choice, knowing whether text is being typed: a key such as Delete can
    // then edit the field and leave the scene alone.
    if (!m_editor->keyPress(key, editsText(focus))) return false;
    event->accept();
    return true;
}

void EffectWorkspace::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    repaintCanvas();  // the canvas border shows that its keys are live
}

void EffectWorkspace::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // Without this the border would go on showing live keys after the focus had left.
    repaintCanvas();
}

}  // namespace effect
