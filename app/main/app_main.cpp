#include "app/main/app_main.h"

#include "app/build_config.h"
#include "app/main/led_app.h"
#include "app/services/updater.h"
#include "app/services/window_controls.h"
#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

LedApp *runApp(QMainWindow &window) {
    // The kit's scroll bars and stock widgets are drawn for this style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(appAssetsDir());
    window.setWindowIcon(QIcon(QDir(appAssetsDir()).filePath(QStringLiteral("images/app-icon.png"))));
    WindowControls::instance().initialize();
    Updater::instance().setCurrentVersion(QString::fromLatin1(buildconfig::kVersion));
    auto *app = new LedApp(&window);
    window.setCentralWidget(app);
    return app;
}
