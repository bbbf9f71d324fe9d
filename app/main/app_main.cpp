#include "app/main/app_main.h"

#include "app/build_config.h"
#include "app/effect/temp_folders.h"
#include "app/main/led_app.h"
#include "app/services/stale_staging.h"
#include "app/services/updater.h"
#include "app/services/window_controls.h"
#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

bool installQtChineseTranslations() {
    static QPointer<QTranslator> installed;  // gone with the application object
    if (installed) return true;
    auto *translator = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What an earlier run left behind when it crashed or was killed: staging
// folders of interrupted writes beside the records, frame folders of runs
// that ended with their process. Off the UI thread; nothing waits for it.
void sweepLeftovers() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString temp = QDir::tempPath();
    (void)QtConcurrent::run([data, temp] {
        removeStaleStagingFolders(data);
        effect::removeDeadTempFolders(temp);
    });
}

}  // namespace

LedApp *runApp(QMainWindow &window) {
    // The kit's scroll bars and stock widgets are drawn for this style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(appAssetsDir());
    if (!installQtChineseTranslations())
        qDebug("Qt's Chinese translations are not installed; stock dialogs stay in English");
    window.setWindowIcon(QIcon(QDir(appAssetsDir()).filePath(QStringLiteral("images/app-icon.png"))));
    WindowControls::instance().initialize();
    Updater::instance().setCurrentVersion(QString::fromLatin1(buildconfig::kVersion));
    sweepLeftovers();
    auto *app = new LedApp(&window);
    window.setCentralWidget(app);
    return app;
}
