#pragma once

// Drawing documents: a page size and a flat list of line, rectangle, text and
// dimension-arrow operations, in document units (origin top left, y down).
// One document feeds the preview, the SVG, the PNG and the PDF.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace drawing {

class TextFonts;

// "white", "black" or "#" and six hexadecimal digits (either case) to an
// opaque colour; anything else throws FormatError.
QColor hexColor(const QString &text);
std::optional<QColor> parseHexColor(const QString &text);

enum class OpKind { Line, Rect, Text, Arrow };

class DrawOp {
public:
    virtual ~DrawOp() = default;
    virtual OpKind kind() const = 0;
    // Draws on the canvas with every coordinate, length, stroke width and
    // font size multiplied by `scale`. An invalid colour or scale draws
    // nothing (painting never throws).
    virtual void paint(QPainter &canvas, double scale, TextFonts &fonts) const = 0;
    // Appends the operation's SVG element.
    virtual void toSvg(std::string &out) const = 0;
};

struct LineOp final : DrawOp {
    LineOp(double x1, double y1, double x2, double y2, double strokeWidth, QString color, bool dashed = false)
        : x1(x1), y1(y1), x2(x2), y2(y2), strokeWidth(strokeWidth), color(std::move(color)), dashed(dashed) {}
    OpKind kind() const override { return OpKind::Line; }
    void paint(QPainter &canvas, double scale, TextFonts &fonts) const override;
    void toSvg(std::string &out) const override;

    double x1, y1, x2, y2;
    double strokeWidth;
    QString color;
    bool dashed;
};

struct RectOp final : DrawOp {
    RectOp(double x, double y, double w, double h, double strokeWidth, QString color,
           std::optional<QString> fill = std::nullopt)
        : x(x), y(y), w(w), h(h), strokeWidth(strokeWidth), color(std::move(color)), fill(std::move(fill)) {}
    OpKind kind() const override { return OpKind::Rect; }
    void paint(QPainter &canvas, double scale, TextFonts &fonts) const override;
    void toSvg(std::string &out) const override;

    double x, y, w, h;
    double strokeWidth;
    QString color;                // outline
    std::optional<QString> fill;  // absent: no fill
};

struct TextOp final : DrawOp {
    TextOp(double x, double y, double size, QString text, QString color, QString anchor)
        : x(x), y(y), size(size), text(std::move(text)), color(std::move(color)), anchor(std::move(anchor)) {}
    OpKind kind() const override { return OpKind::Text; }
    void paint(QPainter &canvas, double scale, TextFonts &fonts) const override;
    void toSvg(std::string &out) const override;

    double x, y;  // y is the baseline
    double size;
    QString text;
    QString color;
    QString anchor;  // "start", "middle" or "end"
};

// A dimension line with a head at both ends; vertical arrows run from
// (x1, y1) to (x1, y2), horizontal ones from (x1, y1) to (x2, y1).
struct ArrowOp final : DrawOp {
    ArrowOp(double x1, double y1, double x2, double y2, bool vertical, double strokeWidth = 0.9,
            QString color = QStringLiteral("#228822"))
        : x1(x1), y1(y1), x2(x2), y2(y2), strokeWidth(strokeWidth), color(std::move(color)), vertical(vertical) {}
    OpKind kind() const override { return OpKind::Arrow; }
    void paint(QPainter &canvas, double scale, TextFonts &fonts) const override;
    void toSvg(std::string &out) const override;

    // The two ends as drawn.
    std::pair<QPointF, QPointF> ends() const;
    // The three corners of the head at each end, in document units: the
    // sharp point 8 units inside the line.
    std::pair<std::array<QPointF, 3>, std::array<QPointF, 3>> heads() const;

    double x1, y1, x2, y2;
    double strokeWidth;
    QString color;
    bool vertical;
};

inline const QString kArrowColor = QStringLiteral("#228822");
inline constexpr double kArrowWidth = 0.9;

// The dashes of a dashed line of scaled length `length`: pairs (from, to)
// along the line, dashes of 5·scale and gaps of 4·scale. Nothing for a scale
// or length that is not finite and positive, or that would make more than
// kMaxDashes dashes.
inline constexpr double kMaxDashes = 1e6;
std::optional<std::vector<std::pair<double, double>>> dashSegments(double length, double scale);

struct DrawDoc {
    double width = 0;
    double height = 0;
    std::vector<std::shared_ptr<const DrawOp>> ops;

    template <typename Op, typename... Args>
    void add(Args &&...args) {
        ops.push_back(std::make_shared<const Op>(std::forward<Args>(args)...));
    }

    // The whole SVG document as one line of text.
    std::string toSvgUtf8() const;
    QString toSvg() const;

    // Paints every operation at `scale` (no background).
    void paintOps(QPainter &canvas, double scale, TextFonts &fonts) const;

    // The PNG's pixel size for a long side: round(width × longSide / max)
    // by round(height × longSide / max). Throws ExportError when a side
    // would be under one pixel, the document has no finite positive size,
    // or longSide is outside 1 ... kMaxPngSide.
    QSize pngSize(int longSide) const;

    // Throws FormatError for the first operation whose colour is not one.
    void checkColors() const;

    // The opaque picture of the PNG (white under the operations), painted
    // synchronously. Throws ExportError or FormatError.
    QImage toImage(int longSide) const;
    // toImage as PNG (call it off the UI thread). Throws ExportError or
    // FormatError.
    QByteArray toPngBytes(int longSide) const;
};

inline constexpr int kMaxPngSide = 16000;

using DrawDocPtr = std::shared_ptr<const DrawDoc>;

// DrawDoc::toPngBytes on a worker thread; the document stays alive through
// the shared pointer until the worker is done.
QCoro::Task<QByteArray> toPng(DrawDocPtr doc, int longSide);

// Paints one document for the on-screen preview.
class DocPainter {
public:
    explicit DocPainter(DrawDocPtr doc);

    const DrawDocPtr &doc() const { return m_doc; }
    // Scales both axes by size.width / doc.width, fills the page white and
    // paints every operation.
    void paint(QPainter &canvas, const QSizeF &size) const;
    // True exactly when `old` holds a different document object.
    bool shouldRepaint(const DocPainter &old) const { return old.m_doc != m_doc; }

private:
    DrawDocPtr m_doc;
    std::shared_ptr<TextFonts> m_fonts;
};

}  // namespace drawing
