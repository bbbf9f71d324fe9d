// The desktop dialogs on a screen of device pixel ratio 2: the scale is set
// before the application exists, as a user's QT_SCALE_FACTOR would be.
#include "support/test_registry.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"

#include <QApplication>

int main(int argc, char **argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("desktop"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    MotionPolicy::setReducedMotionForTesting(true);
    return testing::runRegisteredTests(argc, argv);
}
