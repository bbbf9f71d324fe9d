#include "app/drawing/screen.h"

#include "app/drawing/screen_workspace.h"
#include "app/widgets/workbench_buttons.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace drawing;

DrawingScreen::DrawingScreen(CloudProjects *cloud, QWidget *parent)
    : QWidget(parent), m_controller(new DrawingController(cloud, this)) {
    setObjectName(QStringLiteral("DrawingScreen"));
    connect(m_controller, &DrawingController::changed, this, &DrawingScreen::scheduleRefresh);
    connect(m_controller, &DrawingController::notice, this, &DrawingScreen::_toast);

    // Until the records panel wraps the workspace, its section is empty and
    // its save action is shown disabled.
    WorkbenchPrimaryActionConfig save;
    save.label = QStringLiteral("生成并保存");
    auto *saveAction = new WorkbenchPrimaryAction(save);
    saveAction->setToolTip(QStringLiteral("保存绘图记录"));
    auto *records = new QWidget;
    m_workspace = new DrawingWorkspace(m_controller, records, saveAction, this);
    connect(m_workspace, &DrawingWorkspace::exportRequested, this, &DrawingScreen::startExport);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_workspace);
}

DrawingScreen::~DrawingScreen() {
    // Edits and toasts that arrive from here on are dropped.
    m_controller->dispose();
    m_toastEntry.dismiss();
}

void DrawingScreen::setActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    emit activeChanged(active);
}

DrawingHandOver DrawingScreen::quoteDrawing() const { return m_controller->quoteDrawing(); }

void DrawingScreen::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void DrawingScreen::refresh() {
    if (m_workspace) m_workspace->refresh();
}

void DrawingScreen::_toast(const QString &message, bool error) {
    if (!m_controller->mounted()) return;
    m_toastEntry.dismiss();
    m_toastEntry = showAppToast(this, message, std::chrono::seconds(5), error);
}

void DrawingScreen::startExport(const QString &format) {
    // The export catches its own failures and checks, after every wait, that
    // the controller (and so this screen) still exists.
    m_controller->exportDrawing(format);
}
