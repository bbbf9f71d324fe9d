/*
 * Paints the text of an LED screen and finds the largest upright rectangle that fits inside the
 * screen's outline. drawScreenText measures the lines at one reference size, places them in an
 * unrotated block, shrinks that block to fit the given rectangle and draws it turned, repeated
 * when it scrolls. computeTextArea rasterises the outline and searches the grid for the rectangle,
 * and cachedTextArea only looks up a result found earlier. Both share a cache with one entry per
 * screen id, guarded by a mutex and checked against a key built from the geometry.
 */
#include "app/effect/text_layout.h"

#include "app/theme/shipped_font.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainterPath>
#include <QTextLayout>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace effect {

namespace {

// Every piece is laid out at this whole pixel size and scaled to its real
// size; unhinted advances scale linearly.
constexpr double kReferencePx = 256;
// Beyond these the text could not be seen or the transforms lose meaning.
constexpr double kMinFontPx = 0.01;
constexpr double kMaxFontPx = 1e6;
// Wide enough that alignment and line width play no part in measuring; the natural text width is
// read instead.
constexpr double kMeasureWidth = 100000;
// Cells along each side of the square grid on which the outline is searched.
constexpr int kRaster = 128;

// Built once, on first use, and shared by every layout, so all pieces have the same metrics.
const QFont &textFont() {
    static const QFont font = [] {
        const QString shipped = appfonts::ensureAppFonts();
        QFont f;
        // Qt applies the family substitution only to a font's first family
        // when it has several, so the stand-in is named here as well.
        f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"), shipped});
        f.setPixelSize(int(kReferencePx));
        f.setWeight(QFont::Bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(true);
        return f;
    }();
    return font;
}

// One laid-out piece, in reference units.
struct Piece {
    std::shared_ptr<QTextLayout> layout;  // null for empty text
    double width = 0;
    // An empty line keeps these defaults (204.8 and 51.2 units), so it still takes up height in
    // the block.
    double ascent = 0.8 * kReferencePx;
    double descent = 0.2 * kReferencePx;
};

// Shapes the text as a single line at the reference size. Empty text, or a layout that yields no
// line, returns a piece without a layout but with usable default metrics.
Piece layOut(const QString &text) {
    Piece piece;
    if (text.isEmpty()) return piece;
    auto layout = std::make_shared<QTextLayout>(text, textFont());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout, so drawing several scroll copies does not shape the
    // text again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(kMeasureWidth);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    if (!line.isValid()) return piece;
    piece.width = line.naturalTextWidth();
    piece.ascent = line.ascent();
    piece.descent = line.descent();
    piece.layout = std::move(layout);
    return piece;
}

// A piece and its place in the block. x and baseline are in pixels at the font size, before the
// fit and zoom, while the piece itself stays in reference units.
struct Run {
    Piece piece;
    double x = 0;
    double baseline = 0;
};

// U+FEFF is tested separately because isSpace does not count it as a space. Empty text is blank
// too.
bool isBlank(const QString &text) {
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar(0xfeff)) return false;
    }
    return true;
}

// Splits by code point so that a surrogate pair is never torn apart when justified text is spread.
// A lone surrogate becomes an entry of its own.
QStringList codePoints(const QString &line) {
    QStringList out;
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype n = (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) ? 2 : 1;
        out.append(line.mid(i, n));
        i += n;
    }
    return out;
}

bool finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// different values give different keys. 64 characters are ample for that form.
void appendReal(QString &out, double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out += QLatin1StringView(buf, res.ptr - buf);
}

struct AreaEntry {
    QString key;
    QRectF rect;
};

// Guards areaCache(). It is held only for lookups and inserts, not while an outline is rasterised.
QMutex g_areaMutex;
QHash<int, AreaEntry> &areaCache() {
    static QHash<int, AreaEntry> cache;
    return cache;
}
std::atomic<int> g_rasterCount{0};

