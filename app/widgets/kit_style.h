#pragma once

// Shared drawing of the component kit: the button styles and sizes chosen
// once for every control, rounded and squircle outlines, soft shadows, and
// plain-text tooltips.
#include "app/theme/theme.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

enum class ButtonVariant { Primary, Secondary, Outline, Ghost, Destructive };

// Heights 24, 32, 36 and 40; the rail uses Large, most icon buttons Small.
enum class ButtonSize { ExtraSmall, Small, Medium, Large };

int buttonHeight(ButtonSize size);
int buttonHorizontalPadding(ButtonSize size);
qreal buttonIconSize(ButtonSize size);  // the default glyph size
int buttonFontPixelSize(ButtonSize size);

struct ButtonColors {
    QColor fill;        // transparent for ghost buttons at rest
    QColor foreground;  // label and icon
    QColor border;      // transparent when none
};

ButtonColors buttonColors(const Theme &theme, ButtonVariant variant, bool hovered, bool pressed);

// A rounded rectangle, or a squircle whose corners blend into the sides.
QPainterPath roundedPath(const QRectF &rect, qreal radius, bool superellipse = false);

// The blurred shadow of `shape`, as an image to draw at `origin` (returned);
// `blur` is the blur radius.
QImage shadowImage(const QPainterPath &shape, const QColor &color, qreal blur, QPointF *origin);

// Whether focus that arrived for `reason` shows the focus ring: every reason
// but a mouse press (Tab, a shortcut, focus handed on by a dialog or a
// popover closing). A button that takes Enter always shows that it has focus.
bool showsRingFor(Qt::FocusReason reason);

// Paints the keyboard focus ring around `rect`.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme);

// Tooltip text that is always shown as the plain text given, even when it
// looks like markup (QToolTip guesses otherwise).
QString plainToolTip(const QString &text);

// The theme in force for `widget` (the nearest ThemeHost).
const Theme &themeFor(const QWidget *widget);

// The workbench colours in force for `widget`: the theme's own, else the
// light or dark pair (what the tools paint their canvases with).
WorkbenchColors workbenchColorsFor(const QWidget *widget);
