/*
 * Turns an icon's code point into text and draws it in the matching icon font, leaving the
 * painter's state as it was.
 */
#include "app/theme/app_icons.h"

#include <QPainter>

QString iconText(const AppIcon &icon) {
    const char32_t cp = static_cast<char32_t>(icon.codePoint);
    return QString::fromUcs4(&cp, 1);
}

QFont iconFont(const AppIcon &icon, qreal pixelSize) {
    QFont font(icon.filled ? QStringLiteral("tabler-icons-filled") : QStringLiteral("tabler-icons"));
    // Qt needs a positive pixel size: 0.4 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    // Keeps a missing glyph from being replaced by another font's.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void paintIcon(QPainter &painter, const QRectF &rect, const AppIcon &icon, qreal pixelSize, const QColor &color) {
    if (icon.isNull()) return;
    painter.save();
    painter.setFont(iconFont(icon, pixelSize));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, iconText(icon));
    painter.restore();
}
