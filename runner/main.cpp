/*
 * Names the application, lets runApp set up the main window and runs the event loop until the
 * program quits.
 */
#include "app/build_config.h"
#include "app/main/app_main.h"

#include "app/build_config.h"
#include "runner/main_window.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvanor"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanel"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(buildconfig::kVersion));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvanor"));
    app.setQuitOnLastWindowClosed(true);

    // Declared after app, so it is destroyed first; widgets must not outlive the QApplication.
    MainWindow window;
    runApp(window);
    window.show();
    return app.exec();
}
