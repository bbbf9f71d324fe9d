#pragma once

// A text screen's text: lines, alignment (justified per character), shrink to
// fit, rotation of the block and endless scrolling; and the largest upright
// rectangle inside a warped outline, where text that does not follow the face
// goes, cached for the process by screen id and geometry key.
//
// Text is set in "Microsoft YaHei" bold (mapped to Noto Sans CJK SC where the
// system lacks it). QFont sizes are whole pixels, so every piece is laid out
// unhinted at one fixed reference size and drawn through a scaled painter:
// fractional sizes stay exact and the preview, PNG and video agree.
#include "app/effect/model.h"

#include <QPainter>
#include <QRectF>

#include <optional>

namespace effect {

// Draws screen.text inside rect, in the painter's current coordinates. The
// font size is referenceHeight x fontSizePercent / 100; time (seconds) drives
// scrolling. Text of blanks only, an empty rect and extreme values (zoom or
// font size of zero or less, non-finite numbers) draw nothing.
void drawScreenText(QPainter &painter, const ScreenConfig &screen, const QRectF &rect, double referenceHeight,
                    double time);

// The inner text rectangle in the screen's local frame (the unrotated box with
// its top-left at (0, 0) for a plane), computed from a 128 x 128 raster of the
// outline and stored in the process-wide cache. Fast (well under a
// millisecond) and synchronous; thread-safe. A degenerate outline gives an
// empty rectangle at its corner and is not cached.
QRectF computeTextArea(const ScreenConfig &screen);

// The cached rectangle when the cache holds one for screen.id whose key is
// jsonKey(screen); else nothing (the renderer then uses the whole box).
std::optional<QRectF> cachedTextArea(const ScreenConfig &screen);

// The geometry key: width|height|shape|bend|corners|cols|rows|mesh. Position,
// rotation, colours and text do not enter it.
QString jsonKey(const ScreenConfig &screen);

// How many outlines computeTextArea has rasterised in this process
// (diagnostics: shows that the cache is hit).
int textAreaRasterCount();

}  // namespace effect
