#pragma once

// The video tool's workspace: the left panel "整体配置" (always shown; the
// shell reserves its width for this tool) and the main content card with the
// preview toolbar, the canvas and the export bar. It holds the workspace's
// keyboard focus (a press on the canvas gives it the focus) and reads every key
// pressed while the focus is anywhere inside it through the editor's key map,
// before the focused control sees it: a clicked button would otherwise take
// the arrows for moving the focus. Text fields and open popups keep their keys.
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class WorkbenchContent;
class WorkbenchSidebar;

namespace effect {

class EffectEditor;
class EffectExportBar;
class EffectPreviewToolbar;
class LedPanelInspector;
class SceneCanvasArea;
class SceneSidebar;

class EffectWorkspace : public QWidget {
    Q_OBJECT
public:
    // `saveAction` (may be null) is the records panel's save action.
    EffectWorkspace(EffectEditor *editor, QWidget *saveAction, QWidget *parent = nullptr);
    ~EffectWorkspace() override;

    // Follows a change of the model (bars, canvas size, progress card).
    void refresh();
    // Repaints the canvas for a counted tick.
    void repaintCanvas();

    EffectPreviewToolbar *toolbar() const { return m_toolbar; }
    SceneCanvasArea *canvasArea() const { return m_canvas; }
    EffectExportBar *exportBar() const { return m_exportBar; }
    WorkbenchContent *content() const { return m_content; }
    WorkbenchSidebar *sidebar() const { return m_sidebar; }
    SceneSidebar *scenePanel() const { return m_scenePanel; }
    LedPanelInspector *inspector() const { return m_inspector; }
    // clamp(0.29 × W, 216, 300).
    static int inspectorWidth(int workspaceWidth);
    // The left panel's column, for its sections.
    QVBoxLayout *sidebarColumn() const { return m_sidebarColumn; }

    // True when the widget with the keyboard focus edits text.
    static bool editsText(const QWidget *focus);
    // True when the focus is in an open popup (a select's menu, a colour
    // picker) or on a select whose menu is open: the arrows are its own.
    static bool inOpenPopup(const QWidget *focus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<EffectEditor> m_editor;
    EffectPreviewToolbar *m_toolbar;
    SceneCanvasArea *m_canvas;
    EffectExportBar *m_exportBar;
    WorkbenchContent *m_content;
    WorkbenchSidebar *m_sidebar;
    QVBoxLayout *m_sidebarColumn;
    SceneSidebar *m_scenePanel;
    LedPanelInspector *m_inspector;
};

}  // namespace effect
