/*
 * Joins the editor to the records panel, the workspace and the toasts, and starts the exports and
 * the preview as tasks. The panel works through callbacks: capture encodes the project, open hands
 * stored bytes to the editor, and buildWorkspace supplies the widget that shows it. Editor changes
 * come back through scheduleRefresh, which updates the panel's flags and the canvas at once and
 * the bars a little later. The editor must exist before the panel, whose callbacks refer to it.
 * The workspace pointer is null until the panel asks for the widget, so it is tested before use.
 */
#include "app/effect/screen/effect_screen.h"

#include "app/async/busy_runner.h"
#include "app/cloud/record_format_error.h"
#include "app/effect/screen/effect_bars.h"
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_playback.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/divider_line.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace effect;

namespace {

// A task that is already done, used in place of an export when the editor is gone.
QCoro::Task<> nothing() { co_return; }

// The records panel's open callback: a project file it cannot read reaches
// the panel as its record-format error, so the user sees the file's message.
QCoro::Task<> openEffectRecord(QPointer<EffectEditor> editor, QString owner, QString projectId, QByteArray bytes) {
    if (!editor) throw std::runtime_error("the video tool is gone");
    // Only ProjectFormatError is translated; other exceptions reach the panel unchanged.
    std::optional<QString> format;
    try {
        // The one test above is enough, because openProject watches for the editor's end itself
        // during its waits.
        auto open = editor->openProject(owner, projectId, bytes);
        co_await open;
    } catch (const ProjectFormatError &error) {
        format = error.message();
    }
    if (format) throw RecordFormatError(*format);
}

}  // namespace

EffectScreen::EffectScreen(CloudProjects *cloud, QWidget *parent, ProjectRecordsOptions records)
    : ToolScreen(parent), m_cloud(cloud), m_editor(new EffectEditor(this)), m_runner(new BusyRunner(this)),
      m_tasks(std::make_unique<TaskScope>()) {
    setObjectName(QStringLiteral("EffectScreen"));
    // Built in the body because recordsConfig reads m_editor, which must be set by then.
    m_records = new ProjectRecords(recordsConfig(cloud), std::move(records), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_records);

    connect(m_editor, &EffectEditor::changed, this, &EffectScreen::scheduleRefresh);
    connect(m_editor, &EffectEditor::notice, this, &EffectScreen::showNotice);
    // The user sees the same general message whatever the exception was.
    m_runner->setFailureHandler([this](std::exception_ptr) { showNotice(QStringLiteral("操作失败"), true); });
}

EffectScreen::~EffectScreen() {
    // The editor is a child object, so Qt deletes it only after this body and after the members
    // are gone. Disposing of it here stops it while the screen is still whole.
    m_editor->dispose();
    m_lastToast.dismiss();
}

ProjectRecordsConfig EffectScreen::recordsConfig(CloudProjects *cloud) {
    // The callbacks can be called late, so those that keep the editor or the screen through these
    // pointers test them first.
    const QPointer<EffectEditor> editor(m_editor);
    const QPointer<EffectScreen> self(this);
    ProjectRecordsConfig config;
    config.cloud = cloud;
    config.kind = ProjectKind::video;
    config.active = isActive();
    config.enabled = true;
    // Bytes and links are taken in one call, so both describe the same state. The links go into
    // the hook, which runs once the record id is known.
    config.capture = [editor]() -> RecordCapture {
        if (!editor) throw std::runtime_error("the video tool is gone");
        EffectEditor::ProjectCapture capture;
        try {
            capture = editor->captureProject();
        } catch (const ProjectFormatError &error) {
            throw RecordFormatError(error.message());
        }
        // The hook writes the links taken now, whatever is edited meanwhile.
        const LocalMediaLinks store = editor->linkStore();
        auto links = capture.links;
        return RecordCapture{capture.bytes, [store, links](QString owner, QString recordId) {
                                 return EffectEditor::writeLinks(store, links, std::move(owner), std::move(recordId));
                             }};
    };
    config.open = [editor](QString owner, CloudProject record, QByteArray bytes) {
        return openEffectRecord(editor, std::move(owner), record.id, std::move(bytes));
    };
    config.associate = [self](QString owner, CloudProject record) {
        if (!self) return;
        self->m_editor->associateProject(owner, record.id);
        self->m_draft.clear();
    };
    // Without the screen there is no draft to ask, so a new id is given instead.
    config.draftId = [self](QString owner) { return self ? self->m_draft.idFor(owner) : CloudProject::newId(); };
    config.buildWorkspace = [this](QWidget *section, QWidget *saveAction) {
        return buildWorkspace(section, saveAction);
    };
    return config;
}