// Largest rectangle of inside cells (x, y, w, h in cells); the first largest
// found wins ties.
QRect largestInsideRect(const std::vector<bool> &insideCells) {
    const auto inside = [&insideCells](int cell) { return bool(insideCells[static_cast<std::size_t>(cell)]); };
    // heights[j] is the number of inside cells in an unbroken run upwards from row i in column j.
    // Each row is then solved as the largest rectangle under a histogram.
    std::array<int, kRaster> heights{};
    int *const h = heights.data();
    QRect best;
    int bestArea = 0;
    struct Bar {
        int start;
        int height;
    };
    std::vector<Bar> stack;
    stack.reserve(kRaster + 1);
    for (int i = 1; i <= kRaster - 2; ++i) {
        for (int j = 1; j <= kRaster - 2; ++j)
            h[j] = inside(i * kRaster + j) ? h[j] + 1 : 0;
        stack.clear();
        // The extra step at j == kRaster has height 0 and closes every bar still open. For heights
        // 2, 3, 1 in columns 1 to 3, column 3 closes the 3 (area 3), then the 2, which spans two
        // columns (area 4), and opens a bar of height 1 that starts back at column 1.
        for (int j = 0; j <= kRaster; ++j) {
            const int g = j < kRaster ? h[j] : 0;
            int start = j;
            while (!stack.empty() && stack.back().height > g) {
                const Bar top = stack.back();
                stack.pop_back();
                const int area = (j - top.start) * top.height;
                if (area > bestArea) {
                    bestArea = area;
                    best = QRect(top.start, i - top.height + 1, j - top.start, top.height);
                }
                start = top.start;
            }
            // A bar of equal height is not pushed: the open one simply continues, so the stack's
            // heights stay strictly increasing.
            if (g > 0 && (stack.empty() || stack.back().height < g)) stack.push_back({start, g});
        }
    }
    return best;
}

}  // namespace

