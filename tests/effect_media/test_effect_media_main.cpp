/*
 * Runs the three media test classes in one process, setting the organisation and application names
 * before any test because the data folder that the link tests compare paths with is built from
 * them.
 */
#include "effect_media/media_test_support.h"
#include "effect_media/test_effect_media.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

REGISTER_TEST(LocalMediaTest)
REGISTER_TEST(MediaLoadingTest)
REGISTER_TEST(VideoExportTest)

int main(int argc, char **argv) {
    const QString tempRoot = mediatest::setUpTempRoot();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvanor"));
    QCoreApplication::setApplicationName(QStringLiteral("MediaTest"));
    const int result = testing::runRegisteredTests(argc, argv);
    QDir(tempRoot).removeRecursively();
    return result;
}
