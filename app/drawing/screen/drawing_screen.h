#pragma once

// The drawing tool's screen. The shell builds it once and keeps it alive for
// the whole process; the screen's state lives in its DrawingController, which
// generates the first drawing at once. The records panel wraps the whole
// workspace (form, toolbar, preview, statistics and export bar) and saves and
// opens the drawing as a cloud record through the controller.
#include "app/cloud/project_records.h"
#include "app/drawing/screen/drawing_controller.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/tool_screen.h"

#include <QPointer>
#include <QWidget>

class CloudProjects;

namespace drawing {
class DrawingWorkspace;
}

class DrawingScreen : public ToolScreen {
    Q_OBJECT
public:
    // `cloud` is the process's client (owned by the shell); `records` lets
    // tests shorten the panel's retry interval and clock.
    explicit DrawingScreen(CloudProjects *cloud, QWidget *parent = nullptr, ProjectRecordsOptions records = {});
    ~DrawingScreen() override;

    drawing::DrawingController *controller() const { return m_controller; }
    drawing::DrawingWorkspace *workspace() const { return m_workspace; }
    ProjectRecords *records() const { return m_records; }

    // The layout and power settings for the quotation tool, read from the
    // form as it stands; throws drawing::FormatError with the broken rule.
    drawing::DrawingHandOver quoteDrawing() const;

    // The toast this screen showed last.
    const ToastHandle &lastToast() const { return m_toastEntry; }

protected:
    void configChanged(const ToolScreenConfig &old) override;

private:
    ProjectRecordsConfig recordsConfig(CloudProjects *cloud);
    QWidget *buildWorkspace(QWidget *recordsSection, QWidget *saveAction);
    void scheduleRefresh();
    void refresh();
    void syncRecords();
    void showToast(const QString &message, bool error);
    void startExport(const QString &format);

    drawing::DrawingController *m_controller;
    drawing::DrawingWorkspace *m_workspace = nullptr;  // inside the records panel
    ProjectRecords *m_records = nullptr;
    bool m_refreshQueued = false;
    ToastHandle m_toastEntry;
};
