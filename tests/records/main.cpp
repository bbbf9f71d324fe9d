#include "records/records_test.h"

#include <QApplication>
#include <QTest>

namespace recordstest {

std::vector<Factory> &registry() {
    static std::vector<Factory> factories;
    return factories;
}

}  // namespace recordstest

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvanorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("records"));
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
