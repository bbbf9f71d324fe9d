#pragma once

// The application object a fuzz target needs for events, workers and fonts,
// made once on the first input.
#include <QGuiApplication>

namespace fuzzing {

inline QGuiApplication &app() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication instance(argc, argv);
    return instance;
}

}  // namespace fuzzing
