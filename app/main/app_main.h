#pragma once

#include <QMainWindow>

class LedApp;

// The library's entry point, called by the desktop host once its window,
// plugins and desktop channel exist: sets up the window controls and the
// updater, then installs the application in the window.
LedApp *runApp(QMainWindow &window);
