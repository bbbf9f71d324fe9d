#pragma once

// Icons are glyphs of the "tabler-icons" (outline) and "tabler-icons-filled"
// fonts, named by code point. Code points above U+FFFF occur in the filled
// font, so glyph text is built from UCS-4.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

struct AppIcon {
    int codePoint = 0;
    bool filled = false;

    bool isNull() const { return codePoint == 0; }
    bool operator==(const AppIcon &) const = default;

    static AppIcon outline(int codePoint) { return {codePoint, false}; }
    static AppIcon solid(int codePoint) { return {codePoint, true}; }
};

// The glyphs the kit and the shell use, outline font unless noted.
namespace icons {
inline constexpr AppIcon alertCircle{59909};
inline constexpr AppIcon calendar{59987};
inline constexpr AppIcon check{59998};
inline constexpr AppIcon chevronDown{59999};
inline constexpr AppIcon chevronLeft{60000};
inline constexpr AppIcon chevronRight{60001};
inline constexpr AppIcon chevronUp{60002};
inline constexpr AppIcon colorPicker{60390};
inline constexpr AppIcon download{60054};
inline constexpr AppIcon eye{60058};
inline constexpr AppIcon infoCircle{60101};
inline constexpr AppIcon layoutSidebarLeftCollapse{61444};
inline constexpr AppIcon layoutSidebarLeftExpand{61445};
inline constexpr AppIcon palette{60161};
inline constexpr AppIcon pencil{60164};
inline constexpr AppIcon photo{60170};
inline constexpr AppIcon plus{60171};
inline constexpr AppIcon selector{60189};
inline constexpr AppIcon trash{60225};
inline constexpr AppIcon x{60245};
inline constexpr AppIcon circleFilled{63089, true};
}  // namespace icons

// The glyph as text for the icon font.
QString iconText(const AppIcon &icon);

// The icon font at a pixel size.
QFont iconFont(const AppIcon &icon, qreal pixelSize);

// Draws the glyph centred in `rect` at `pixelSize` in `color`.
void paintIcon(QPainter &painter, const QRectF &rect, const AppIcon &icon, qreal pixelSize, const QColor &color);
