/*
 * Draws one list of shapes either with a QPainter or as SVG text. DrawDoc walks its ops in order
 * for both: the SVG keeps document units, while paint multiplies positions, widths and font sizes
 * by a scale. A PNG passes through size check, colour check, painting and encoding, and toPng runs
 * that chain on a worker thread. DocPainter puts the same ops on a given canvas. Painting skips a
 * shape whose colour cannot be read, whereas the PNG path throws for it beforehand.
 */
#include "app/drawing/ops.h"

#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/number_format.h"
#include "app/imaging/leaf_pool.h"
#include "app/imaging/png_writer.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <cmath>

namespace drawing {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool finitePositive(double value) { return std::isfinite(value) && value > 0; }

QPen strokePen(const QColor &color, double width) {
    // Flat caps end a dash exactly at its computed length; square caps would lengthen it and
    // narrow the gaps. Mitred joins keep rectangle corners sharp. Callers refuse a width of 0,
    // which Qt would draw as a one-pixel line at any scale.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// The text without what XML 1.0 does not allow at all, even escaped (C0
// controls but tab, line feed and carriage return; U+FFFE, U+FFFF; a lone
// surrogate): one such character makes viewers refuse the whole file.
QString xmlCharacters(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid pair is copied as a whole and the index moves past its second half. A surrogate
        // without its partner falls through to the test below and is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        const bool control = c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D;
        if (control || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c)) continue;
        out += QChar(c);
    }
    return out;
}

// Going byte by byte works because the bytes of a multi-byte UTF-8 character are never ASCII, so
// none can be mistaken for markup. Quotes need escaping just inside attributes, which textAttr
// puts in double quotes.
void appendEscaped(std::string &out, const QString &text, bool attribute) {
    const QByteArray utf8 = xmlCharacters(text).toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
}

void numberAttr(std::string &out, const char *name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendShortest(out, value);
    out += '"';
}

void textAttr(std::string &out, const char *name, const QString &value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

}  // namespace

std::optional<QColor> parseHexColor(const QString &text) {
    if (text == QLatin1String("white")) return QColor(255, 255, 255);
    if (text == QLatin1String("black")) return QColor(0, 0, 0);
    // The length test comes first, since the loop reads up to index 6 unchecked. Short forms such
    // as "#282" and forms with alpha are refused.
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(text[1 + 2 * i]);
        const int low = hexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        // "#228822" gives 2 × 16 + 2 = 34 for red, 136 for green and 34 for blue.
        rgb[i] = high * 16 + low;
    }
    return QColor(rgb[0], rgb[1], rgb[2], 255);
}

QColor hexColor(const QString &text) {
    const auto color = parseHexColor(text);
    if (!color) throw FormatError(QStringLiteral("颜色无效：") + text);
    return *color;
}

// Splits a line into dashes of 5 units and gaps of 4, the pattern that toSvg writes as "5 4". A
// length of 20 at scale 1 gives 0–5, 9–14 and 18–20, the last one cut at the end of the line.
// Length 0 gives an empty list, while unusable input gives nothing at all.
std::optional<std::vector<std::pair<double, double>>> dashSegments(double length, double scale) {
    if (!finitePositive(scale) || !std::isfinite(length) || length < 0) return std::nullopt;
    const double step = 9 * scale;
    // The dash count is limited before the loop, so a huge length or a tiny scale cannot fill the
    // memory.
    if (!finitePositive(step) || length / step > kMaxDashes) return std::nullopt;
    std::vector<std::pair<double, double>> dashes;
    for (long i = 0;; ++i) {
        // Multiplying the index avoids the rounding error that repeated adding would build up
        // along a long line.
        const double d = static_cast<double>(i) * step;
        if (!(d < length)) break;
        dashes.emplace_back(d, std::min(d + 5 * scale, length));
    }
    return dashes;
}

// ---- LineOp

