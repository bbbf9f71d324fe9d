#pragma once

// The drawing tool's workspace around the records panel's section and save
// action: the form in the sidebar "输入参数" (from 680 wide) or at the top of
// the drawing area, the toolbar, the drawing area (preview and statistics)
// and the export bar.
#include "app/widgets/workbench_export_bar.h"

#include <QPointer>
#include <QWidget>

class PanelCard;
class QScrollArea;
class QVBoxLayout;
class SelectField;
class WorkbenchBarButton;
class WorkbenchContent;
class WorkbenchSidebar;

namespace drawing {

class DrawingController;
class DrawingForm;
class DrawingPreview;
class DrawingStats;
class DrawingToolbar;

class DrawingExportBar : public WorkbenchExportBar {
    Q_OBJECT
public:
    explicit DrawingExportBar(DrawingController *controller, QWidget *parent = nullptr);
    void refresh();

    SelectField *sizeSelect() const { return m_size; }
    const QList<WorkbenchBarButton *> &buttons() const { return m_buttons; }

signals:
    // The user asked for an export: "svg", "png" or "pdf".
    void exportRequested(const QString &format);

private:
    QPointer<DrawingController> m_controller;
    SelectField *m_size;
    QList<WorkbenchBarButton *> m_buttons;
    bool m_exporting = false;
};

// The preview and the statistics: side by side with an inspector (the form
// in the sidebar and at least 620 wide), else one scrolling column that
// also carries the form card and the records section when they are not in
// the sidebar.
class DrawingArea : public QWidget {
    Q_OBJECT
public:
    DrawingArea(DrawingController *controller, QWidget *parent = nullptr);

    void setWide(bool wide);
    bool isWide() const { return m_wide; }
    bool isSplit() const { return m_split; }
    // Puts the form and records blocks into the column (narrow workspaces).
    void adoptForm(QWidget *formBlock, QWidget *records);
    void refresh();

    DrawingPreview *preview() const { return m_preview; }
    DrawingStats *compactStats() const { return m_compactStats; }
    DrawingStats *fullStats() const { return m_fullStats; }
    WorkbenchSidebar *inspector() const { return m_inspector; }
    QScrollArea *column() const { return m_column; }
    PanelCard *formCard() const { return m_formCard; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QPointer<DrawingController> m_controller;
    bool m_wide = true;
    bool m_split = false;
    bool m_arranged = false;
    DrawingPreview *m_preview;
    DrawingStats *m_compactStats;
    DrawingStats *m_fullStats;
    // Split: the preview beside the inspector.
    QWidget *m_splitRow;
    QWidget *m_splitPreviewSlot;
    WorkbenchSidebar *m_inspector;
    // Column: form card and records (narrow only), preview, divider, statistics.
    QScrollArea *m_column;
    QWidget *m_columnBody;
    QWidget *m_formBlock;
    PanelCard *m_formCard;
    QWidget *m_formCardHolder;
    QWidget *m_columnPreviewSlot;
};

class DrawingWorkspace : public QWidget {
    Q_OBJECT
public:
    // `records` and `saveAction` come from the records panel.
    DrawingWorkspace(DrawingController *controller, QWidget *records, QWidget *saveAction, QWidget *parent = nullptr);

    void refresh();
    bool formInSidebar() const { return m_wide; }
    QSize minimumSizeHint() const override;

    DrawingForm *form() const { return m_form; }
    DrawingToolbar *toolbar() const { return m_toolbar; }
    DrawingArea *area() const { return m_area; }
    DrawingExportBar *exportBar() const { return m_exportBar; }
    WorkbenchSidebar *sidebar() const { return m_sidebar; }
    WorkbenchContent *content() const { return m_content; }
    QWidget *records() const { return m_records; }

signals:
    void exportRequested(const QString &format);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QPointer<DrawingController> m_controller;
    bool m_wide = false;
    bool m_arranged = false;
    DrawingForm *m_form;
    QPointer<QWidget> m_records;
    DrawingToolbar *m_toolbar;
    DrawingArea *m_area;
    DrawingExportBar *m_exportBar;
    WorkbenchSidebar *m_sidebar;
    QWidget *m_sidebarHolder;  // stays the sidebar's child; the form moves in and out
    WorkbenchContent *m_content;
};

}  // namespace drawing
