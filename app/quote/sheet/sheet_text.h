#pragma once

// Text drawing shared by the quotation sheet and the receiver-card diagram.
// Text is always plain (names, models and contacts come from users and the
// service): nothing is read as markup. Lines sit at a fixed line height and
// wrap at word boundaries, or anywhere inside an over-long word.
//
// Tabular text gives every decimal digit the advance of the font's widest
// digit, so that figures in a column line up in any font. Qt 6.4 has no API
// to switch on a font's "tnum" feature, so those lines are set glyph cluster
// by glyph cluster instead of through QTextLayout.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

struct SheetTextStyle {
    QFont font;            // underline() draws the underline in `color`
    qreal lineHeight = 0;  // pixels per line; 0: the font's line spacing
    bool tabular = false;
    QColor color;
};

// `pixelSize` in the application font; the line height is 1.35 times it.
SheetTextStyle sheetTextStyle(int pixelSize, int weight, const QColor &color, bool tabular = false,
                              bool underline = false);

// The widest line and the total height of `text` laid out at `width`.
// Line breaks in the text ("\n") start new lines; an empty text is one line.
QSizeF measureSheetText(const QString &text, const SheetTextStyle &style, qreal width);

// Draws `text` from the top of `rect`, wrapped at rect's width and aligned
// horizontally by `alignment` (left, centre or right).
void drawSheetText(QPainter &painter, const QRectF &rect, const QString &text, const SheetTextStyle &style,
                   Qt::Alignment alignment);
