/*
 * Runs the registered test classes one after another in a single QApplication and folds their
 * failures into one exit status. The application, its names, style and fonts are set up before the
 * first test object is made, so widgets in every class start from the same look.
 */
#include "accounts/accounts_test.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace accountstest {

std::vector<Factory> &registry() {
    // Built on the first call, so a registration during static initialisation finds it ready
    // whatever the order of the source files.
    static std::vector<Factory> factories;
    return factories;
}

QString shotPath(const QString &name) {
    QString dir = qEnvironmentVariable("ZELVANOR_SHOT_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/account-shots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

}  // namespace accountstest

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("accounts"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    // Dialogs appear at once; nothing waits for an entry animation.
    MotionPolicy::setReducedMotionForTesting(true);
    // ACCOUNTS_TEST_CLASS=BrowserSignInTest runs one class (and lets its
    // functions be named on the command line).
    const QByteArray only = qgetenv("ACCOUNTS_TEST_CLASS");
    int failed = 0;
    for (const auto &factory : accountstest::registry()) {
        auto test = factory();
        if (!only.isEmpty() && only != test->metaObject()->className()) continue;
        failed += QTest::qExec(test.get(), argc, argv);
    }
    // Not the count itself: where exit statuses keep eight bits, 256 failures would read as 0.
    return failed == 0 ? 0 : 1;
}
