#include "records/records_test.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace recordstest {

std::vector<Factory> &registry() {
    static std::vector<Factory> factories;
    return factories;
}

QImage shot(QWidget *widget, const QString &name) {
    QString dir = qEnvironmentVariable("ZELVANOR_SHOT_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/records-shots");
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace recordstest

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("records"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    // Dialogs and menus appear at once.
    MotionPolicy::setReducedMotionForTesting(true);
    // RECORDS_TEST_CLASS=RecordCallsTest runs one class (and lets its
    // functions be named on the command line).
    const QByteArray only = qgetenv("RECORDS_TEST_CLASS");
    int failed = 0;
    for (const auto &factory : recordstest::registry()) {
        auto test = factory();
        if (!only.isEmpty() && only != test->metaObject()->className()) continue;
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
