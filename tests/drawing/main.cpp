#include "drawing/test_registry.h"

#include <QGuiApplication>
#include <QTest>

namespace drawingtest {

std::vector<Factory> &registry() {
    static std::vector<Factory> factories;
    return factories;
}

}  // namespace drawingtest

int main(int argc, char **argv) {
    // QRawFont needs the platform's font database.
    QGuiApplication app(argc, argv);
    int failed = 0;
    for (const auto &factory : drawingtest::registry()) {
        auto test = factory();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
