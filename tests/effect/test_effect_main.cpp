#include "effect/test_effect.h"

#include <QGuiApplication>
#include <QtTest>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    int failures = 0;
    {
        EffectModelTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    {
        EffectProjectTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    {
        EffectTextTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    {
        EffectRenderTest t;
        failures += QTest::qExec(&t, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
