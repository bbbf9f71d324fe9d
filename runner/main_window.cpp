/*
 * Links the window with the library in both directions: channel calls from the library reach
 * DesktopHost, and the settings action sends openSettings the other way.
 */
#include "runner/main_window.h"

#include "app/services/host_plugins.h"
#include "runner/host_plugin_impl.h"

#include <QAction>
#include <QDebug>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvanel"));
    resize(1280, 800);

    registerHostPlugins(createHostPlugins(this));

    m_host = std::make_unique<DesktopHost>(this, [this](const QString &mode) { recordWindowAppearance(this, mode); });
    // The handler holds a plain pointer to the host, so it must not stay installed after m_host is
    // freed.
    desktopChannel().setHostHandler([host = m_host.get()](const QString &method, const QVariant &argument) {
        return host->handle(method, argument);
    });

    setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);

    // No shortcut of its own: the library handles its settings key itself.
    auto *settings = new QAction(QStringLiteral("设置…"), this);
    settings->setObjectName(QStringLiteral("showSettingsAction"));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainWindow::showSettings);
    addAction(settings);
}

// The destructor body runs before the members are destroyed, so the handler is gone before the
// host it points to.
MainWindow::~MainWindow() { desktopChannel().setHostHandler({}); }

void MainWindow::showSettings() {
    const auto answer = desktopChannel().invokeLibrary(QStringLiteral("openSettings"));
    if (answer.kind == MethodResponse::Kind::Error) qDebug().noquote() << "openSettings failed:" << answer.errorMessage;
}
