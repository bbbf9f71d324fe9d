#include "app/main/app_main.h"

#include "app/main/led_app.h"
#include "app/services/updater.h"
#include "app/services/window_controls.h"

#include "app/theme/app_fonts.h"

#include <QDir>
#include <QIcon>


LedApp *runApp(QMainWindow &window) {
    registerAppFonts(appAssetsDir());
    window.setWindowIcon(QIcon(QDir(appAssetsDir()).filePath(QStringLiteral("images/app-icon.png"))));
    WindowControls::instance().initialize();
    Updater::instance().setCurrentVersion(QString::fromLatin1(kAppVersion));
    auto *app = new LedApp(&window);
    window.setCentralWidget(app);
    return app;
}
