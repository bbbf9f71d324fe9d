#pragma once

// One test executable for the drawing screen, several Qt Test classes: each
// registers itself here and main() runs them all.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace screentest {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::vector<Factory> &registry();

template <typename T>
struct Register {
    Register() { registry().push_back([] { return std::make_unique<T>(); }); }
};

}  // namespace screentest

#define SCREEN_TEST(Class) static screentest::Register<Class> register_##Class;
