#pragma once

// One test executable, several Qt Test classes. Either each class registers
// itself with REGISTER_TEST(Class) and main() calls runRegisteredTests(), or
// main() names the classes in order with runTests<A, B, ...>().
#include <QByteArray>
#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace testing {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// The classes of this executable, in the order they registered.
inline std::vector<TestFactory> &testRegistry() {
    static std::vector<TestFactory> factories;
    return factories;
}

template <typename T>
struct RegisterTest {
    RegisterTest() { testRegistry().push_back([] { return std::make_unique<T>(); }); }
};

// Runs every registered class, each object made just before its run and gone
// after it; 0 when all passed, else 1. When the environment variable
// `onlyVariable` names a class, only that class runs (and its functions can be
// named on the command line).
inline int runRegisteredTests(int argc, char **argv, const char *onlyVariable = nullptr) {
    const QByteArray only = onlyVariable ? qgetenv(onlyVariable) : QByteArray();
    int failed = 0;
    for (const auto &factory : testRegistry()) {
        auto test = factory();
        if (!only.isEmpty() && only != test->metaObject()->className()) continue;
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}

// Runs the classes in this order, each object made just before its run and
// gone after it; 0 when all passed, else 1.
template <typename... Tests>
int runTests(int argc, char **argv) {
    int failed = 0;
    (
        [&] {
            Tests test;
            failed += QTest::qExec(&test, argc, argv);
        }(),
        ...);
    return failed == 0 ? 0 : 1;
}

}  // namespace testing

#define REGISTER_TEST(Class) static testing::RegisterTest<Class> register_##Class;
