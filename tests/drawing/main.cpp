#include "support/test_registry.h"

#include <QGuiApplication>

int main(int argc, char **argv) {
    // QRawFont needs the platform's font database.
    QGuiApplication app(argc, argv);
    return testing::runRegisteredTests(argc, argv);
}
