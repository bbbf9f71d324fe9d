#pragma once

// The shipped Chinese font that every drawing text is set in: on screen, in
// the PNG and in the PDF, so that no output depends on the fonts installed.
#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QString>

#include <map>

namespace drawing {

// Where the font asset lives inside the application (a Qt resource); the
// shipped font of app_fonts.
QString drawingFontPath();

// The font asset for an export; throws ExportError when it cannot be read.
QByteArray readDrawingFont();

// The font asset read once for the process (painting reads it per frame);
// empty when it cannot be read, and then texts are not painted.
QByteArray drawingFontData();

// Raw fonts of one paint pass by pixel size. QRawFont takes fractional pixel
// sizes as they are, where QFont would round them to whole pixels. Not
// thread-safe: one instance per thread.
class TextFonts {
public:
    explicit TextFonts(QByteArray fontData);

    bool isValid() const { return m_base.isValid(); }
    // The font at that pixel size, or nullptr for an invalid size or font.
    const QRawFont *at(double pixelSize);

private:
    QByteArray m_data;
    QRawFont m_base;
    std::map<double, QRawFont> m_sized;
};

// The glyphs of one line of text at one size: ids, pen positions along the
// baseline from 0, and the advance of the whole line.
struct TextRun {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double width = 0;
};
TextRun layoutText(const QRawFont &font, const QString &text);

}  // namespace drawing
