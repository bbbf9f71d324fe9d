#include "app/async/task_runner.h"
#include "app/theme/app_fonts.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QTest>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    registerAppFonts(QStringLiteral(ZELVANOR_SOURCE_DIR "/assets"));
    // A detached task of the editor that fails is a fault of the editor.
    setDetachedFailureHandler([](const QString &what, const QString &error) {
        qWarning("%s%s", qPrintable(what), qPrintable(error));
        QTest::qFail(qPrintable(what + error), __FILE__, __LINE__);
    });
    return testing::runRegisteredTests(argc, argv);
}