void LineOp::paint(QPainter &canvas, double s, TextFonts &) const {
    const auto c = parseHexColor(color);
    const double width = strokeWidth * s;
    if (!c || !finitePositive(width)) return;
    canvas.setPen(strokePen(*c, width));
    canvas.setBrush(Qt::NoBrush);
    const QPointF a(x1 * s, y1 * s);
    const QPointF b(x2 * s, y2 * s);
    if (!dashed) {
        canvas.drawLine(a, b);
        return;
    }
    // The length is taken after scaling and the scale is passed along, so the dash pattern grows
    // with the line.
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    const auto dashes = dashSegments(length, s);
    if (!dashes || length == 0) return;
    for (const auto &[from, to] : *dashes) {
        // Each dash end is found as a fraction of the way from a to b, which works for slanted
        // lines as well.
        canvas.drawLine(a + (b - a) * (from / length), a + (b - a) * (to / length));
    }
}

void LineOp::toSvg(std::string &out) const {
    out += "<line";
    numberAttr(out, "x1", x1);
    numberAttr(out, "y1", y1);
    numberAttr(out, "x2", x2);
    numberAttr(out, "y2", y2);
    textAttr(out, "stroke", color);
    numberAttr(out, "stroke-width", strokeWidth);
    if (dashed) out += " stroke-dasharray=\"5 4\"";
    out += "/>";
}

// ---- RectOp

void RectOp::paint(QPainter &canvas, double s, TextFonts &) const {
    const QRectF rect(x * s, y * s, w * s, h * s);
    // The fill goes first because the outline straddles the edge and its inner half would be
    // covered. An unreadable fill colour leaves the outline unaffected.
    if (fill) {
        if (const auto f = parseHexColor(*fill)) canvas.fillRect(rect, *f);
    }
    const auto c = parseHexColor(color);
    const double width = strokeWidth * s;
    if (!c || !finitePositive(width)) return;
    canvas.setPen(strokePen(*c, width));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(rect);
}

void RectOp::toSvg(std::string &out) const {
    out += "<rect";
    numberAttr(out, "x", x);
    numberAttr(out, "y", y);
    numberAttr(out, "width", w);
    numberAttr(out, "height", h);
    textAttr(out, "fill", fill ? *fill : QStringLiteral("none"));
    textAttr(out, "stroke", color);
    numberAttr(out, "stroke-width", strokeWidth);
    out += "/>";
}

// ---- TextOp

void TextOp::paint(QPainter &canvas, double s, TextFonts &fonts) const {
    const auto c = parseHexColor(color);
    if (!c || text.isEmpty()) return;
    // The font is taken at its final pixel size, so the advances measured below match what is
    // drawn. An unusable font or size leaves the text out.
    const QRawFont *font = fonts.at(size * s);
    if (!font) return;
    const TextRun run = layoutText(*font, text);
    double left = x * s;
    // x is the middle, the end or, for any other anchor, the start of the text. A run 40 wide at x
    // = 100 starts at 80, 60 or 100.
    if (anchor == QLatin1String("middle")) {
        left -= run.width / 2;
    } else if (anchor == QLatin1String("end")) {
        left -= run.width;
    }
    QGlyphRun glyphs;
    glyphs.setRawFont(*font);
    glyphs.setGlyphIndexes(run.glyphs);
    glyphs.setPositions(run.positions);
    // Glyph runs take their colour from the pen. y is the baseline, as it is for SVG text.
    canvas.setPen(*c);
    canvas.drawGlyphRun(QPointF(left, y * s), glyphs);
}

void TextOp::toSvg(std::string &out) const {
    out += "<text";
    numberAttr(out, "x", x);
    numberAttr(out, "y", y);
    numberAttr(out, "font-size", size);
    textAttr(out, "fill", color);
    textAttr(out, "text-anchor", anchor);
    out += '>';
    appendEscaped(out, text, false);
    out += "</text>";
}

// ---- ArrowOp

std::pair<QPointF, QPointF> ArrowOp::ends() const {
    // The second end takes just one coordinate of its own, so the arrow stays on its axis even if
    // the given points do not. toSvg gets the same effect with V and H.
    return {QPointF(x1, y1), vertical ? QPointF(x1, y2) : QPointF(x2, y1)};
}

