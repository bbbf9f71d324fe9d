/*
 * Runs the registered test classes one after another under a single QApplication, with the app's
 * fonts registered first, and returns 1 if any of them reports failures.
 */
#include "drawing_screen/screen_test.h"

#include "app/theme/app_fonts.h"

#include <QApplication>
#include <QTest>

namespace screentest {

std::vector<Factory> &registry() {
    // Created on first use, because registrations run during static initialisation, in no fixed
    // order between source files.
    static std::vector<Factory> factories;
    return factories;
}

}  // namespace screentest

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    registerAppFonts(QStringLiteral(ZELVANOR_SOURCE_DIR "/assets"));
    int failed = 0;
    for (const auto &factory : screentest::registry()) {
        auto test = factory();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
