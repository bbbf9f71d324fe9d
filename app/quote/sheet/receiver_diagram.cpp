/*
 * Turns the screen, partition and port JSON into a caption, a picture of coloured rectangles and a
 * wrapping legend, stacked from top to bottom. The model parses its config once, in its
 * constructor; later calls scale the kept partitions to whatever picture size is asked for.
 * Painting, height-for-width and the accessible items each get their geometry afresh from place(),
 * so they agree as long as the width is the same. A new config replaces the whole model and raises
 * the revision number, which a resize raises too.
 */
#include "app/quote/sheet/receiver_diagram.h"

#include "app/quote/sheet/sheet_text.h"
#include "app/services/json_fields.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_host.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <array>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

constexpr qreal kGap = 14;  // caption, picture and legend
constexpr qreal kMaxPictureHeight = 340;
constexpr qreal kSwatch = 10;
constexpr qreal kSwatchGap = 6;
constexpr qreal kLegendSpacing = 18;
constexpr qreal kLegendLineSpacing = 8;
constexpr qreal kNumberMinWidth = 25;
constexpr qreal kNumberMinHeight = 16;

const QString kPictureLabel = QStringLiteral("接收卡分区图。每个区域中的数字为接收卡编号。");

// Integers only (never a floating number or a text), within int64.
using jsonfields::int64At;
using jsonfields::int64Of;

// A field that is absent or not an integer reaches this as an empty optional and shows as a dash,
// so it can't be mistaken for a real 0.
QString integerText(const std::optional<std::int64_t> &value) {
    return value ? QString::number(*value) : QStringLiteral("—");
}

// Without the array test a JSON object would count its members and a bare number would count as
// one.
qsizetype listSize(const Json &value) { return value.is_array() ? qsizetype(value.size()) : 0; }

SheetTextStyle captionStyle(const QColor &color) { return sheetTextStyle(14, QFont::DemiBold, color); }
SheetTextStyle legendStyle(const QColor &color) { return sheetTextStyle(12, QFont::Normal, color); }

}  // namespace

QColor receiverPortColor(std::int64_t port) {
    static const std::array<QColor, 6> palette{QColor(0x50, 0x63, 0xA4), QColor(0x32, 0x7A, 0x70),
                                               QColor(0x9C, 0x53, 0x6A), QColor(0x90, 0x63, 0x18),
                                               QColor(0x74, 0x5C, 0xA1), QColor(0x4A, 0x77, 0x8F)};
    // Reducing before shifting avoids computing port - 1, which would overflow for the lowest
    // int64. Port 1 gives remainder 1 and index 0, port 7 the same, port 0 gives index 5, and port
    // -1 gives remainder 5 and index 4.
    const std::int64_t remainder = ((port % 6) + 6) % 6;  // port modulo 6, never negative
    return palette[size_t((remainder + 5) % 6)];          // (port - 1) modulo 6
}

