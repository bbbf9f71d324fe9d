// The kit's widget tests: one executable, one test object per group, each
// registered by its file.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    kittest::initKit();
    return testing::runRegisteredTests(argc, argv);
}