std::pair<std::array<QPointF, 3>, std::array<QPointF, 3>> ArrowOp::heads() const {
    const auto [first, second] = ends();
    QPointF dir;
    // Taking the sign instead of normalising the difference gives a unit direction even when both
    // ends coincide.
    if (vertical) {
        dir = QPointF(0, second.y() >= first.y() ? 1 : -1);
    } else {
        dir = QPointF(second.x() >= first.x() ? 1 : -1, 0);
    }
    const auto head = [](QPointF end, QPointF d) {
        const QPointF normal(-d.y(), d.x());
        return std::array<QPointF, 3>{end + 8 * d, end + d + 3.5 * normal, end + d - 3.5 * normal};
    };
    return {head(first, dir), head(second, -dir)};
}

void ArrowOp::paint(QPainter &canvas, double s, TextFonts &) const {
    if (!finitePositive(s)) return;
    // The colour and width come from the constants, not from the op's fields. The unchecked
    // dereference needs kArrowColor to be a text that parseHexColor accepts.
    const QColor green = *parseHexColor(kArrowColor);
    const auto [first, second] = ends();
    canvas.setPen(strokePen(green, kArrowWidth * s));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawLine(first * s, second * s);
    const auto [headA, headB] = heads();
    // Without a pen the heads keep their exact outline; a stroke would enlarge them by half its
    // width.
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(green);
    for (const auto &head : {headA, headB}) {
        const QPointF points[3] = {head[0] * s, head[1] * s, head[2] * s};
        canvas.drawPolygon(points, 3);
    }
    canvas.setBrush(Qt::NoBrush);
}

void ArrowOp::toSvg(std::string &out) const {
    out += "<path d=\"M ";
    appendShortest(out, x1);
    out += ',';
    appendShortest(out, y1);
    if (vertical) {
        out += " V ";
        appendShortest(out, y2);
    } else {
        out += " H ";
        appendShortest(out, x2);
    }
    out += "\" fill=\"none\"";
    textAttr(out, "stroke", color);
    numberAttr(out, "stroke-width", strokeWidth);
    // The marker named here is defined by DrawDoc::toSvgUtf8, so this element needs that document
    // around it. Renaming the id means changing both places.
    out += " marker-start=\"url(#arrow)\" marker-end=\"url(#arrow)\"/>";
}

// ---- DrawDoc

std::string DrawDoc::toSvgUtf8() const {
    // The same whole numbers serve as size and viewBox, so one document unit is one pixel at
    // natural size. A height of 605.9 becomes "606".
    const std::string w = fixedText(width, 0);
    const std::string h = fixedText(height, 0);
    std::string out;
    out.reserve(1024 + ops.size() * 120);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\" role=\"img\" aria-label=\"LED 屏结构工程示意图\">";
    out += "<title>LED 屏结构工程示意图</title>";
    out += "<defs><marker id=\"arrow\" viewBox=\"0 0 8 8\" refX=\"1\" refY=\"4\" markerWidth=\"7\" markerHeight=\"7\" "
           "orient=\"auto-start-reverse\"><path d=\"M 8 0 L 0 4 L 8 8 Z\" fill=\"#228822\"/></marker></defs>";
    // The background must precede the shapes, as SVG paints in document order.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>";
    out += "<g font-family=\"Microsoft YaHei, SimSun, sans-serif\">";
    for (const auto &op : ops)
        op->toSvg(out);
    out += "</g></svg>";
    return out;
}

QString DrawDoc::toSvg() const { return QString::fromStdString(toSvgUtf8()); }

void DrawDoc::paintOps(QPainter &canvas, double scale, TextFonts &fonts) const {
    for (const auto &op : ops)
        op->paint(canvas, scale, fonts);
}

