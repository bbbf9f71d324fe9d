#include "app/main/app_main.h"

#include "app/main/led_app.h"
#include "app/services/updater.h"
#include "app/services/window_controls.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace {
QString assetsDir() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/zelvanor/assets"));
    if (QDir(beside).exists()) return QDir(beside).canonicalPath();
    return QStringLiteral(ZELVANOR_ASSETS_DIR);
}

void registerFonts() {
    const QDir assets(assetsDir());
    for (const char *file : {"fonts/NotoSansSC-Subset.ttf", "icons/tabler-icons.ttf", "icons/tabler-icons-filled.ttf"})
        QFontDatabase::addApplicationFont(assets.filePath(QString::fromLatin1(file)));
    // User-typed text can hold any character: the UI uses the system's CJK font.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("NotoSansSC")});
    QApplication::setFont(font);
}
}  // namespace

LedApp *runApp(QMainWindow &window) {
    registerFonts();
    window.setWindowIcon(QIcon(QDir(assetsDir()).filePath(QStringLiteral("images/app-icon.png"))));
    WindowControls::instance().initialize();
    Updater::instance().setCurrentVersion(QString::fromLatin1(kAppVersion));
    auto *app = new LedApp(&window);
    window.setCentralWidget(app);
    return app;
}
