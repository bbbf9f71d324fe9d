#pragma once

// Shared by the kit's widget tests: fonts, a themed window, screenshots.
#include "app/theme/app_fonts.h"
#include "app/theme/theme_host.h"
#include "support/widget_test.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

namespace kittest {

// Registers the shipped fonts once and pins the theme and motion defaults.
void initKit();

// A top-level window of the given size whose theme is `theme`, shown and exposed.
class Window : public QWidget {
public:
    explicit Window(QSize size = {900, 600}, const Theme &theme = appLightTheme());
    ThemeHost *host() const { return m_host; }

private:
    ThemeHost *m_host;
};

// Grabs `widget` to <ZELVANOR_SHOT_DIR or the temp folder>/kit-shots/<name>.png
// and returns the image (for pixel checks).
QImage shot(QWidget *widget, const QString &name);

// The colour at a point of a grabbed image.
inline QColor pixel(const QImage &image, QPoint p) { return image.pixelColor(p); }

using testing::findByAccessibleName;

}  // namespace kittest
