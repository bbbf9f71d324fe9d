#pragma once

// One test executable, one or more Qt Test classes. Each class registers
// itself with REGISTER_TEST(Class); main() sets up its application and calls
// runRegisteredTests(), or is TEST_MAIN(QApplication) when it needs no more.
//
// CTest runs every class as an entry of its own: "<program> --list-classes"
// names the classes, and ZELVANOR_TEST_CLASS=<Class> runs only that one (its
// functions can then be named on the command line).
#include "app/async/task_runner.h"
#ifdef QT_NETWORK_LIB
#include "support/loopback_guard.h"
#endif

#include <QByteArray>
#include <QObject>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace testing {

struct TestClass {
    std::function<const char *()> name;
    std::function<std::unique_ptr<QObject>()> make;
};

// The classes of this executable, in the order they registered.
inline std::vector<TestClass> &testRegistry() {
    static std::vector<TestClass> classes;
    return classes;
}

template <typename T>
struct RegisterTest {
    RegisterTest() {
        testRegistry().push_back({[] { return T::staticMetaObject.className(); },
                                  [] { return std::unique_ptr<QObject>(std::make_unique<T>()); }});
    }
};

inline bool &detachedTaskFailed() {
    static bool failed = false;
    return failed;
}

// A detached task that fails fails the test that runs at the time (and the
// program, should no test be running); runRegisteredTests() installs it, a
// test that replaces the handler puts it back with this.
inline void failTestsOnDetachedFailures() {
    setDetachedFailureHandler([](const QString &what, const QString &error) {
        detachedTaskFailed() = true;
        const QByteArray text = (QStringLiteral("Detached task failed: ") + what + error).toUtf8();
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    });
}

// Runs the registered classes, each object made just before its run and gone
// after it; 0 when all passed, else 1. "--list-classes" as the only argument
// prints the class names instead, one a line. A program that links Qt
// Network runs under the loopback guard (support/loopback_guard.h).
inline int runRegisteredTests(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list-classes") == 0) {
        for (const auto &test : testRegistry())
            std::printf("%s\n", test.name());
        return 0;
    }
    failTestsOnDetachedFailures();
#ifdef QT_NETWORK_LIB
    installLoopbackGuard();
#endif
    const QByteArray only = qgetenv("ZELVANOR_TEST_CLASS");
    int failed = 0;
    bool ran = false;
    for (const auto &test : testRegistry()) {
        if (!only.isEmpty() && only != test.name()) continue;
        ran = true;
        const auto object = test.make();
        failed += QTest::qExec(object.get(), argc, argv);
    }
    if (!ran) {
        std::fprintf(stderr, "No test class %s in this program\n", only.constData());
        return 1;
    }
#ifdef QT_NETWORK_LIB
    if (outsideHosts().failed) return 1;
#endif
    return failed == 0 && !detachedTaskFailed() ? 0 : 1;
}

}  // namespace testing

#define REGISTER_TEST(Class) static testing::RegisterTest<Class> register_##Class;

// main() for a program whose classes need only the application object.
#define TEST_MAIN(Application)                                                                                         \
    int main(int argc, char **argv) {                                                                                  \
        Application app(argc, argv);                                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        return testing::runRegisteredTests(argc, argv);                                                                \
    }
