#pragma once

// The video tool's screen. The shell keeps it alive in its stack and hands it
// the active flag and the edit shortcuts through its configuration. Its state
// is the widget-free EffectEditor; the workspace only shows it. The preview
// clock runs only while the tool is the one shown.
#include "app/cloud/export_draft.h"
#include "app/cloud/project_records.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/tool_screen.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

class BusyRunner;
class CloudProjects;
class TaskScope;

namespace effect {
class EffectEditor;
class EffectWorkspace;
}  // namespace effect

class EffectScreen : public ToolScreen {
    Q_OBJECT
public:
    // `cloud` is the process's client (owned by the shell); `records` lets
    // tests shorten the records panel's retry interval and clock.
    explicit EffectScreen(CloudProjects *cloud, QWidget *parent = nullptr, ProjectRecordsOptions records = {});
    ~EffectScreen() override;

    CloudProjects *cloud() const { return m_cloud; }
    effect::EffectEditor *editor() const { return m_editor; }
    effect::EffectWorkspace *workspace() const { return m_workspace; }
    BusyRunner *runner() const { return m_runner; }
    ProjectRecords *records() const { return m_records; }
    // The toast this screen showed last.
    const ToastHandle &lastToast() const { return m_lastToast; }

    // The export bar's actions.
    void exportPng();
    void exportVideo();
    void previewScene();

protected:
    void configChanged(const ToolScreenConfig &old) override;

private:
    [[nodiscard]] QCoro::Task<> runPreview();
    ProjectRecordsConfig recordsConfig(CloudProjects *cloud);
    QWidget *buildWorkspace(QWidget *recordsSection, QWidget *saveAction);
    void syncRecords();
    void scheduleRefresh();
    void showNotice(const QString &message, bool error);

    CloudProjects *m_cloud = nullptr;  // owned by the shell for the whole process
    effect::EffectEditor *m_editor;
    effect::EffectWorkspace *m_workspace = nullptr;  // inside the records panel
    ProjectRecords *m_records = nullptr;
    ExportDraft m_draft;
    BusyRunner *m_runner;
    ToastHandle m_lastToast;
    bool m_refreshQueued = false;
    std::unique_ptr<TaskScope> m_tasks;  // by pointer: the shell, which includes this header, has its own runDetached
};
