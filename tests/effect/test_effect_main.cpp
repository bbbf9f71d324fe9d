#include "effect/test_effect.h"
#include "support/test_registry.h"

#include <QGuiApplication>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    return testing::runTests<EffectModelTest, EffectProjectTest, EffectTextTest, EffectRenderTest>(argc, argv);
}