ReceiverDiagramModel::ReceiverDiagramModel(const ReceiverDiagramConfig &config) {
    const auto cols = int64At(config.screen, "cols");
    const auto rows = int64At(config.screen, "rows");
    const auto widthPx = int64At(config.screen, "widthPx");
    const auto heightPx = int64At(config.screen, "heightPx");

    m_caption = integerText(cols) + QStringLiteral(" 列 × ") + integerText(rows) + QStringLiteral(" 行 · ") +
                QString::number(listSize(config.partitions)) + QStringLiteral(" 张接收卡 · ") +
                QString::number(listSize(config.ports)) + QStringLiteral(" 个网口");

    // A grid without columns or rows, or a resolution without height, has no
    // picture: the cell sizes and the picture height would divide by zero.
    const std::int64_t across = widthPx.value_or(cols.value_or(0));
    // Each direction falls back to the grid on its own, and only when its pixel count is absent: a
    // present 0 is kept and fails the test below, leaving the diagram without a picture.
    const std::int64_t down = heightPx.value_or(rows.value_or(0));
    // The presence tests must stay in front of the dereferences, and the int limits in front of
    // the narrowing casts below. When any condition fails, the members keep their zero defaults
    // and the caption and legend are still built.
    if (cols && rows && *cols > 0 && *rows > 0 && *cols <= std::numeric_limits<int>::max() &&
        *rows <= std::numeric_limits<int>::max() && across > 0 && down > 0) {
        m_cols = int(*cols);
        m_rows = int(*rows);
        m_aspect = double(across) / double(down);
        m_hasPicture = true;
    }

    // Anything but an array is replaced by an empty one, because iterating a JSON object would
    // walk its member values as if they were partitions.
    m_partitions = config.partitions.is_array() ? config.partitions : Json::array();

    if (config.ports.is_array()) {
        for (const Json &entry : config.ports) {
            const auto port = int64At(entry, "port");
            // Points into the entry of this loop pass, so it must not be kept longer. Null means
            // the entry has no receiver list, which the legend shows as a dash, unlike an empty
            // list, which shows 0.
            const Json *receivers = nullptr;
            if (entry.is_object()) {
                const auto it = entry.find("receivers");
                if (it != entry.end() && it->is_array()) receivers = &*it;
            }
            if (port && receivers)
                for (const Json &receiver : *receivers)
                    if (const auto number = int64Of(receiver)) m_portOf[*number] = *port;  // a later port wins

            // An entry without a valid port still gets its legend line, with a dash for the number
            // and the colour of port 1, the same fallback cells() uses for an unlisted receiver.
            LegendEntry legend;
            legend.color = receiverPortColor(port.value_or(1));
            legend.text = QStringLiteral("网口 ") + integerText(port) + QStringLiteral(" · ") +
                          (receivers ? QString::number(receivers->size()) : QStringLiteral("—")) +
                          QStringLiteral(" 张 · ") + integerText(int64At(entry, "pixels")) + QStringLiteral(" px");
            m_legend.push_back(legend);
        }
    }
}

QSizeF ReceiverDiagramModel::pictureSize(qreal availableWidth) const {
    if (!m_hasPicture || availableWidth <= 0) return {};
    // Capping the width rather than the height keeps the proportions. At 1920 × 1080 the ratio is
    // about 1.78, so the picture stops growing at about 604 × 340; with 320 available it is 320 ×
    // 180.
    const qreal width = std::min<qreal>(availableWidth, kMaxPictureHeight * m_aspect);
    return {width, width / m_aspect};
}

std::optional<std::int64_t> ReceiverDiagramModel::portOf(int receiver) const {
    const auto it = m_portOf.find(receiver);
    if (it == m_portOf.end()) return std::nullopt;
    return it->second;
}

std::vector<ReceiverDiagramModel::Cell> ReceiverDiagramModel::cells(QSizeF size) const {
    std::vector<Cell> out;
    if (!m_hasPicture || size.isEmpty()) return out;
    // The divisors can't be zero here, since m_hasPicture is set only together with a positive
    // column and row count.
    const qreal cellWidth = size.width() / m_cols;
    const qreal cellHeight = size.height() / m_rows;
    int receiver = 0;
    for (const Json &partition : m_partitions) {
        ++receiver;  // the number follows the position, even for a skipped entry
        const auto col = int64At(partition, "col");
        const auto row = int64At(partition, "row");
        const auto cols = int64At(partition, "cols");
        const auto rows = int64At(partition, "rows");
        // Only the extents must be positive. A position may be negative or beyond the grid; the
        // rectangle is then returned as it falls, and paintEvent clips it.
        if (!col || !row || !cols || !rows || *cols <= 0 || *rows <= 0) continue;
        Cell cell;
        cell.receiver = receiver;
        cell.port = portOf(receiver).value_or(1);
        cell.color = receiverPortColor(cell.port);
        // Grid units become picture units. On a 600 × 300 picture of 6 columns and 3 rows a module
        // is 100 × 100, so col 2, row 1, cols 2, rows 1 gives a rectangle at (200, 100) sized 200
        // × 100.
        cell.rect = QRectF(qreal(*col) * cellWidth, qreal(*row) * cellHeight, qreal(*cols) * cellWidth,
                           qreal(*rows) * cellHeight);
        // A hair of tolerance, so that 25 reached by division counts as 25.
        cell.showsNumber = cell.rect.width() + 1e-9 >= kNumberMinWidth && cell.rect.height() + 1e-9 >= kNumberMinHeight;
        out.push_back(cell);
    }
    return out;
}

