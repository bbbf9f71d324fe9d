#pragma once

// The fonts the application ships and the UI font it draws with.
#include <QFont>
#include <QString>

// The folder of shipped assets: "assets" beside the executable, the installed
// share/zelvanor/assets (or a bundle's Resources/assets), else the source
// tree's assets folder of this build.
QString appAssetsDir();

// Registers the embedded Chinese subset (appfonts::registerShippedFont) and
// the two icon fonts from `assetsDir`, and makes the application font fall back to the system's CJK
// font ("Noto Sans CJK SC") and then the shipped subset for Chinese text.
// Needs the application object; safe to call more than once.
void registerAppFonts(const QString &assetsDir);

// The family that addApplicationFont reported for the shipped subset font
// ("NotoSansSC"), once registered.
QString shippedChineseFamily();

// The application font at a pixel size and weight.
QFont uiFont(int pixelSize, int weight = QFont::Normal);
