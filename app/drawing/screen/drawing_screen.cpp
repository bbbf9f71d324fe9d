/*
 * Joins one drawing controller to a cloud records panel that hosts the workspace widgets. Edits
 * and results reach the widgets through the controller's `changed()`, which first brings the
 * panel's flags up to date and then queues a single repaint; `notice()` becomes a toast. In the
 * other direction, the panel saves, opens and generates through callbacks built in
 * `recordsConfig()`. The controller must exist before that configuration is built, because the
 * callbacks and the initial flags are taken from it.
 */
#include "app/drawing/screen/drawing_screen.h"

#include "app/async/task_runner.h"
#include "app/cloud/record_format_error.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/screen/screen_workspace.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace drawing;

namespace {

// The records panel's open callback: loads the record's bytes into the form
// synchronously; a bad record keeps the form and fails with its message.
QCoro::Task<> openDrawingRecord(QPointer<DrawingController> controller, QByteArray bytes) {
    // A throw in this coroutine surfaces where the task is awaited, not at the call. Both
    // parameters are taken by value so that they live in the coroutine's frame.
    if (!controller) throw std::runtime_error("the drawing screen is gone");
    try {
        controller->openCloudDrawing(bytes);
    } catch (const DrawingError &error) {
        // Translated so that the panel receives its own error type; exceptions other than
        // DrawingError pass through unchanged.
        throw RecordFormatError(error.message());
    }
    co_return;
}

}  // namespace

DrawingScreen::DrawingScreen(CloudProjects *cloud, QWidget *parent, ProjectRecordsOptions records)
    : ToolScreen(parent), m_controller(new DrawingController(cloud, this)) {
    setObjectName(QStringLiteral("DrawingScreen"));
    connect(m_controller, &DrawingController::changed, this, &DrawingScreen::scheduleRefresh);
    connect(m_controller, &DrawingController::notice, this, &DrawingScreen::showToast);

    m_records = new ProjectRecords(recordsConfig(cloud), std::move(records), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_records);
}

// The controller is a child object, deleted only by the QObject base destructor, so it is still
// valid in this body.
DrawingScreen::~DrawingScreen() {
    // Edits and toasts that arrive from here on are dropped.
    m_controller->dispose();
    m_toastEntry.dismiss();
}

ProjectRecordsConfig DrawingScreen::recordsConfig(CloudProjects *cloud) {
    // A guarded pointer turns null when the controller is deleted, so a callback that runs late
    // can test it instead of using a dangling pointer.
    const QPointer<DrawingController> controller(m_controller);
    ProjectRecordsConfig config;
    config.cloud = cloud;
    config.kind = ProjectKind::drawing;
    config.active = isActive();
    config.enabled = !m_controller->exporting();
    config.capture = [controller]() -> RecordCapture {
        if (!controller) throw std::runtime_error("the drawing screen is gone");
        try {
            return RecordCapture{controller->captureDrawing(), {}};
        } catch (const DrawingError &error) {
            throw RecordFormatError(error.message());
        }
    };
    config.open = [controller](QString, CloudProject, QByteArray bytes) {
        return openDrawingRecord(controller, std::move(bytes));
    };
    config.associate = [controller](QString owner, CloudProject record) {
        if (controller) controller->associateProject(owner, record);
    };
    config.draftId = [controller](QString owner) {
        return controller ? controller->draft().idFor(owner) : CloudProject::newId();
    };
    config.generate = [controller] { return controller && controller->generate(); };
    config.buildWorkspace = [this](QWidget *section, QWidget *saveAction) {
        return buildWorkspace(section, saveAction);
    };
    return config;
}

QWidget *DrawingScreen::buildWorkspace(QWidget *recordsSection, QWidget *saveAction) {
    m_workspace = new DrawingWorkspace(m_controller, recordsSection, saveAction);
    connect(m_workspace, &DrawingWorkspace::exportRequested, this, &DrawingScreen::startExport);
    return m_workspace;
}

void DrawingScreen::configChanged(const ToolScreenConfig &old) {
    // The records panel follows the account itself; only the active flag matters here.
    if (old.active != isActive()) syncRecords();
}

// Runs on every `changed()`, so it applies a configuration only when a flag differs. When an
// export starts, enabled goes from true to false and is applied once; further changes during that
// export return early.
void DrawingScreen::syncRecords() {
    if (!m_records) return;
    const ProjectRecordsConfig &current = m_records->config();
    const bool enabled = !m_controller->exporting();
    if (current.active == isActive() && current.enabled == enabled) return;
    ProjectRecordsConfig config = current;
    config.active = isActive();
    config.enabled = enabled;
    m_records->applyConfig(std::move(config));
}

DrawingHandOver DrawingScreen::quoteDrawing() const { return m_controller->quoteDrawing(); }

void DrawingScreen::scheduleRefresh() {
    // While an export runs the panel neither saves nor opens.
    syncRecords();
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // Three changes in one event loop turn give one refresh. The flag is cleared first, so a
    // change raised during the refresh queues another one.
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void DrawingScreen::refresh() {
    if (m_workspace) m_workspace->refresh();
}

void DrawingScreen::showToast(const QString &message, bool error) {
    if (!m_controller->mounted()) return;
    // The handle tracks one toast, so the previous one is dismissed before it is overwritten.
    m_toastEntry.dismiss();
    m_toastEntry = showAppToast(this, message, std::chrono::seconds(5), error,
                                m_workspace ? m_workspace->exportBar() : nullptr);
}

void DrawingScreen::startExport(const QString &format) {
    // The export catches its own failures and checks, after every wait, that
    // the controller (and so this screen) still exists.
    runDetached(m_controller->exportDrawing(format), "Could not export the drawing: ");
}
