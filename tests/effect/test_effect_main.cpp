/*
 * Registers four effect test classes and runs them under one QGuiApplication, returning the
 * runner's exit code.
 */
#include "effect/test_effect.h"
#include "support/test_registry.h"

#include <QGuiApplication>

REGISTER_TEST(EffectModelTest)
REGISTER_TEST(EffectProjectTest)
REGISTER_TEST(EffectTextTest)
REGISTER_TEST(EffectRenderTest)

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    return testing::runRegisteredTests(argc, argv);
}
