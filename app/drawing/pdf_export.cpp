/*
 * Turns one drawing document into a single-page PDF with a subset of its font embedded, building
 * the objects, streams and cross-reference table by hand. renderPdf moves the work to a worker
 * thread; renderPdfBytes fixes the page size, has ContentWriter translate the operations into page
 * operators, then adds the font objects and lets PdfFile close the file. PdfFont is the shared
 * state: laying out text records the glyphs used, and the subset, width table and Unicode map come
 * from that record, so the content stream has to be built first. Errors leave as exceptions, never
 * as a partial file.
 */
#include "app/drawing/pdf_export.h"

#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/number_format.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <hb-subset.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <vector>

namespace drawing {

namespace {

constexpr double kLongSideMm = 420;
// Applies to the page alone: a very flat drawing keeps its scale and gets blank space instead of
// being stretched.
constexpr double kMinSideMm = 60;
// A PDF point is 1/72 inch, so 420 mm comes to about 1190.55 points.
constexpr double kPointsPerMm = 72 / 25.4;

QString invalidNumberMessage() { return QStringLiteral("图纸包含无效数值，无法导出 PDF。"); }

// PDF numbers: fixed point, at most four decimals, never an exponent.
void appendNumber(QByteArray &out, double value) {
    // PDF has no notation for NaN or infinity; one such token would spoil the stream, so the whole
    // export fails instead.
    if (!std::isfinite(value)) throw ExportError(invalidNumberMessage());
    out += formatTrimmed(value, 4).toLatin1();
}

// Collects page operators in PDF's postfix order, operands first and then the operator. Callers
// pass document units with y down; the helpers convert to points with y up.
class ContentWriter {
public:
    ContentWriter(const PdfPage &page, PdfFont &font) : m_page(page), m_font(font) {}

    // Moves the buffer out, so it is called once, after the last draw.
    QByteArray take() { return std::move(m_out); }

    void num(double value) {
        appendNumber(m_out, value);
        m_out += ' ';
    }
    void op(const char *word) {
        m_out += word;
        m_out += '\n';
    }
    void point(double x, double y) {
        num(x * m_page.k);
        // PDF measures y from the bottom edge. With k = 2 and a page 400 points high, y = 50
        // becomes 400 - 100 = 300.
        num(m_page.heightPt - y * m_page.k);
    }
    // The operator chooses the target: "RG" sets the stroke colour, "rg" the fill colour. hexColor
    // throws FormatError for text that is no colour, which ends the export.
    void color(const QString &text, const char *word) {
        const QColor c = hexColor(text);
        num(c.red() / 255.0);
        num(c.green() / 255.0);
        num(c.blue() / 255.0);
        op(word);
    }
    void rect(double x, double y, double w, double h) {
        num(x * m_page.k);
        // The "re" operator takes the lower left corner, while the document gives the upper left
        // one, hence y + h.
        num(m_page.heightPt - (y + h) * m_page.k);
        num(w * m_page.k);
        num(h * m_page.k);
        op("re");
    }

    void line(double x1, double y1, double x2, double y2, const QString &strokeColor, double width, bool dashed) {
        color(strokeColor, "RG");
        num(width * m_page.k);
        op("w");
        // The dash lengths are page points, not document units.
        op(dashed ? "[5 4] 0 d" : "[] 0 d");
        point(x1, y1);
        op("m");
        point(x2, y2);
        op("l");
        op("S");
        // The dash pattern stays in the graphics state, and rectangle outlines don't set their
        // own; without this reset a rectangle after a dashed line would be dashed too.
        op("[] 0 d");
    }

