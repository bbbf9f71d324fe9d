#pragma once

// The application of the desktop test programs: its names, the style, the
// shipped fonts and dialogs that appear at once; then their classes run.
#include "support/test_registry.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"

#include <QApplication>

inline int runDesktopTests(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("desktop"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    // Dialogs appear at once; nothing waits for an entry animation.
    MotionPolicy::setReducedMotionForTesting(true);
    return testing::runRegisteredTests(argc, argv);
}
