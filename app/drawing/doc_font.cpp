/*
 * Loads the shipped font and turns a line of text into glyph ids and pen positions that can be
 * drawn directly. TextFonts parses the font data once into a base font and hands out resized
 * copies by pixel size; layoutText then measures a text with one of those copies.
 */
#include "app/drawing/doc_font.h"

#include "app/drawing/drawing_error.h"
#include "app/theme/shipped_font.h"

#include <cmath>

namespace drawing {

QString drawingFontPath() { return appfonts::shippedFontPath(); }

QByteArray readDrawingFont() {
    QByteArray bytes = appfonts::shippedFontBytes();
    if (bytes.isEmpty()) throw ExportError(QStringLiteral("无法读取字体文件。"));
    return bytes;
}

QByteArray drawingFontData() { return appfonts::shippedFontBytes(); }

TextFonts::TextFonts(QByteArray fontData) : m_data(std::move(fontData)) {
    if (!m_data.isEmpty()) m_base.loadFromData(m_data, 12, QFont::PreferNoHinting);
}

const QRawFont *TextFonts::at(double pixelSize) {
    // The finiteness test also keeps NaN out of the map, where it would break the key ordering.
    if (!m_base.isValid() || !std::isfinite(pixelSize) || pixelSize <= 0) return nullptr;
    auto it = m_sized.find(pixelSize);
    if (it == m_sized.end()) {
        QRawFont font = m_base;
        font.setPixelSize(pixelSize);
        it = m_sized.emplace(pixelSize, std::move(font)).first;
    }
    // std::map does not move its nodes, so the pointer survives later insertions.
    return &it->second;
}

TextRun layoutText(const QRawFont &font, const QString &text) {
    TextRun run;
    run.glyphs = font.glyphIndexesForString(text);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(run.glyphs, QRawFont::UseDesignMetrics);
    run.positions.reserve(advances.size());
    double x = 0;
    for (const QPointF &advance : advances) {
        // Advances of 10 and 12 give pens at 0 and 10 and a width of 22.
        run.positions.append(QPointF(x, 0));
        x += advance.x();
    }
    run.width = x;
    return run;
}

}  // namespace drawing
