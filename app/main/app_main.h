#pragma once

#include <QMainWindow>

class LedApp;

// The library's entry point, called by the desktop host once its window,
// plugins and desktop channel exist: sets up the window controls and the
// updater, then installs the application in the window.
LedApp *runApp(QMainWindow &window);

// Loads Qt's own simplified-Chinese texts (the stock file dialog's "保存",
// "文件名" ...) from Qt's translations folder. False when they are not
// installed; the stock widgets then stay in English.
bool installQtChineseTranslations();