// The model is built from m_config, not from the parameter, which has been moved from by then.
// This relies on m_config being declared before m_model in the class.
ReceiverDiagram::ReceiverDiagram(Config config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_model(m_config) {
    installPaintedAccessibility();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), as the legend's line count and the picture's
    // height both depend on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The release runs in the destructor body, while the config and the model still exist.
ReceiverDiagram::~ReceiverDiagram() { releasePaintedAccessibility(this); }

void ReceiverDiagram::applyConfig(Config config) {
    m_config = std::move(config);
    m_model = ReceiverDiagramModel(m_config);
    // The revision rises before the notification below, so a reader reacting to it finds the new
    // number together with the new model. updateGeometry() is needed as well as update(), because
    // other content can need another height.
    ++m_revision;
    updateGeometry();
    update();
    notifyPaintedAccessibilityChanged(this);
}

// Stacks the parts by advancing y. A gap is added only in front of a part that exists, so a
// missing picture or legend leaves no blank band. The legend rectangles come out in the order of
// the model's entries, and callers pair the two by index.
ReceiverDiagram::Placed ReceiverDiagram::place(qreal width) const {
    Placed placed;
    width = std::max<qreal>(width, 1);
    const QColor ink;  // measuring only: the colour does not matter
    const qreal captionHeight = std::ceil(measureSheetText(m_model.caption(), captionStyle(ink), width).height());
    placed.caption = QRectF(0, 0, width, captionHeight);
    qreal y = captionHeight;

    const QSizeF picture = m_model.pictureSize(width);
    if (!picture.isEmpty()) {
        y += kGap;
        placed.picture = QRectF((width - picture.width()) / 2, y, picture.width(), picture.height());
        y += std::ceil(picture.height());
    }

    if (!m_model.legend().empty()) {
        y += kGap;
        const SheetTextStyle style = legendStyle(ink);
        const qreal textRoom = std::max<qreal>(1, width - kSwatch - kSwatchGap);
        qreal x = 0;
        qreal lineTop = y;
        qreal lineHeight = 0;
        for (const auto &entry : m_model.legend()) {
            QSizeF text = measureSheetText(entry.text, style, textRoom);
            // Rounding up gives the drawing rectangle a little slack, so text drawn into it
            // doesn't wrap where the measurement didn't; the cap keeps it inside the sheet.
            text.setWidth(std::min(std::ceil(text.width()), textRoom));
            const qreal entryWidth = kSwatch + kSwatchGap + text.width();
            // The test on x keeps an entry too wide for even an empty line from leaving that line
            // blank. For example, at width 300 with entries 130 wide, the second starts at 148 and
            // ends at 278; the third would start at 296, so it moves down a line.
            if (x > 0 && x + entryWidth > width) {
                lineTop += lineHeight + kLegendLineSpacing;
                x = 0;
                lineHeight = 0;
            }
            const qreal height = std::max(kSwatch, std::ceil(text.height()));
            Placed::Entry placedEntry;
            placedEntry.text = QRectF(x + kSwatch + kSwatchGap, lineTop, text.width(), std::ceil(text.height()));
            // Centred on the first line of the entry's text.
            placedEntry.swatch = QRectF(x, lineTop + (style.lineHeight - kSwatch) / 2, kSwatch, kSwatch);
            placed.legend.push_back(placedEntry);
            lineHeight = std::max(lineHeight, height);
            x += entryWidth + kLegendSpacing;
        }
        y = lineTop + lineHeight;
    }
    placed.height = y;
    return placed;
}

QRectF ReceiverDiagram::pictureRect() const { return place(width()).picture; }

// Rounded up, so that a fractional height doesn't cut off the last legend line.
int ReceiverDiagram::heightForWidth(int width) const { return int(std::ceil(place(width).height)); }

QSize ReceiverDiagram::sizeHint() const { return {680, heightForWidth(680)}; }

QSize ReceiverDiagram::minimumSizeHint() const { return {160, heightForWidth(160)}; }

// Rectangles are in widget coordinates for the current width. toAlignedRect() grows each one to
// whole pixels, so it still covers all of the painted area.
QList<PaintedAccessibleItem> ReceiverDiagram::paintedAccessibleItems() const {
    const Placed placed = place(width());
    QList<PaintedAccessibleItem> items;
    items.append({QAccessible::StaticText, m_model.caption(), placed.caption.toAlignedRect(), {}});
    if (!placed.picture.isEmpty())
        items.append({QAccessible::Graphic, kPictureLabel, placed.picture.toAlignedRect(), {}});
    // The colour squares carry nothing the texts do not say: not listed.
    for (size_t i = 0; i < placed.legend.size(); ++i)
        items.append({QAccessible::StaticText, m_model.legend()[i].text, placed.legend[i].text.toAlignedRect(), {}});
    return items;
}

void ReceiverDiagram::paintEvent(QPaintEvent *) {
    const Theme &theme = ThemeHost::themeOf(this);
    const Placed placed = place(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    drawSheetText(painter, placed.caption, m_model.caption(), captionStyle(theme.colors.foreground), Qt::AlignLeft);

    if (!placed.picture.isEmpty()) {
        painter.save();
        painter.translate(placed.picture.topLeft());
        // Cuts off partitions that reach beyond the grid, and the outer half of the border pen
        // along the picture's edge. Cells are in picture coordinates, hence the translation first;
        // restore() undoes both before the legend is drawn.
        painter.setClipRect(QRectF(QPointF(0, 0), placed.picture.size()));
        const QFont numberFont = uiFont(12);
        const QFontMetricsF metrics(numberFont);
        painter.setFont(numberFont);
        for (const auto &cell : m_model.cells(placed.picture.size())) {
            painter.fillRect(cell.rect, cell.color);
            painter.setPen(QPen(Qt::white, 1));
            painter.setBrush(Qt::NoBrush);
            // Drawn after the fill, with no brush, so the outline leaves the port colour intact.
            // Where partitions overlap, the later one covers the earlier.
            painter.drawRect(cell.rect);
            if (!cell.showsNumber) continue;
            const QString number = QString::number(cell.receiver);
            const qreal textWidth = metrics.horizontalAdvance(number);
            const QPointF centre = cell.rect.center();
            const qreal top = centre.y() - metrics.height() / 2;
            painter.setPen(Qt::white);
            // drawText() at a point takes the baseline, not the top, so the ascent is added to the
            // top of the vertically centred line.
            painter.drawText(QPointF(centre.x() - textWidth / 2, top + metrics.ascent()), number);
        }
        painter.restore();
    }

    const SheetTextStyle style = legendStyle(theme.colors.foreground);
    for (size_t i = 0; i < placed.legend.size(); ++i) {
        painter.fillRect(placed.legend[i].swatch, m_model.legend()[i].color);
        drawSheetText(painter, placed.legend[i].text, m_model.legend()[i].text, style, Qt::AlignLeft);
    }
}

void ReceiverDiagram::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ++m_revision;  // the painted rectangles moved
}

// A repaint is enough here: the colours are fetched from the theme during painting, and neither
// the model nor the placement depends on them.
void ReceiverDiagram::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update();  // the theme's text colour
}
