// The kit's widget tests: one executable, one test object per group.
#include "kit_test_util.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

std::vector<std::unique_ptr<QObject>> makeKitTests();

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    kittest::initKit();
    int failures = 0;
    for (auto &test : makeKitTests())
        failures += QTest::qExec(test.get(), argc, argv);
    return failures == 0 ? 0 : 1;
}
