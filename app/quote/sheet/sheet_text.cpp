/*
 * Measures and draws text that may span several lines, at the fixed line pitch of its style.
 * Ordinary text is laid out by QTextLayout with word wrapping; tabular text is broken by hand into
 * glyph clusters, so that digits all take the same width and columns of figures line up. Measuring
 * and drawing share the same line-breaking helpers, so a rectangle as wide as the width measured
 * with gets the same lines.
 */
#include "app/quote/sheet/sheet_text.h"

#include "app/theme/app_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A line height of zero or less means unset and falls back to the font's own spacing.
qreal lineHeightOf(const SheetTextStyle &style) {
    return style.lineHeight > 0 ? style.lineHeight : QFontMetricsF(style.font).lineSpacing();
}

// Only a lone ASCII digit qualifies; one carrying a combining mark is a longer cluster and keeps
// its natural width.
bool isDigit(const QString &cluster) {
    return cluster.size() == 1 && cluster.at(0) >= QLatin1Char('0') && cluster.at(0) <= QLatin1Char('9');
}

// One line of tabular text: its glyph clusters with their advances.
struct TabularLine {
    QStringList clusters;
    std::vector<qreal> advances;
    qreal width = 0;
};

// The widest digit sets the common slot, so no digit is squeezed when the font's digits differ in
// width.
qreal digitAdvance(const QFontMetricsF &metrics) {
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}

// Fills lines greedily and may break between any two clusters, even inside a number. With digits 8
// wide and a width of 24, "1234" becomes "123" and "4". An empty paragraph still yields one line
// without clusters, so it keeps its height.
std::vector<TabularLine> tabularLines(const QString &text, const QFont &font, qreal width) {
    const QFontMetricsF metrics(font);
    const qreal digit = digitAdvance(metrics);
    std::vector<TabularLine> lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        lines.emplace_back();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph);
        qsizetype start = 0;
        while (start < paragraph.size()) {
            qsizetype end = finder.toNextBoundary();
            // The finder returns -1 when it has no further boundary; taking the rest of the
            // paragraph then guarantees that the loop advances.
            if (end <= start) end = paragraph.size();
            const QString cluster = paragraph.mid(start, end - start);
            start = end;
            const qreal advance = isDigit(cluster) ? digit : metrics.horizontalAdvance(cluster);
            // A cluster wider than the whole width stays on its otherwise empty line instead of
            // causing another break. The small tolerance keeps rounding errors in the summed
            // advances from splitting text that just fits.
            if (!lines.back().clusters.isEmpty() && lines.back().width + advance > width + 0.01)
                lines.emplace_back();  // too wide: break before this cluster
            TabularLine &line = lines.back();
            line.clusters << cluster;
            line.advances.push_back(advance);
            line.width += advance;
        }
    }
    return lines;
}

// Lays out one paragraph per QTextLayout; `top` of each line is returned in
// the layout's own line positions.
std::vector<std::unique_ptr<QTextLayout>> textLayouts(const QString &text, const SheetTextStyle &style, qreal width,
                                                      Qt::Alignment alignment, qreal *height, qreal *widest) {
    const qreal lineHeight = lineHeightOf(style);
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    // Runs on across the paragraphs, so each layout already holds its vertical offset and they can
    // all be drawn from one origin.
    qreal y = 0;
    qreal maxWidth = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    option.setTextDirection(Qt::LeftToRight);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, style.font);
        layout->setTextOption(option);
        // Keeps the layout data after endLayout(), which makes the drawing that follows cheaper.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // Centres the natural line in the fixed pitch: a 14 high line in a pitch of 16.2 moves
            // down by 1.1. A taller line gets a negative offset and sticks out equally above and
            // below.
            line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
            maxWidth = std::max(maxWidth, line.naturalTextWidth());
            y += lineHeight;
        }
        layout->endLayout();
        if (layout->lineCount() == 0) y += lineHeight;  // an empty paragraph still takes its line
        layouts.push_back(std::move(layout));
    }
    *height = y;
    *widest = maxWidth;
    return layouts;
}

}  // namespace

SheetTextStyle sheetTextStyle(int pixelSize, int weight, const QColor &color, bool tabular, bool underline) {
    SheetTextStyle style;
    style.font = uiFont(pixelSize, weight);
    style.font.setUnderline(underline);
    style.font.setHintingPreference(QFont::PreferNoHinting);
    // Follows the pixel size alone, so a fallback font with taller glyphs doesn't change the row
    // height: 12 gives 16.2.
    style.lineHeight = pixelSize * 1.35;
    style.tabular = tabular;
    style.color = color;
    return style;
}

// Returns the widest line's natural width, not the width passed in, so callers can shrink a box to
// its text.
QSizeF measureSheetText(const QString &text, const SheetTextStyle &style, qreal width) {
    width = std::max<qreal>(width, 1);
    if (style.tabular) {
        const auto lines = tabularLines(text, style.font, width);
        qreal widest = 0;
        for (const auto &line : lines)
            widest = std::max(widest, line.width);
        return {widest, lineHeightOf(style) * qreal(lines.size())};
    }
    qreal height = 0;
    qreal widest = 0;
    textLayouts(text, style, width, Qt::AlignLeft, &height, &widest);
    return {widest, height};
}

// Starts at the top of the rectangle and ignores its height: nothing is clipped or centred
// vertically, so the caller must reserve the measured height.
void drawSheetText(QPainter &painter, const QRectF &rect, const QString &text, const SheetTextStyle &style,
                   Qt::Alignment alignment) {
    const qreal width = std::max<qreal>(rect.width(), 1);
    const qreal lineHeight = lineHeightOf(style);
    painter.save();
    painter.setPen(style.color);
    if (!style.tabular) {
        qreal height = 0;
        qreal widest = 0;
        const auto layouts = textLayouts(text, style, width, alignment, &height, &widest);
        for (const auto &layout : layouts)
            layout->draw(&painter, rect.topLeft());
        painter.restore();
        return;
    }

    QFont glyphFont = style.font;
    glyphFont.setUnderline(false);  // one underline per line, drawn below
    painter.setFont(glyphFont);
    const QFontMetricsF metrics(glyphFont);
    const qreal digit = digitAdvance(metrics);
    qreal top = rect.top();
    for (const TabularLine &line : tabularLines(text, style.font, width)) {
        qreal x = rect.left();
        if (alignment & Qt::AlignRight)
            x = rect.right() - line.width;
        else if (alignment & Qt::AlignHCenter)
            x = rect.left() + (width - line.width) / 2;
        const qreal baseline = top + (lineHeight - metrics.height()) / 2 + metrics.ascent();
        const qreal lineStart = x;
        for (qsizetype i = 0; i < line.clusters.size(); ++i) {
            const QString &cluster = line.clusters.at(i);
            // Centres a narrow digit in its slot: 6 wide in a slot of 8 is shifted by 1. The
            // position still advances by the full slot, which keeps the columns aligned.
            const qreal offset = isDigit(cluster) ? (digit - metrics.horizontalAdvance(cluster)) / 2 : 0;
            painter.drawText(QPointF(x + offset, baseline), cluster);
            x += line.advances[size_t(i)];
        }
        // One bar from the line's start spans the slots without the gaps that underlining each
        // cluster would leave around narrow digits. It is at least 1 thick, so it stays visible at
        // small sizes.
        if (style.font.underline() && line.width > 0) {
            const qreal y = baseline + metrics.underlinePos();
            painter.fillRect(QRectF(lineStart, y, line.width, std::max<qreal>(1, metrics.lineWidth())), style.color);
        }
        top += lineHeight;
    }
    painter.restore();
}
