#pragma once

// One test executable for the drawing area, several Qt Test classes: each
// class registers itself here and main() runs them all.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace drawingtest {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::vector<Factory> &registry();

template <typename T>
struct Register {
    Register() { registry().push_back([] { return std::make_unique<T>(); }); }
};

}  // namespace drawingtest

#define DRAWING_TEST(Class) static drawingtest::Register<Class> register_##Class;