void drawScreenText(QPainter &painter, const ScreenConfig &screen, const QRectF &rect, double referenceHeight,
                    double time) {
    // Text without visible characters, non-finite input, an empty rectangle or a font size out of
    // range draws nothing and leaves the painter untouched.
    if (screen.text.isEmpty() || isBlank(screen.text)) return;
    if (!finite({rect.x(), rect.y(), rect.width(), rect.height(), referenceHeight, screen.fontSizePercent,
                 screen.contentZoom, screen.textAngle}))
        return;
    if (!(rect.width() > 0) || !(rect.height() > 0)) return;
    const double zoom = screen.contentZoom;
    const double fontSize = referenceHeight * screen.fontSizePercent / 100;
    // The negated comparisons also reject NaN, and the upper limit catches a product that
    // overflowed to infinity.
    if (!(zoom > 0) || !(fontSize >= kMinFontPx) || fontSize > kMaxFontPx) return;

    // A rectangle of 400 by 200 gets a margin of 200 * 0.04 + 0.5 = 8.5 on each side, leaving 383
    // by 183 for the text.
    const double margin = std::min(rect.width(), rect.height()) * 0.04 + 0.5;
    const double aW = std::max(0.0, rect.width() - 2 * margin);
    const double aH = std::max(0.0, rect.height() - 2 * margin);
    if (aW <= 0 || aH <= 0) return;

    // Everything below is in pixels at the font size; pieces are scaled by s.
    const double s = fontSize / kReferencePx;
    const QStringList lines = screen.text.split(u'\n');
    // All lines are measured before any is placed, since alignment needs the widest line and every
    // baseline needs the greatest ascent.
    std::vector<Piece> measured;
    measured.reserve(static_cast<std::size_t>(lines.size()));
    double A = 0, D = 0, wMax = 0;
    for (const QString &line : lines) {
        measured.push_back(layOut(line));
        const Piece &p = measured.back();
        A = std::max(A, p.ascent * s);
        D = std::max(D, p.descent * s);
        wMax = std::max(wMax, p.width * s);
    }
    // Lines are 1.25 font sizes apart, or further when the font's ascent and descent together need
    // more, so neighbouring lines do not overlap.
    const double L = std::max(1.25 * fontSize, A + D);
    // Justified text widens the block to the available width. Dividing by the zoom cancels the
    // later scaling: 383 available at zoom 2 gives a block of 191.5.
    const double B = screen.textAlign == TextAlign::Justify ? std::max(wMax, aW / zoom) : wMax;

    std::vector<Run> runs;
    double left = 0, right = B, top = 0;
    double bottom = double(lines.size() - 1) * L + A + D;
    // Adds a run and grows the block's bounds around it, because separately laid out characters
    // can reach past B.
    auto place = [&](Piece piece, double x, double baseline) {
        left = std::min(left, x);
        right = std::max(right, x + piece.width * s);
        top = std::min(top, baseline - piece.ascent * s);
        bottom = std::max(bottom, baseline + piece.descent * s);
        runs.push_back({std::move(piece), x, baseline});
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double baseline = double(i) * L + A;
        // The piece may be moved out below, so its width is read first and measured must not be
        // used after this loop.
        Piece &piece = measured[static_cast<std::size_t>(i)];
        const double w = piece.width * s;
        if (screen.textAlign == TextAlign::Justify) {
            const QStringList chars = codePoints(lines[i]);
            if (chars.size() > 1) {
                std::vector<Piece> pieces;
                double sum = 0;
                for (const QString &c : chars) {
                    pieces.push_back(layOut(c));
                    sum += pieces.back().width * s;
                }
                // With B = 300 and three characters 180 wide in total, each of the two gaps is 60.
                // The clamp keeps characters from being pulled over each other when they are
                // already too wide.
                const double gap = std::max(0.0, (B - sum) / double(chars.size() - 1));
                double x = 0;
                for (auto &p : pieces) {
                    const double pw = p.width * s;
                    place(std::move(p), x, baseline);
                    x += pw + gap;
                }
                continue;
            }
            place(std::move(piece), 0, baseline);
            continue;
        }
        double x = 0;
        if (screen.textAlign == TextAlign::Right)
            x = B - w;
        else if (screen.textAlign == TextAlign::Center)
            x = (B - w) / 2;
        place(std::move(piece), x, baseline);
    }

    const double bw = right - left;
    const double bh = bottom - top;
    // The size of the upright box around the turned block decides the fit. A block of 200 by 50
    // turned by 90 degrees needs 50 by 200.
    const double phi = screen.textAngle * std::numbers::pi / 180;
    const double c = std::abs(std::cos(phi));
    const double sn = std::abs(std::sin(phi));
    const double rw = c * bw + sn * bh;
    const double rh = sn * bw + c * bh;
    // Capped at 1, so the fit only shrinks: a box 500 wide in 383 available at zoom 1 gives 0.766,
    // while a small block keeps its chosen size.
    const double f = std::min({1.0, aW / (rw * zoom), aH / (rh * zoom)});
    const double K = f * zoom;
    if (!std::isfinite(K) || !(K > 0)) return;

    // The painter turns about the block's centre, so alignment moves that centre until the turned
    // box touches the margin. With left 0, margin 8.5 and a scaled box 100 wide, cx is 58.5.
    double cx = rect.left() + rect.width() / 2;
    if (screen.textAlign == TextAlign::Left || screen.textAlign == TextAlign::Justify)
        cx = rect.left() + margin + rw * K / 2;
    else if (screen.textAlign == TextAlign::Right)
        cx = rect.left() + rect.width() - margin - rw * K / 2;
    double cy = rect.top() + rect.height() / 2;
    if (screen.textVerticalAlign == TextVerticalAlign::Top)
        cy = rect.top() + margin + rh * K / 2;
    else if (screen.textVerticalAlign == TextVerticalAlign::Bottom)
        cy = rect.top() + rect.height() - margin - rh * K / 2;

    const bool scrolling = screen.textScroll != TextScroll::Fixed && screen.textSpeed > 0 &&
                           std::isfinite(screen.textSpeed);
    double period = 0;
    double offset = 0;
    if (scrolling) {
        // Distance between scroll copies in block units: at least the visible width plus a gap, so
        // a short text does not show twice side by side. With bw = 300, aW / K = 383 and font size
        // 50 it is 433.
        period = std::max(bw, aW / K) + std::max(fontSize, 40.0);
        const double span = period * K;
        const double travelled = time * screen.textSpeed;
        if (std::isfinite(travelled) && span > 0) {
            // The distance travelled is in the painter's units, so it wraps over the scaled period
            // and is then divided by K. A negative time is brought back into the range from 0 to
            // span.
            double o = std::fmod(travelled, span);
            if (o < 0) o += span;
            offset = o / K;
        }
        if (screen.textScroll == TextScroll::Forward) offset = -offset;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The calls act on the text in reverse order: the block's centre moves to the origin, is
    // scaled and turned there, and then goes to (cx, cy). Scrolling therefore runs along the
    // turned line of text.
    painter.translate(cx, cy);
    painter.rotate(screen.textAngle);
    painter.scale(K, K);
    painter.translate(-(left + right) / 2, -(top + bottom) / 2);
    painter.setPen(QColor::fromRgba(screen.textColor));
    // Two copies on either side keep the neighbourhood filled while offset moves up to a full
    // period in either direction.
    const int copies = scrolling ? 2 : 0;
    for (const Run &run : runs) {
        if (!run.piece.layout) continue;
        for (int m = -copies; m <= copies; ++m) {
            painter.save();
            painter.translate(run.x + offset + m * period, run.baseline - A);
            // Scaled after the translation, so the run's position stays in font size pixels and
            // only the glyphs shrink from the reference size.
            painter.scale(s, s);
            run.piece.layout->draw(&painter, QPointF(0, 0));
            painter.restore();
        }
    }
    painter.restore();
}

// Joins the geometry fields into the text that decides whether a cached area is still valid. Any
// further field that changes the outline must be added here, or the old rectangle keeps being
// returned. Rotation is left out because computeTextArea turns the outline back before measuring
// it.
QString jsonKey(const ScreenConfig &screen) {
    QString key;
    key.reserve(96 + 24 * screen.mesh.size());
    appendReal(key, screen.width);
    key += u'|';
    appendReal(key, screen.height);
    key += u'|';
    key += keyOf(screen.shape);
    key += u'|';
    appendReal(key, screen.bend);
    key += u'|';
    for (std::size_t i = 0; i < screen.corners.size(); ++i) {
        if (i > 0) key += u';';
        appendReal(key, screen.corners[i].du);
        key += u',';
        appendReal(key, screen.corners[i].dv);
    }
    key += u'|';
    key += QString::number(screen.cols);
    key += u'|';
    key += QString::number(screen.rows);
    key += u'|';
    bool first = true;
    for (auto it = screen.mesh.cbegin(); it != screen.mesh.cend(); ++it) {
        if (!first) key += u';';
        first = false;
        key += meshKeyText(it.key());
        key += u':';
        appendReal(key, it->du);
        key += u',';
        appendReal(key, it->dv);
    }
    return key;
}

// Never computes: returns none when the screen has no entry yet or its geometry has changed since,
// leaving the caller to run computeTextArea.
std::optional<QRectF> cachedTextArea(const ScreenConfig &screen) {
    const QString key = jsonKey(screen);
    QMutexLocker lock(&g_areaMutex);
    const auto it = areaCache().constFind(screen.id);
    if (it == areaCache().constEnd() || it->key != key) return std::nullopt;
    return it->rect;
}

// The result is in the screen's own unrotated frame, where the warped centre lies at (width / 2,
// height / 2), such as (50, 25) for a screen of 100 by 50.
QRectF computeTextArea(const ScreenConfig &screen) {
    const QString key = jsonKey(screen);
    {
        QMutexLocker lock(&g_areaMutex);
        const auto it = areaCache().constFind(screen.id);
        if (it != areaCache().constEnd() && it->key == key) return it->rect;
    }

    // The outline in the local frame: about the warped centre, unrotated.
    const QPointF centre = surfacePoint(screen, 0.5, 0.5);
    // The negative angle undoes the screen's rotation: at 90 degrees an offset of (0, 10) from the
    // centre becomes (10, 0).
    const double theta = -screen.rotation * std::numbers::pi / 180;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    QPolygonF local = boundary(screen);
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (QPointF &p : local) {
        const double dx = p.x() - centre.x();
        const double dy = p.y() - centre.y();
        p = QPointF(dx * cs - dy * sn + screen.width / 2, dx * sn + dy * cs + screen.height / 2);
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    const double bw = maxX - minX;
    const double bh = maxY - minY;
    // These early results, and the fallback for a failed image below, are returned without being
    // cached, so the next call tries again.
    if (!finite({minX, minY, bw, bh})) return {};
    if (!(bw > 0) || !(bh > 0)) return QRectF(minX, minY, 0, 0);

    QImage raster(kRaster, kRaster, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) return QRectF(minX + 0.05 * bw, minY + 0.05 * bh, 0.9 * bw, 0.9 * bh);
    raster.fill(Qt::transparent);
    {
        QPolygonF scaled;
        scaled.reserve(local.size());
        // The bounding box is stretched over the whole grid, so cells need not be square. They are
        // all the same size, though, so the most cells still means the largest area.
        for (const QPointF &p : local)
            scaled.append(QPointF((p.x() - minX) / bw * kRaster, (p.y() - minY) / bh * kRaster));
        QPainterPath path;
        path.addPolygon(scaled);
        path.closeSubpath();
        QPainter p(&raster);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, Qt::white);
    }
    // Relaxed order is enough because the counter publishes no other data.
    g_rasterCount.fetch_add(1, std::memory_order_relaxed);

    auto alpha = [&](int row, int col) {
        return qAlpha(reinterpret_cast<const QRgb *>(raster.constScanLine(row))[col]);
    };
    std::vector<bool> inside(kRaster * kRaster, false);
    // A cell counts only if it and its four neighbours are fully covered, which keeps the
    // rectangle clear of the antialiased edge. Skipping the outermost ring keeps the neighbour
    // reads within the image.
    for (int i = 1; i <= kRaster - 2; ++i) {
        for (int j = 1; j <= kRaster - 2; ++j) {
            inside[static_cast<std::size_t>(i * kRaster + j)] = alpha(i, j) == 255 && alpha(i, j - 1) == 255 &&
                                                                alpha(i, j + 1) == 255 && alpha(i - 1, j) == 255 &&
                                                                alpha(i + 1, j) == 255;
        }
    }
    const QRect cells = largestInsideRect(inside);
    // An outline too thin to hold an inside cell gives an empty rectangle at the corner of its
    // bounds, and that result is cached as well.
    QRectF result(minX, minY, 0, 0);
    if (!cells.isEmpty()) {
        // Turns cells back into local units: column 32 of 128 in a box 640 wide lies 160 from its
        // left edge.
        const double l = minX + cells.x() / double(kRaster) * bw;
        const double t = minY + cells.y() / double(kRaster) * bh;
        const double r = l + cells.width() / double(kRaster) * bw;
        const double b = t + cells.height() / double(kRaster) * bh;
        result = QRectF(QPointF(l, t), QPointF(r, b));
    }
    // The lock was released during the search, so two threads may compute the same screen; the
    // later insert replaces the earlier one.
    QMutexLocker lock(&g_areaMutex);
    areaCache().insert(screen.id, {key, result});
    return result;
}

// Counts the rasterisations actually done, so a call answered from the cache leaves it unchanged.
int textAreaRasterCount() { return g_rasterCount.load(std::memory_order_relaxed); }

}  // namespace effect