QSize DrawDoc::pngSize(int longSide) const {
    const QString invalid = QStringLiteral("图纸尺寸无效，无法生成图片。");
    if (longSide < 1 || longSide > kMaxPngSide || !finitePositive(width) || !finitePositive(height))
        throw ExportError(invalid);
    // The longer side becomes longSide and the other keeps the proportion: a 1600 × 600 page at
    // 4000 gives 4000 × 1500. A page so flat that its short side rounds to 0 is refused below.
    const double factor = longSide / std::max(width, height);
    const double w = std::round(width * factor);
    const double h = std::round(height * factor);
    // Both are at most longSide, give or take rounding.
    if (!(w >= 1 && h >= 1 && w <= kMaxPngSide && h <= kMaxPngSide)) throw ExportError(invalid);
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

// Turns a bad colour into a FormatError before anything is drawn, since paint would silently leave
// the shape out. The casts rely on kind matching the op's real type, and a new kind with a colour
// needs its own case here.
void DrawDoc::checkColors() const {
    for (const auto &op : ops) {
        switch (op->kind()) {
        case OpKind::Line: hexColor(static_cast<const LineOp &>(*op).color); break;
        case OpKind::Rect: {
            const auto &rect = static_cast<const RectOp &>(*op);
            if (rect.fill) hexColor(*rect.fill);
            hexColor(rect.color);
            break;
        }
        case OpKind::Text: hexColor(static_cast<const TextOp &>(*op).color); break;
        case OpKind::Arrow: break;  // drawn in the fixed dimension colour
        }
    }
}

QImage DrawDoc::toImage(int longSide) const {
    // Size and colours are checked first, so bad input fails before the large buffer is allocated.
    const QSize size = pngSize(longSide);
    checkColors();
    // The only large buffer of the export: 4 bytes per pixel, 256 MB for an
    // 8000 px square.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) throw ExportError(QStringLiteral("内存不足，无法生成图片。"));
    // A new QImage holds undefined pixels, so it has to be filled before shapes are drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!painter.isActive()) throw ExportError(QStringLiteral("无法绘制图片。"));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextFonts fonts(drawingFontData());
    // The scale comes from the rounded picture width, so the page fills it from edge to edge.
    paintOps(painter, size.width() / width, fonts);
    return image;
}

QByteArray DrawDoc::toPngBytes(int longSide) const {
    // The picture is freed before the bytes are returned; the writer filters
    // and compresses it strip by strip, on every core, without a copy.
    const QByteArray png = imaging::encodeOpaquePng(toImage(longSide), imaging::kPngDefaultLevel, imaging::leafPool());
    if (png.isEmpty()) throw ExportError(QStringLiteral("PNG 编码失败。"));
    return png;
}

QCoro::Task<QByteArray> toPng(DrawDocPtr doc, int longSide) {
    using Result = std::pair<QByteArray, std::exception_ptr>;
    // The lambda holds its own reference to the document, which stays alive while the worker runs
    // even if the caller drops it. Exceptions travel back inside the result, because QtConcurrent
    // would replace one that is not a QException with QUnhandledException and lose its message.
    Result result = co_await QtConcurrent::run([doc, longSide]() -> Result {
        try {
            return {doc->toPngBytes(longSide), nullptr};
        } catch (...) {
            return {QByteArray(), std::current_exception()};
        }
    });
    // Rethrown in the awaiting coroutine with the original type, so callers can catch ExportError
    // or FormatError as from a direct call.
    if (result.second) std::rethrow_exception(result.second);
    co_return result.first;
}

// ---- DocPainter

DocPainter::DocPainter(DrawDocPtr doc)
    : m_doc(std::move(doc)), m_fonts(std::make_shared<TextFonts>(drawingFontData())) {}

// The scale follows from the width alone and size.height() is not read, so the caller has to
// supply a canvas with the page's proportions. An unusable document or size returns before the
// canvas is touched.
void DocPainter::paint(QPainter &canvas, const QSizeF &size) const {
    if (!m_doc || !finitePositive(m_doc->width) || !finitePositive(m_doc->height)) return;
    const double scale = size.width() / m_doc->width;
    if (!finitePositive(scale)) return;
    // Paired with restore below, so the caller gets back its own transform, pen, brush and hints.
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    canvas.scale(scale, scale);
    canvas.fillRect(QRectF(0, 0, m_doc->width, m_doc->height), Qt::white);
    // The canvas transform already scales, so the ops get 1; passing the scale again would apply
    // it twice. Font sizes therefore stay in document units, and zooming adds no new entries to
    // m_fonts.
    m_doc->paintOps(canvas, 1, *m_fonts);
    canvas.restore();
}

}  // namespace drawing
