/*
 * Creates the QApplication first, registers the application's fonts, then runs the registered
 * tests.
 */
#include "app/theme/app_fonts.h"
#include "support/test_registry.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    registerAppFonts(QStringLiteral(ZELVANOR_SOURCE_DIR "/assets"));
    return testing::runRegisteredTests(argc, argv);
}
