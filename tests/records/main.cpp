/*
 * Starts a Qt application with fixed names, the Fusion style, the app's own fonts and reduced
 * motion, then passes the arguments to the registered tests and returns their result.
 */
#include "records/records_test.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("records"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    // Dialogs and menus appear at once.
    MotionPolicy::setReducedMotionForTesting(true);
    return testing::runRegisteredTests(argc, argv);
}
