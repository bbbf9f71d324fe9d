#include "effect_media/media_test_support.h"
#include "effect_media/test_effect_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QtTest>

int main(int argc, char **argv) {
    const QString tempRoot = mediatest::setUpTempRoot();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvanor"));
    QCoreApplication::setApplicationName(QStringLiteral("MediaTest"));
    int failures = 0;
    {
        LocalMediaTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    {
        MediaLoadingTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    {
        VideoExportTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    QDir(tempRoot).removeRecursively();
    return failures == 0 ? 0 : 1;
}