QWidget *EffectScreen::buildWorkspace(QWidget *recordsSection, QWidget *saveAction) {
    m_workspace = new EffectWorkspace(m_editor, saveAction);
    // The saved projects close the left panel.
    const int at = m_workspace->sidebarColumn()->count() - 1;  // before the stretch
    m_workspace->sidebarColumn()->insertWidget(at, new DividerLine);
    m_workspace->sidebarColumn()->insertWidget(at + 1, recordsSection);
    // Frames go straight to the canvas and skip scheduleRefresh, so playback does not refresh the
    // bars each time.
    connect(m_editor, &EffectEditor::frame, m_workspace, &EffectWorkspace::repaintCanvas);
    connect(m_workspace->exportBar(), &EffectExportBar::pngRequested, this, &EffectScreen::exportPng);
    connect(m_workspace->exportBar(), &EffectExportBar::videoRequested, this, &EffectScreen::exportVideo);
    connect(m_workspace->exportBar(), &EffectExportBar::previewRequested, this, &EffectScreen::previewScene);
    return m_workspace;
}

void EffectScreen::syncRecords() {
    // Still null while the panel's own constructor runs, which can already cause calls back into
    // this screen.
    if (!m_records) return;
    const ProjectRecordsConfig &current = m_records->config();
    // No save or open while media are read or an export runs.
    const bool enabled = m_editor->pendingReads() == 0 && !m_editor->exporting() && !m_editor->exportingPng();
    // This runs on every editor change, a drag included, so the panel is configured again only
    // when a flag differs.
    if (current.active == isActive() && current.enabled == enabled) return;
    // A copy, since the reference points to the panel's own configuration.
    ProjectRecordsConfig config = current;
    config.active = isActive();
    config.enabled = enabled;
    m_records->applyConfig(std::move(config));
}

void EffectScreen::configChanged(const ToolScreenConfig &old) {
    // The account goes in before the active flag, so an editor being activated already has the
    // right user.
    if (old.userId != config().userId) m_editor->setUserId(config().userId);
    if (old.editShortcuts != config().editShortcuts) m_editor->setShortcuts(config().editShortcuts);
    if (old.active != isActive()) {
        m_editor->setActive(isActive());
        syncRecords();
    }
}

void EffectScreen::scheduleRefresh() {
    // The canvas follows at once (a drag must not lag a turn); the bars once per turn.
    syncRecords();
    if (!m_workspace) return;
    m_workspace->repaintCanvas();
    // Further changes in the same turn find the flag set, so ten of them still cause one refresh.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // The screen is the timer's context, so the call is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        if (m_workspace) m_workspace->refresh();
    });
}

void EffectScreen::showNotice(const QString &message, bool error) {
    // An editor that is no longer mounted can still report the end of a task; that is not shown.
    if (!m_editor->mounted()) return;
    // Only one toast of this screen stays up: a new message replaces the last one and does not
    // stack on it.
    m_lastToast.dismiss();
    m_lastToast = showAppToast(this, message, std::chrono::seconds(4), error,
                               m_workspace ? m_workspace->exportBar() : nullptr);
}

void EffectScreen::exportPng() {
    const QPointer<EffectEditor> editor(m_editor);
    // The editor is tested when the runner calls this, not when the button was pressed.
    m_runner->run([editor] { return editor ? editor->exportPng() : nothing(); }, "Could not export the PNG: ");
}

void EffectScreen::exportVideo() {
    const QPointer<EffectEditor> editor(m_editor);
    m_runner->run([editor] { return editor ? editor->exportVideo() : nothing(); }, "Could not export the video: ");
}

void EffectScreen::previewScene() {
    m_runner->run([this] { return runPreview(); }, "Could not show the preview: ");
}

QCoro::Task<> EffectScreen::runPreview() {
    if (!m_editor->assetsReady(QStringLiteral("预览"))) co_return;
    EffectEditor *editor = m_editor;
    // Read once before the dialog opens, so the preview keeps its period for as long as it is
    // shown.
    const double period = editor->exportDuration().toDouble();
    auto dialog = showAppDialog<bool>(this, [editor, period](DialogRoute *) {
        AppDialogConfig config;
        config.title = QStringLiteral("场景预览");
        config.body = new ScenePlayback(editor, period);
        config.maxWidth = 960;
        config.minWidth = 480;
        return new AppDialog(config);
    });
    // The task ends only when the dialog closes, so the runner counts the preview as running until
    // then.
    co_await m_tasks->wait(std::move(dialog));
}
