#pragma once

// The application's look as one value: colour roles, radii, dialog defaults
// and the workbench's own colours. Every control reads the Theme in force
// (ThemeHost) at paint time, so a theme change repaints everything.
#include <QColor>
#include <QPointF>

#include <optional>

enum class Brightness { Light, Dark };

struct ThemeColors {
    QColor primary;
    QColor primaryForeground;
    QColor secondary;
    QColor secondaryForeground;
    QColor background;
    QColor card;
    QColor foreground;
    QColor muted;
    QColor mutedForeground;
    QColor border;
    QColor barrier;
    QColor destructive;
    QColor destructiveForeground;
    QColor error;
    QColor errorForeground;

    bool operator==(const ThemeColors &) const = default;
};

// Cards: the kit's default is a rounded rectangle with a 1 px border line;
// the flat workbench theme uses a squircle of radius 14 without the line.
struct CardStyle {
    qreal radius = 12;
    qreal borderOpacity = 1;  // 1: a 1 px line in the border colour; 0: none
    bool superellipse = false;

    bool hasBorder() const { return borderOpacity > 0; }
    bool operator==(const CardStyle &) const = default;
};

// The dialog frame that every AppDialog is drawn in.
struct DialogStyle {
    qreal radius = 18;
    bool superellipse = true;
    qreal borderWidth = 1;  // in the theme's border colour, inside the edge
    QColor shadowColor;     // black at 9 % (light) or 30 % (dark)
    QPointF shadowOffset{0, 8};
    qreal shadowBlur = 24;
    qreal shadowSpread = 0;
    int titlePixelSize = 20;
    qreal titleLineHeight = 1.25;
    int insetHorizontal = 24;  // least distance between dialog and window edge
    int insetVertical = 20;
    qreal barrierOpacity = 0.14;  // times the route's animation value (0.46 dark)

    bool operator==(const DialogStyle &) const = default;
};

// Font sizes in pixels. The families come from the application font
// (registerAppFonts); the icon glyphs from the "tabler-icons" font.
struct Typography {
    int bodyPixelSize = 14;
    int smallPixelSize = 12;
    int largePixelSize = 16;
    QString iconFamily = QStringLiteral("tabler-icons");
    QString filledIconFamily = QStringLiteral("tabler-icons-filled");

    bool operator==(const Typography &) const = default;
};

// The workbench's colours: the rail, navigation sidebar and page background
// (`sidebar`), and the tools' drawing and preview canvases (`canvas`).
struct WorkbenchColors {
    QColor sidebar;
    QColor canvas;

    static WorkbenchColors light();  // #F1F2F6, #F5F6F9
    static WorkbenchColors flat();   // white, white
    static WorkbenchColors dark();   // #282A34, #232632

    // This pair when `other` is absent, else the channel-wise mix at t.
    WorkbenchColors lerp(const std::optional<WorkbenchColors> &other, qreal t) const;

    bool operator==(const WorkbenchColors &) const = default;
};

struct Theme {
    Brightness brightness = Brightness::Light;
    ThemeColors colors;
    qreal hoverLighten = 0.075;
    qreal hoverDarken = 0.05;
    qreal disabledOpacity = 0.5;
    qreal controlRadius = 8;  // buttons, fields, selects
    CardStyle card;
    std::optional<DialogStyle> dialog;  // set by the dialog defaults
    Typography typography;
    std::optional<WorkbenchColors> workbench;  // attached by the shell

    bool isDark() const { return brightness == Brightness::Dark; }
    bool operator==(const Theme &) const = default;
};

// The three themes, built once on first read and never changed.
const Theme &appLightTheme();
const Theme &appDarkTheme();
const Theme &flatWorkbenchTheme();

// Re-colours a theme with an accent whose contrast against the card colour is
// raised to 4.5 : 1; an absent accent returns the theme unchanged.
Theme themeWithAccent(const Theme &theme, const std::optional<QColor> &accent);

// The theme with its workbench colours attached (the shell does this for its
// light, flat and dark themes).
Theme withWorkbenchColors(Theme theme, const WorkbenchColors &colors);

// The theme's workbench colours, else the light or dark pair by brightness.
WorkbenchColors workbenchColorsOf(const Theme &theme);

// Fill of the dark solid controls (bar buttons, dialog footer buttons):
// #414858 in a dark theme, #303544 otherwise.
QColor solidControlFill(const Theme &theme);

// Relative luminance after WCAG 2.0, and the contrast ratio of two colours
// (always at least 1).
qreal relativeLuminance(const QColor &color);
qreal contrastRatio(const QColor &a, const QColor &b);

// Channel-wise linear interpolation from a to b at t (alpha included),
// rounded to the nearest 8-bit value.
QColor lerpColor(const QColor &a, const QColor &b, qreal t);
// `color` at `opacity` composited source-over onto the opaque `base`.
QColor compositeOver(const QColor &color, qreal opacity, const QColor &base);
// Hover fill of a solid colour: lightened on dark fills, darkened on light ones.
QColor hoverColor(const Theme &theme, const QColor &fill);

// The theme part way from a to b, for the animated cross-fade between themes.
// Colours and radii interpolate; everything else is b's from t > 0 on.
Theme lerpTheme(const Theme &a, const Theme &b, qreal t);
