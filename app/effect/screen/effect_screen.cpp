#include "app/effect/screen/effect_screen.h"

#include "app/async/busy_runner.h"
#include "app/effect/screen/effect_bars.h"
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_playback.h"
#include "app/widgets/app_dialog.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace effect;

namespace {

QCoro::Task<> nothing() { co_return; }

}  // namespace

EffectScreen::EffectScreen(CloudProjects *cloud, QWidget *parent)
    : ToolScreen(parent),
      m_cloud(cloud),
      m_editor(new EffectEditor(this)),
      m_runner(new BusyRunner(this)),
      m_tasks(std::make_unique<TaskScope>()) {
    setObjectName(QStringLiteral("EffectScreen"));
    m_workspace = new EffectWorkspace(m_editor, nullptr, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_workspace);

    connect(m_editor, &EffectEditor::changed, this, &EffectScreen::scheduleRefresh);
    connect(m_editor, &EffectEditor::frame, m_workspace, &EffectWorkspace::repaintCanvas);
    connect(m_editor, &EffectEditor::notice, this, &EffectScreen::showNotice);
    connect(m_workspace->exportBar(), &EffectExportBar::pngRequested, this, &EffectScreen::exportPng);
    connect(m_workspace->exportBar(), &EffectExportBar::videoRequested, this, &EffectScreen::exportVideo);
    connect(m_workspace->exportBar(), &EffectExportBar::previewRequested, this, &EffectScreen::previewScene);
    m_runner->setFailureHandler([this](std::exception_ptr) { showNotice(QStringLiteral("操作失败"), true); });
}

EffectScreen::~EffectScreen() {
    m_editor->dispose();
    m_lastToast.dismiss();
}

void EffectScreen::configChanged(const ToolScreenConfig &old) {
    if (old.userId != config().userId) m_editor->setUserId(config().userId);
    if (old.editShortcuts != config().editShortcuts) m_editor->setShortcuts(config().editShortcuts);
    if (old.active != isActive()) m_editor->setActive(isActive());
}

void EffectScreen::scheduleRefresh() {
    // The canvas follows at once (a drag must not lag a turn); the bars once per turn.
    m_workspace->repaintCanvas();
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        m_workspace->refresh();
    });
}

void EffectScreen::showNotice(const QString &message, bool error) {
    if (!m_editor->mounted()) return;
    m_lastToast.dismiss();
    m_lastToast = showAppToast(this, message, std::chrono::seconds(4), error);
}

void EffectScreen::exportPng() {
    const QPointer<EffectEditor> editor(m_editor);
    m_runner->run([editor] { return editor ? editor->exportPng() : nothing(); }, "Could not export the PNG: ");
}

void EffectScreen::exportVideo() {
    const QPointer<EffectEditor> editor(m_editor);
    m_runner->run([editor] { return editor ? editor->exportVideo() : nothing(); },
                  "Could not export the video: ");
}

void EffectScreen::previewScene() {
    m_runner->run([this] { return runPreview(); }, "Could not show the preview: ");
}

QCoro::Task<> EffectScreen::runPreview() {
    if (!m_editor->assetsReady(QStringLiteral("预览"))) co_return;
    EffectEditor *editor = m_editor;
    const double period = editor->exportDuration().toDouble();
    auto dialog = showAppDialog<bool>(this, [editor, period](DialogRoute *) {
        AppDialogConfig config;
        config.title = QStringLiteral("场景预览");
        config.body = new ScenePlayback(editor, period);
        config.maxWidth = 960;
        config.minWidth = 480;
        return new AppDialog(config);
    });
    co_await m_tasks->wait(std::move(dialog));
}