    void draw(const DrawOp &drawOp) {
        switch (drawOp.kind()) {
        case OpKind::Line: {
            const auto &l = static_cast<const LineOp &>(drawOp);
            line(l.x1, l.y1, l.x2, l.y2, l.color, l.strokeWidth, l.dashed);
            break;
        }
        case OpKind::Rect: {
            const auto &r = static_cast<const RectOp &>(drawOp);
            // The fill goes first so that the outline, centred on the same edge, stays visible
            // over its inner half.
            if (r.fill) {
                color(*r.fill, "rg");
                rect(r.x, r.y, r.w, r.h);
                op("f");
            }
            color(r.color, "RG");
            num(r.strokeWidth * m_page.k);
            op("w");
            rect(r.x, r.y, r.w, r.h);
            op("S");
            break;
        }
        case OpKind::Arrow: {
            const auto &a = static_cast<const ArrowOp &>(drawOp);
            const auto [first, second] = a.ends();
            line(first.x(), first.y(), second.x(), second.y(), kArrowColor, kArrowWidth, false);
            const auto [headA, headB] = a.heads();
            // Each head is a closed path of its own, filled before the next one starts.
            for (const auto &head : {headA, headB}) {
                color(kArrowColor, "rg");
                point(head[0].x(), head[0].y());
                op("m");
                point(head[1].x(), head[1].y());
                op("l");
                point(head[2].x(), head[2].y());
                op("l");
                op("h");
                op("f");
            }
            break;
        }
        case OpKind::Text: {
            const auto &t = static_cast<const TextOp &>(drawOp);
            // Leaves before any operator is written, so empty text adds neither a text block nor
            // glyphs.
            if (t.text.isEmpty()) break;
            // Throws ExportError when the font lacks a character, and otherwise adds the glyphs to
            // the font's record.
            const QList<quint32> glyphs = m_font.glyphsFor(t.text);
            // The width is estimated, not measured: 0.55 of the size per
            // code point.
            const double count = static_cast<double>(t.text.toUcs4().size());
            const double size = t.size * m_page.k;
            // For 4 code points at 10 points this gives 22, so "end" moves x left by 22 and
            // "middle" by 11. An anchor that is neither "start" nor "end" counts as "middle".
            const double u = size * count * 0.55;
            double x = t.x * m_page.k;
            if (t.anchor == QLatin1String("end")) {
                x -= u;
            } else if (t.anchor != QLatin1String("start")) {
                x -= u / 2;
            }
            color(t.color, "rg");
            op("BT");
            m_out += "/F1 ";
            num(size);
            op("Tf");
            num(x);
            num(m_page.heightPt - t.y * m_page.k);
            op("Td");
            m_out += '<';
            // Identity-H reads the string as two-byte codes, so each glyph id needs exactly four
            // hex digits: 300 is written as 012c. Without the padding the following codes would
            // shift.
            for (quint32 glyph : glyphs)
                m_out += QByteArray::number(glyph, 16).rightJustified(4, '0');
            m_out += "> ";
            op("Tj");
            op("ET");
            break;
        }
        }
    }

private:
    PdfPage m_page;
    PdfFont &m_font;
    QByteArray m_out;
};

// Compresses into the zlib format that FlateDecode expects. compressBound gives the worst-case
// size, so the buffer suffices even for data that doesn't shrink; compress2 then replaces size
// with the length really written, and the result is cut to it.
QByteArray deflate(const QByteArray &data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw ExportError(QStringLiteral("PDF 压缩失败。"));
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// Reads a big-endian value, as font tables store them, and gives 0 past the end, so an absent
// table reads as zeros. The casts to quint8 keep bytes above 127 from being sign-extended into the
// high byte.
quint16 readU16(const QByteArray &table, int offset) {
    if (offset + 2 > table.size()) return 0;
    return static_cast<quint16>((static_cast<quint8>(table[offset]) << 8) | static_cast<quint8>(table[offset + 1]));
}

// Reinterprets the same 16 bits as two's complement: 0xFF38 becomes -200.
qint16 readS16(const QByteArray &table, int offset) { return static_cast<qint16>(readU16(table, offset)); }

QByteArray hex16(quint32 value) { return QByteArray::number(value, 16).toUpper().rightJustified(4, '0'); }

// Code points above U+FFFF become a surrogate pair, eight digits in all: U+1F600 gives D83DDE00.
QByteArray utf16Hex(char32_t codePoint) {
    const QString text = QString::fromUcs4(&codePoint, 1);
    QByteArray out;
    for (QChar unit : text)
        out += hex16(unit.unicode());
    return out;
}

// Builds the file in memory and notes where each object starts. Ids are reserved up front so that
// objects can refer to ones written later; each reserved id must be written before finish, or its
// table entry keeps offset 0.
class PdfFile {
public:
    int reserve() {
        m_offsets.push_back(0);
        return static_cast<int>(m_offsets.size());
    }
    void object(int id, const QByteArray &body) {
        // Taken before the append, because the table needs the position of the object's first
        // byte. Ids start at 1, the vector at 0.
        m_offsets[static_cast<size_t>(id - 1)] = m_out.size();
        m_out += QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    void stream(int id, QByteArray dictionary, const QByteArray &data) {
        const QByteArray packed = deflate(data);
        // Length counts the compressed bytes, so it can only be added after packing.
        dictionary += " /Filter /FlateDecode /Length " + QByteArray::number(packed.size());
        object(id, "<<" + dictionary + " >>\nstream\n" + packed + "\nendstream");
    }
    QByteArray finish(int root) {
        const qsizetype xref = m_out.size();
        // The count is one more than the number of objects because entry 0, the head of the free
        // list, is part of the table.
        m_out += "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n";
        m_out += "0000000000 65535 f \n";
        for (qsizetype offset : m_offsets) {
            // Readers seek straight to an entry, so each must be exactly 20 bytes: ten digits, the
            // generation, the letter, and a space before the newline.
            m_out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        }
        m_out += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " +
                 QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return std::move(m_out);
    }

private:
    // The second line is a comment of bytes above 127, which marks the file as binary for transfer
    // tools. It belongs to the buffer from the start, so offsets count it.
    QByteArray m_out = QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<qsizetype> m_offsets;
};

// Converts font design units to the thousandths of an em that PDF uses: 1024 at 2048 units per em
// gives 500.
QByteArray fontUnits(double value, int unitsPerEm) {
    QByteArray out;
    appendNumber(out, std::round(value * 1000 / unitsPerEm));
    return out;
}

// Carries the HarfBuzz destroy function as a template argument, so the handles below are released
// on every exit, including the throws.
template <typename T, void (*destroy)(T *)>
struct HbDeleter {
    void operator()(T *object) const { destroy(object); }
};
using HbBlob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using HbSubsetInput = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// The six capital letters that name a font subset in a PDF, from the glyphs
// it holds, so that the same page always gets the same name.
QByteArray subsetTag(const std::map<quint32, char32_t> &used) {
    uLong hash = crc32(0, nullptr, 0);
    // The map iterates in ascending glyph order and the bytes are laid out high first, so the hash
    // depends on neither the order of the text nor the machine.
    for (const auto &entry : used) {
        const quint32 glyph = entry.first;
        const uchar bytes[4] = {uchar(glyph >> 24), uchar(glyph >> 16), uchar(glyph >> 8), uchar(glyph)};
        hash = crc32(hash, bytes, 4);
    }
    QByteArray tag(6, 'A');
    for (char &letter : tag) {
        // Takes base-26 digits, lowest first: a hash of 27 gives BBAAAA.
        letter = char('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

}  // namespace

QByteArray subsetFontData(const QByteArray &ttf, const std::map<quint32, char32_t> &usedGlyphs) {
    const auto failed = [] { return ExportError(QStringLiteral("无法嵌入字体。")); };
    // Read-only mode makes HarfBuzz use the caller's bytes without a copy, so ttf must outlive the
    // blob and face.
    HbBlob blob(hb_blob_create(ttf.constData(), static_cast<unsigned int>(ttf.size()), HB_MEMORY_MODE_READONLY, nullptr,
                               nullptr));
    HbFace face(hb_face_create(blob.get(), 0));
    HbSubsetInput input(hb_subset_input_create_or_fail());
    if (!input) throw failed();
    // Glyph ids stay as they are (the content stream, the widths and the
    // Unicode map name them); the glyphs not used become empty. The
    // characters stay in the font's own cmap, so the subset is still a
    // complete font.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    // Both sets belong to the input and are not destroyed here.
    hb_set_t *glyphs = hb_subset_input_glyph_set(input.get());
    hb_set_t *unicodes = hb_subset_input_unicode_set(input.get());
    hb_set_add(glyphs, 0);  // .notdef, which every font starts with
    for (const auto &[glyph, codePoint] : usedGlyphs) {
        hb_set_add(glyphs, glyph);
        hb_set_add(unicodes, codePoint);
    }
    HbFace subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset) throw failed();
    HbBlob result(hb_face_reference_blob(subset.get()));
    unsigned int length = 0;
    const char *data = hb_blob_get_data(result.get(), &length);
    if (!data || length == 0) throw failed();
    // Copies the bytes, since the blob that owns them is released on return.
    return QByteArray(data, static_cast<qsizetype>(length));
}

// Maps the longer side to 420 mm and gives the one scale k used for both axes. A 1000 by 100
// document gets k of about 1.19 and a page of 420 by 60 mm: the height would be 42 mm, so the
// remaining 18 mm stay blank at the bottom.
PdfPage pdfPage(const DrawDoc &doc) {
    // Also keeps the divisions by longSide below from dividing by zero.
    if (!std::isfinite(doc.width) || !std::isfinite(doc.height) || doc.width <= 0 || doc.height <= 0)
        throw ExportError(invalidNumberMessage());
    const double longSide = std::max(doc.width, doc.height);
    PdfPage page;
    page.widthMm = std::max(kMinSideMm, doc.width * kLongSideMm / longSide);
    page.heightMm = std::max(kMinSideMm, doc.height * kLongSideMm / longSide);
    page.widthPt = page.widthMm * kPointsPerMm;
    page.heightPt = page.heightMm * kPointsPerMm;
    page.k = (kLongSideMm * kPointsPerMm) / longSide;
    return page;
}

PdfFont::PdfFont(const QByteArray &ttf) : m_data(ttf) {
    m_font.loadFromData(m_data, 1000, QFont::PreferNoHinting);
    if (!m_font.isValid() || m_font.unitsPerEm() <= 0) throw ExportError(QStringLiteral("无法读取字体文件。"));
    m_unitsPerEm = static_cast<int>(m_font.unitsPerEm());
    // With one pixel per design unit, the font's metrics come out in design units, which widthOf
    // and fontUnits rely on.
    m_font.setPixelSize(m_unitsPerEm);
}

// Returns one glyph per code point, in text order, and records each in m_used.
QList<quint32> PdfFont::glyphsFor(const QString &text) {
    const QList<uint> codePoints = text.toUcs4();
    QList<quint32> glyphs = m_font.glyphIndexesForString(text);
    // Glyphs and code points are paired by index below, so if the counts differ each character is
    // looked up alone.
    if (glyphs.size() != codePoints.size()) {
        glyphs.clear();
        for (uint cp : codePoints) {
            const char32_t c = cp;
            const QList<quint32> one = m_font.glyphIndexesForString(QString::fromUcs4(&c, 1));
            glyphs.append(one.isEmpty() ? 0 : one.front());
        }
    }
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        // Glyph 0 is .notdef; the export stops and names the character rather than print an empty
        // box.
        if (glyphs[i] == 0) {
            const char32_t c = codePoints[i];
            throw ExportError(QStringLiteral("字体缺少字符「") + QString::fromUcs4(&c, 1) +
                              QStringLiteral("」，无法导出 PDF。"));
        }
        // emplace keeps the first entry, so when two characters share a glyph, copied text yields
        // the one met first.
        m_used.emplace(glyphs[i], static_cast<char32_t>(codePoints[i]));
    }
    return glyphs;
}

double PdfFont::widthOf(quint32 glyph) const {
    const QList<QPointF> advances = m_font.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
    return advances.isEmpty() ? 0 : advances.front().x() * 1000 / m_unitsPerEm;
}

QByteArray pdfContentStream(const DrawDoc &doc, PdfFont &font) {
    // Works out the page from the same document as renderPdfBytes, so the coordinates fit its
    // MediaBox.
    ContentWriter writer(pdfPage(doc), font);
    for (const auto &op : doc.ops)
        writer.draw(*op);
    return writer.take();
}

QByteArray renderPdfBytes(const DrawDoc &doc, const QByteArray &fontBytes) {
    const PdfPage page = pdfPage(doc);
    PdfFont font(fontBytes);
    const QByteArray content = pdfContentStream(doc, font);

    PdfFile file;
    // Ids follow the order of these calls, 1 to 9. The objects may be written in another order,
    // since the table is indexed by id.
    const int catalog = file.reserve();
    const int pages = file.reserve();
    const int pageId = file.reserve();
    const int contents = file.reserve();
    const int type0 = file.reserve();
    const int cidFont = file.reserve();
    const int descriptor = file.reserve();
    const int toUnicode = file.reserve();
    const int fontFile = file.reserve();

    const auto ref = [](int id) { return QByteArray::number(id) + " 0 R"; };
    QByteArray mediaBox = "[0 0 ";
    appendNumber(mediaBox, page.widthPt);
    mediaBox += ' ';
    appendNumber(mediaBox, page.heightPt);
    mediaBox += ']';

    file.object(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    file.object(pages, "<< /Type /Pages /Kids [" + ref(pageId) + "] /Count 1 >>");
    file.object(pageId, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox " + mediaBox +
                            " /Resources << /Font << /F1 " + ref(type0) + " >> >> /Contents " + ref(contents) + " >>");
    file.stream(contents, "", content);

    // With no text in the document this still embeds a font, holding just .notdef.
    const QByteArray embedded = subsetFontData(fontBytes, font.usedGlyphs());
    const QByteArray name = '/' + subsetTag(font.usedGlyphs()) + "+NotoSansSC";
    file.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                           " /Encoding /Identity-H /DescendantFonts [" + ref(cidFont) + "] /ToUnicode " +
                           ref(toUnicode) + " >>");

    // Entries have the form "glyph [width]", in thousandths of an em; glyphs not listed fall back
    // to the DW of 1000.
    QByteArray widths = "[";
    for (const auto &[glyph, codePoint] : font.usedGlyphs()) {
        widths += ' ' + QByteArray::number(glyph) + " [";
        appendNumber(widths, std::round(font.widthOf(glyph)));
        widths += ']';
    }
    widths += " ]";
    file.object(cidFont,
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                    ref(descriptor) + " /DW 1000 /W " + widths + " /CIDToGIDMap /Identity >>");

    const QRawFont &raw = font.rawFont();
    const int upm = font.unitsPerEm();
    const QByteArray head = raw.fontTable("head");
    // The head table holds xMin, yMin, xMax and yMax as signed 16-bit values from byte 36 on, in
    // the order FontBBox wants.
    const QByteArray bbox = "[" + fontUnits(readS16(head, 36), upm) + ' ' + fontUnits(readS16(head, 38), upm) + ' ' +
                            fontUnits(readS16(head, 40), upm) + ' ' + fontUnits(readS16(head, 42), upm) + ']';
    file.object(descriptor, "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox " + bbox +
                                " /ItalicAngle 0 /Ascent " + fontUnits(raw.ascent(), upm) + " /Descent " +
                                fontUnits(-raw.descent(), upm) + " /CapHeight " + fontUnits(raw.capHeight(), upm) +
                                " /StemV 80 /FontFile2 " + ref(fontFile) + " >>");

    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<quint32, char32_t>> entries(font.usedGlyphs().begin(), font.usedGlyphs().end());
    // A CMap block may hold at most 100 entries, so 250 glyphs make blocks of 100, 100 and 50.
    for (size_t start = 0; start < entries.size(); start += 100) {
        const size_t end = std::min(entries.size(), start + 100);
        cmap += QByteArray::number(static_cast<qulonglong>(end - start)) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            cmap += '<' + hex16(entries[i].first) + "> <" + utf16Hex(entries[i].second) + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    file.stream(toUnicode, "", cmap);
    // Length1 is the font's size before compression; stream adds the compressed Length itself.
    file.stream(fontFile, " /Length1 " + QByteArray::number(embedded.size()), embedded);
    return file.finish(catalog);
}

QCoro::Task<QByteArray> renderPdf(DrawDocPtr doc) {
    using Result = std::pair<QByteArray, std::exception_ptr>;
    // The worker's own copy of the pointer keeps the document alive. Exceptions travel back inside
    // the result because QtConcurrent would replace types not derived from QException with a
    // generic one.
    Result result = co_await QtConcurrent::run([doc]() -> Result {
        try {
            return {renderPdfBytes(*doc, readDrawingFont()), nullptr};
        } catch (...) {
            return {QByteArray(), std::current_exception()};
        }
    });
    // Rethrown after the await, so the awaiting caller sees the original ExportError or
    // FormatError.
    if (result.second) std::rethrow_exception(result.second);
    co_return result.first;
}

}  // namespace drawing
