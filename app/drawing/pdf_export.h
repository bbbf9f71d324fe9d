#pragma once

// A drawing document as a one-page PDF whose longer side is 420 mm, texts set
// in the shipped font "NotoSansSC" (a subset of it embedded, with a Unicode
// map so that the text can be searched and copied).
#include "app/drawing/ops.h"

#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QCoroTask>

#include <map>

namespace drawing {

// Page size from the document: the longer side 420 mm, neither side under
// 60 mm, no margins; k points per document unit on both axes.
struct PdfPage {
    double widthMm = 0;
    double heightMm = 0;
    double widthPt = 0;
    double heightPt = 0;
    double k = 0;
};
// Throws ExportError for a document without a finite positive size.
PdfPage pdfPage(const DrawDoc &doc);

// The embedded TrueType font: glyph ids, widths and the glyph-to-text map
// of the glyphs that the page uses. Reads the font through QRawFont.
class PdfFont {
public:
    // Throws ExportError when the bytes are no usable font.
    explicit PdfFont(const QByteArray &ttf);

    // One glyph id per code point; a character without a glyph throws
    // ExportError (it would print as a box). Records the glyphs as used.
    QList<quint32> glyphsFor(const QString &text);

    const QByteArray &fontData() const { return m_data; }
    int unitsPerEm() const { return m_unitsPerEm; }
    // Used glyph id -> its text (one code point).
    const std::map<quint32, char32_t> &usedGlyphs() const { return m_used; }
    // Advance of a glyph in 1/1000 of the font size.
    double widthOf(quint32 glyph) const;
    const QRawFont &rawFont() const { return m_font; }

private:
    QByteArray m_data;
    QRawFont m_font;  // at pixel size = units per em: metrics in font units
    int m_unitsPerEm = 1000;
    std::map<quint32, char32_t> m_used;
};

// The page's content stream, uncompressed. Throws FormatError for a colour
// that is not one and ExportError for a number that is not finite.
QByteArray pdfContentStream(const DrawDoc &doc, PdfFont &font);

// The font with only the used glyphs (and .notdef), each at its own glyph
// id. Throws ExportError when the font cannot be cut down.
QByteArray subsetFontData(const QByteArray &ttf, const std::map<quint32, char32_t> &usedGlyphs);

// The whole PDF, synchronously, with the given font bytes; the page embeds
// the subset of them that it uses.
QByteArray renderPdfBytes(const DrawDoc &doc, const QByteArray &fontBytes);

// Reads the font asset and writes the PDF on a worker thread.
QCoro::Task<QByteArray> renderPdf(DrawDocPtr doc);

}  // namespace drawing
