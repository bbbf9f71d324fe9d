#pragma once

// The video tool's screen. The shell keeps it alive in its stack and hands it
// the active flag and the edit shortcuts through its configuration. Its state
// is the widget-free EffectEditor; the workspace only shows it. The preview
// clock runs only while the tool is the one shown.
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
    explicit EffectScreen(CloudProjects *cloud, QWidget *parent = nullptr);
    ~EffectScreen() override;

    CloudProjects *cloud() const { return m_cloud; }
    effect::EffectEditor *editor() const { return m_editor; }
    effect::EffectWorkspace *workspace() const { return m_workspace; }
    BusyRunner *runner() const { return m_runner; }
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
    void scheduleRefresh();
    void showNotice(const QString &message, bool error);

    CloudProjects *m_cloud = nullptr;  // owned by the shell for the whole process
    effect::EffectEditor *m_editor;
    effect::EffectWorkspace *m_workspace;
    BusyRunner *m_runner;
    ToastHandle m_lastToast;
    bool m_refreshQueued = false;
    std::unique_ptr<TaskScope> m_tasks;  // by pointer: the shell, which includes this header, has its own runDetached
};
