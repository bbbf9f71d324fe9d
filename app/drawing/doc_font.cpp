#include "app/drawing/doc_font.h"

#include "app/drawing/drawing_error.h"

#include <QFile>

#include <cmath>

namespace drawing {

QString drawingFontPath() {
    return QStringLiteral(":/zelvanor/drawing/NotoSansSC-Subset.ttf");
}

QByteArray readDrawingFont() {
    QFile file(drawingFontPath());
    if (!file.open(QIODevice::ReadOnly)) throw ExportError(QStringLiteral("无法读取字体文件。"));
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) throw ExportError(QStringLiteral("无法读取字体文件。"));
    return bytes;
}

QByteArray drawingFontData() {
    static const QByteArray data = [] {
        QFile file(drawingFontPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return data;
}

TextFonts::TextFonts(QByteArray fontData) : m_data(std::move(fontData)) {
    if (!m_data.isEmpty()) m_base.loadFromData(m_data, 12, QFont::PreferNoHinting);
}

const QRawFont *TextFonts::at(double pixelSize) {
    if (!m_base.isValid() || !std::isfinite(pixelSize) || pixelSize <= 0) return nullptr;
    auto it = m_sized.find(pixelSize);
    if (it == m_sized.end()) {
        QRawFont font = m_base;
        font.setPixelSize(pixelSize);
        it = m_sized.emplace(pixelSize, std::move(font)).first;
    }
    return &it->second;
}

TextRun layoutText(const QRawFont &font, const QString &text) {
    TextRun run;
    run.glyphs = font.glyphIndexesForString(text);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(run.glyphs, QRawFont::UseDesignMetrics);
    run.positions.reserve(advances.size());
    double x = 0;
    for (const QPointF &advance : advances) {
        run.positions.append(QPointF(x, 0));
        x += advance.x();
    }
    run.width = x;
    return run;
}

}  // namespace drawing
