#include "app/quote/sheet/quote_report.h"

#include "app/quote/quote_money.h"
#include "app/quote/sheet/sheet_text.h"
#include "app/services/json_fields.h"
#include "app/theme/theme_host.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// The sheet's own palette: the same on a light or a dark workbench, and in
// the exported picture.
const QColor kPage(0xFF, 0xFF, 0xFF);
const QColor kBody(0x24, 0x2A, 0x38);
const QColor kAccent(0x4B, 0x51, 0x8D);
const QColor kRule(0xE1, 0xE4, 0xEB);
const QColor kFactLabel(0x58, 0x62, 0x73);
const QColor kSectionBand(0xF0, 0xF1, 0xFA);
const QColor kGroupBand(0xF7, 0xF8, 0xFC);

constexpr qreal kPagePadding = 24;
constexpr qreal kBandPadding = 10;
constexpr qreal kFactPadding = 10;
constexpr int kCellPadding = 8;
constexpr int kLabelLinkPadding = 3;  // room for the focus ring around a label control
constexpr qreal kLabelLinkSpacing = 16;

const QString kMaterialSection = QStringLiteral("一、LED显示屏材料清单");
const QString kOptionalSection = QStringLiteral("二、可选项及客户自备项");
const QString kOptionalDetails = QStringLiteral("相关明细");
const QString kNoteHeading = QStringLiteral("报价说明");
const QString kNote = QStringLiteral("报价按表列型号与参数计算，实际价格以双方签订的合同为准。");
const QString kBuyerSignature = QStringLiteral("需方（签章）____________\n日期 ____________");
const QString kSellerSignature = QStringLiteral("供方（签章）____________\n日期 ____________");

const std::array<QString, 8> kHeadings{QStringLiteral("序号"),     QStringLiteral("产品名称"),
                                       QStringLiteral("品牌型号"), QStringLiteral("规格参数"),
                                       QStringLiteral("数量"),     QStringLiteral("单位"),
                                       QStringLiteral("单价"),     QStringLiteral("金额")};

// Column widths: fixed pixels, or a share of what the fixed ones leave.
struct Column {
    qreal fixed;
    qreal flex;
    Qt::Alignment alignment;
};
const std::array<Column, 8> kColumns{{{48, 0, Qt::AlignHCenter},
                                      {0, 1.1, Qt::AlignLeft},
                                      {0, 1.3, Qt::AlignLeft},
                                      {0, 1.8, Qt::AlignLeft},
                                      {0, 0.9, Qt::AlignHCenter},
                                      {44, 0, Qt::AlignHCenter},
                                      {0, 0.9, Qt::AlignRight},
                                      {0, 1.1, Qt::AlignRight}}};
constexpr int kQuantityColumn = 4;
constexpr int kPriceColumn = 6;
constexpr int kAmountColumn = 7;

// Cells are padded 8 on every side; the right-aligned money cells may spend
// most of their left padding before a long amount has to wrap.
QMargins cellMargins(int column) {
    if (column == kPriceColumn || column == kAmountColumn) return {2, kCellPadding, kCellPadding, kCellPadding};
    return {kCellPadding, kCellPadding, kCellPadding, kCellPadding};
}

SheetTextStyle bodyStyle() { return sheetTextStyle(13, QFont::Normal, kBody); }
SheetTextStyle bodyStrongStyle() { return sheetTextStyle(13, QFont::DemiBold, kBody); }

SheetTextStyle cellStyle(int column, bool heading, bool editable) {
    const bool tabular = column >= 4;  // quantity, unit, price, amount
    const bool strong = heading || column == kAmountColumn;
    const QColor color = heading || editable ? kAccent : kBody;
    return sheetTextStyle(12, strong ? QFont::DemiBold : QFont::Normal, color, tabular, editable);
}

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("—") : text; }

QString cellText(const QuoteSheetLine &line, int column, int number) {
    switch (column) {
    case 0: return QString::number(number);
    case 1: return orDash(line.name);
    case 2: return orDash(line.product);
    case 3: return orDash(line.spec);
    case 4: return orDash(line.quantity);
    case 5: return orDash(line.unit);
    case kPriceColumn: return QString::fromStdString(quoteMoney(line.price));
    default: return QString::fromStdString(quoteMoney(line.amount));
    }
}

Json summaryValue(const Json &summary, const char *key) {
    if (!summary.is_object()) return nullptr;
    const auto it = summary.find(key);
    return it == summary.end() ? Json(nullptr) : *it;
}

QString taxText(const QuoteReportConfig &config) {
    return QStringLiteral("税额（税率 ") + config.taxRate + QStringLiteral("%）");
}

QString markupText(const QuoteReportConfig &config) {
    return QStringLiteral("利润率 ") + config.markupRate + QStringLiteral("%");
}

bool hasInfoKey(const QuoteReportConfig &config, const QString &key) {
    return std::any_of(config.info.begin(), config.info.end(), [&](const auto &fact) { return fact.first == key; });
}

QWidget *infoEditor(const QuoteReportConfig &config, const QString &key) {
    for (const auto &[editorKey, editor] : config.infoEditors)
        if (editorKey == key && editor) return editor;
    return nullptr;
}

int editorHeight(QWidget *editor, int width) {
    int height = editor->hasHeightForWidth() ? editor->heightForWidth(width) : -1;
    if (height <= 0) height = editor->sizeHint().height();
    return std::max({height, editor->minimumHeight(), 1});
}

int editorWidth(QWidget *editor, int available) {
    int width = editor->sizeHint().width();
    if (editor->maximumWidth() < QWIDGETSIZE_MAX && editor->minimumWidth() == editor->maximumWidth())
        width = editor->maximumWidth();  // a fixed width (the title editor's 420)
    return std::clamp(width, 1, std::max(1, available));
}

}  // namespace

// A tappable, underlined text of the sheet: an editable unit price, or the
// tax or markup label. A real control: focusable, announced as a button,
// worked by mouse, Space, Enter and Return.
class QuoteSheetLink : public QAbstractButton {
public:
    explicit QuoteSheetLink(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // A copy: the action may rebuild the sheet, which re-arms this control.
            const auto action = m_action;
            if (action) action();
        });
    }

    void setUp(const QString &text, const QString &accessibleName, const SheetTextStyle &style, Qt::Alignment alignment,
               QMargins margins, std::function<void()> action) {
        if (this->text() != text) setText(text);
        if (this->accessibleName() != accessibleName) setAccessibleName(accessibleName);
        m_style = style;
        m_alignment = alignment;
        m_margins = margins;
        m_action = std::move(action);
        update();
    }

    void disarm() { m_action = nullptr; }

    const SheetTextStyle &textStyle() const { return m_style; }
    QMargins margins() const { return m_margins; }

    QSize sizeHint() const override {
        const QSizeF text = measureSheetText(this->text(), m_style, 100000);
        return {int(std::ceil(text.width())) + m_margins.left() + m_margins.right(),
                int(std::ceil(text.height())) + m_margins.top() + m_margins.bottom()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF inner = QRectF(rect().marginsRemoved(m_margins));
        drawSheetText(painter, inner, text(), m_style, m_alignment);
        if (hasFocus() && m_keyboardFocus) {
            // The kit's focus ring, in the light theme's primary colour.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(appLightTheme().colors.primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }

    void focusInEvent(QFocusEvent *event) override {
        // The ring shows where the keyboard is, not where the mouse clicked.
        m_keyboardFocus = event->reason() != Qt::MouseFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override {
        if (!m_keyboardFocus) {
            m_keyboardFocus = true;
            update();
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    SheetTextStyle m_style = sheetTextStyle(12, QFont::Normal, kAccent, false, true);
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QMargins m_margins;
    bool m_keyboardFocus = false;
    std::function<void()> m_action;
};

QString quoteSheetCurrency(const Json &value) {
    if (value.is_null()) return QStringLiteral("—");
    return QStringLiteral("¥") + QString::fromStdString(quoteMoney(value));
}

Json quoteSheetSubtotal(const std::vector<QuoteSheetLine> &lines) {
    bool anyIncluded = false;
    std::int64_t sum = 0;
    for (const QuoteSheetLine &line : lines) {
        if (!line.included) continue;
        anyIncluded = true;
        const auto amount = jsonfields::int64Of(line.amount);
        if (!amount || __builtin_add_overflow(sum, *amount, &sum)) return nullptr;
    }
    return anyIncluded ? Json(sum) : Json(nullptr);
}

struct QuoteReport::Layout {
    struct Op {
        enum Kind { Fill, Box, Text } kind = Fill;
        QRectF rect;
        QColor color;
        QString text;
        SheetTextStyle style;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    int width = 0;
    qreal height = 0;
    std::vector<Op> ops;
    std::vector<std::pair<QPointer<QWidget>, QRect>> widgets;
    QList<PaintedAccessibleItem> accessible;
};

namespace {

// Lays the sheet out top to bottom at one width; the paint and the child
// placement both read what it produced.
class SheetBuilder {
public:
    using Layout = QuoteReport::Layout;

    SheetBuilder(const QuoteReportConfig &config, const std::vector<QuoteSheetLink *> &priceLinks,
                 QuoteSheetLink *taxLink, QuoteSheetLink *markupLink, int width)
        : m_config(config), m_priceLinks(priceLinks), m_taxLink(taxLink), m_markupLink(markupLink) {
        m_layout.width = width;
        m_left = kPagePadding;
        m_width = std::max<qreal>(1, width - 2 * kPagePadding);
        m_y = kPagePadding;
    }

    Layout build() {
        title();
        m_y += 6;
        paragraph(m_config.number, bodyStyle(), Qt::AlignHCenter);
        m_y += 18;
        facts(m_config.details, false);
        m_y += 16;

        table({}, 1, true);
        std::vector<QuoteSheetLine> materials;
        for (const auto &group : m_config.groups)
            materials.insert(materials.end(), group.lines.begin(), group.lines.end());
        section(kMaterialSection, materials);
        int number = 1;
        for (const auto &group : m_config.groups) {
            if (group.lines.empty()) continue;  // an empty group shows nothing at all
            band(group.label, std::nullopt, kGroupBand);
            table(group.lines, number, false);
            number += int(group.lines.size());
        }
        if (!m_config.optional.empty()) {
            m_y += 8;
            section(kOptionalSection, m_config.optional);
            band(kOptionalDetails, std::nullopt, kGroupBand);
            table(m_config.optional, number, false);
        }

        m_y += 8;
        const QString tax = quoteSheetCurrency(summaryValue(m_config.summary, "taxFen"));
        if (m_config.onEditTax) {
            std::vector<QuoteSheetLink *> links{m_taxLink};
            if (m_config.onEditMarkup) links.push_back(m_markupLink);
            band(taxText(m_config), tax, QColor(), false, links);
        } else {
            band(taxText(m_config), tax, QColor());
        }
        band(QStringLiteral("总计"), quoteSheetCurrency(summaryValue(m_config.summary, "totalFen")), kAccent, true);
        m_y += 8;
        paragraph(QStringLiteral("均价 ") + quoteSheetCurrency(summaryValue(m_config.summary, "averageFenPerM2")) +
                      QStringLiteral(" / ㎡"),
                  bodyStyle(), Qt::AlignRight);
        m_y += 16;
        facts(m_config.info, true);

        m_y += 18;
        paragraph(kNoteHeading, bodyStrongStyle(), Qt::AlignLeft, QAccessible::Heading);
        m_y += 4;
        paragraph(kNote, bodyStyle(), Qt::AlignLeft);
        m_y += 24;
        fill(QRectF(m_left, m_y, m_width, 1), kRule);
        m_y += 1 + 18;
        signatures();
        m_y += kPagePadding;
        m_layout.height = m_y;
        return std::move(m_layout);
    }

private:
    static qreal heightOf(const QString &text, const SheetTextStyle &style, qreal width) {
        return std::ceil(measureSheetText(text, style, width).height());
    }
    static qreal widthOf(const QString &text, const SheetTextStyle &style, qreal width) {
        return std::ceil(measureSheetText(text, style, width).width());
    }

    void fill(const QRectF &rect, const QColor &color) {
        Layout::Op op;
        op.kind = Layout::Op::Fill;
        op.rect = rect;
        op.color = color;
        m_layout.ops.push_back(op);
    }

    void text(const QRectF &rect, const QString &text, const SheetTextStyle &style, Qt::Alignment alignment,
              QAccessible::Role role = QAccessible::StaticText) {
        Layout::Op op;
        op.kind = Layout::Op::Text;
        op.rect = rect;
        op.text = text;
        op.style = style;
        op.alignment = alignment;
        m_layout.ops.push_back(op);
        m_layout.accessible.append({role, text, rect.toAlignedRect(), {}});
    }

    void widget(QWidget *widget, const QRectF &rect) {
        const QRect placed = rect.toRect();
        m_layout.widgets.emplace_back(widget, placed);
        m_layout.accessible.append({QAccessible::NoRole, QString(), placed, widget});
    }

    void paragraph(const QString &content, const SheetTextStyle &style, Qt::Alignment alignment,
                   QAccessible::Role role = QAccessible::StaticText) {
        const qreal height = heightOf(content, style, m_width);
        text(QRectF(m_left, m_y, m_width, height), content, style, alignment, role);
        m_y += height;
    }

    void title() {
        if (QWidget *editor = m_config.titleEditor.data()) {
            const int width = editorWidth(editor, int(m_width));
            const int height = editorHeight(editor, width);
            widget(editor, QRectF(m_left + (m_width - width) / 2, m_y, width, height));
            m_y += height;
            return;
        }
        paragraph(m_config.title, sheetTextStyle(23, QFont::Bold, kAccent), Qt::AlignHCenter, QAccessible::Heading);
    }

    // A full-width bar: the label (or a row of label controls) at the left,
    // the value at the right.
    void band(const QString &label, const std::optional<QString> &value, const QColor &background, bool total = false,
              const std::vector<QuoteSheetLink *> &labelLinks = {}) {
        const SheetTextStyle style = total ? sheetTextStyle(16, QFont::DemiBold, Qt::white)
                                           : sheetTextStyle(13, QFont::DemiBold, kBody);
        const qreal inner = std::max<qreal>(1, m_width - 2 * kBandPadding);
        qreal valueWidth = 0;
        qreal valueHeight = 0;
        if (value) {
            valueWidth = std::min(widthOf(*value, style, inner / 2), inner / 2);
            valueHeight = heightOf(*value, style, valueWidth);
        }
        const qreal labelWidth = std::max<qreal>(1, inner - valueWidth - (value ? 12 : 0));
        qreal labelHeight = 0;
        if (labelLinks.empty()) {
            labelHeight = heightOf(label, style, labelWidth);
        } else {
            for (QuoteSheetLink *link : labelLinks)
                labelHeight = std::max<qreal>(labelHeight, link->sizeHint().height() - 2 * kLabelLinkPadding);
        }
        const qreal contentHeight = std::max(labelHeight, valueHeight);
        const qreal height = contentHeight + 2 * kBandPadding;
        if (background.isValid()) fill(QRectF(m_left, m_y, m_width, height), background);
        const qreal top = m_y + kBandPadding;
        if (labelLinks.empty()) {
            text(QRectF(m_left + kBandPadding, top + (contentHeight - labelHeight) / 2, labelWidth, labelHeight), label,
                 style, Qt::AlignLeft);
        } else {
            qreal x = m_left + kBandPadding;
            for (QuoteSheetLink *link : labelLinks) {
                const QSize hint = link->sizeHint();
                const qreal textHeight = hint.height() - 2 * kLabelLinkPadding;
                const qreal width = std::min<qreal>(hint.width(),
                                                    m_left + kBandPadding + labelWidth - x + kLabelLinkPadding);
                widget(link, QRectF(x - kLabelLinkPadding, top + (contentHeight - textHeight) / 2 - kLabelLinkPadding,
                                    std::max<qreal>(1, width), hint.height()));
                x += hint.width() - 2 * kLabelLinkPadding + kLabelLinkSpacing;
            }
        }
        if (value)
            text(QRectF(m_left + m_width - kBandPadding - valueWidth, top + (contentHeight - valueHeight) / 2,
                        valueWidth, valueHeight),
                 *value, style, Qt::AlignRight);
        m_y += height;
    }

    void section(const QString &label, const std::vector<QuoteSheetLine> &lines) {
        band(label, QStringLiteral("小计 ") + quoteSheetCurrency(quoteSheetSubtotal(lines)), kSectionBand);
    }

    // A bordered row of label/value columns; `info` reads the info editors.
    void facts(const QuoteSheetFacts &entries, bool info) {
        if (entries.empty()) return;
        const qreal columnWidth = m_width / qreal(entries.size());
        const qreal inner = std::max<qreal>(1, columnWidth - 2 * kFactPadding);
        const SheetTextStyle labelStyle = sheetTextStyle(12, QFont::Normal, kFactLabel);
        const SheetTextStyle valueStyle = bodyStrongStyle();
        constexpr qreal kLabelGap = 4;
        constexpr qreal kBorder = 1;

        struct Column {
            qreal labelHeight;
            qreal valueHeight;
            QWidget *editor;
        };
        std::vector<Column> columns;
        qreal tallest = 0;
        for (const auto &[label, value] : entries) {
            Column column{heightOf(label, labelStyle, inner), 0, info ? infoEditor(m_config, label) : nullptr};
            column.valueHeight = column.editor ? editorHeight(column.editor, int(inner))
                                               : heightOf(value, valueStyle, inner);
            tallest = std::max(tallest, column.labelHeight + kLabelGap + column.valueHeight);
            columns.push_back(column);
        }
        const qreal height = tallest + 2 * (kFactPadding + kBorder);
        Layout::Op box;
        box.kind = Layout::Op::Box;
        box.rect = QRectF(m_left + 0.5, m_y + 0.5, m_width - 1, height - 1);
        box.color = kRule;
        m_layout.ops.push_back(box);

        const qreal top = m_y + kBorder + kFactPadding;
        for (size_t i = 0; i < entries.size(); ++i) {
            const qreal x = m_left + qreal(i) * columnWidth + kFactPadding;
            text(QRectF(x, top, inner, columns[i].labelHeight), entries[i].first, labelStyle, Qt::AlignLeft);
            const QRectF valueRect(x, top + columns[i].labelHeight + kLabelGap, inner, columns[i].valueHeight);
            if (columns[i].editor)
                widget(columns[i].editor, valueRect);
            else
                text(valueRect, entries[i].second, valueStyle, Qt::AlignLeft);
        }
        m_y += height;
    }

    // A quantity, a price or an amount never wraps: those columns grow to
    // their widest figure, and the text columns (name, model, spec), which
    // wrap, give up the room, down to a narrow floor. Measured over every
    // table of the sheet, so that the columns line up from one to the next.
    void fitNumberColumns(std::array<qreal, 8> &widths) const {
        std::vector<const QuoteSheetLine *> lines;
        for (const auto &group : m_config.groups)
            for (const QuoteSheetLine &line : group.lines)
                lines.push_back(&line);
        for (const QuoteSheetLine &line : m_config.optional)
            lines.push_back(&line);
        constexpr qreal kTextFloor = 36;
        constexpr std::array<size_t, 3> kTextColumns{1, 2, 3};
        for (const int number : {kQuantityColumn, kPriceColumn, kAmountColumn}) {
            const QMargins margins = cellMargins(number);
            qreal need = widthOf(kHeadings[size_t(number)], cellStyle(number, true, false), 1e6);
            for (const QuoteSheetLine *line : lines) {
                const bool editable = number == kPriceColumn && bool(line->edit);
                need = std::max(need, widthOf(cellText(*line, number, 0), cellStyle(number, false, editable), 1e6));
            }
            need += margins.left() + margins.right();
            qreal missing = need - widths[size_t(number)];
            if (missing <= 0) continue;
            qreal spare = 0;
            for (size_t c : kTextColumns)
                spare += std::max<qreal>(0, widths[c] - kTextFloor);
            const qreal taken = std::min(missing, spare);
            if (taken <= 0) continue;
            for (size_t c : kTextColumns)
                widths[c] -= taken * std::max<qreal>(0, widths[c] - kTextFloor) / spare;
            widths[size_t(number)] += taken;
        }
    }

    // The eight-column line table; rules under every row, none upright.
    void table(const std::vector<QuoteSheetLine> &lines, int firstNumber, bool headings) {
        std::array<qreal, 8> widths{};
        qreal fixed = 0;
        qreal flex = 0;
        for (const Column &column : kColumns) {
            fixed += column.fixed;
            flex += column.flex;
        }
        const qreal rest = std::max<qreal>(0, m_width - fixed);
        for (size_t i = 0; i < kColumns.size(); ++i)
            widths[i] = kColumns[i].fixed > 0 ? kColumns[i].fixed : rest * kColumns[i].flex / flex;
        fitNumberColumns(widths);

        auto row = [&](const std::array<QString, 8> &texts, bool heading, const QuoteSheetLine *line) {
            std::array<SheetTextStyle, 8> styles;
            qreal tallest = 0;
            for (size_t i = 0; i < 8; ++i) {
                const bool editable = line && i == size_t(kPriceColumn) && bool(line->edit);
                styles[i] = cellStyle(int(i), heading, editable);
                const QMargins margins = cellMargins(int(i));
                const qreal inner = std::max<qreal>(1, widths[i] - margins.left() - margins.right());
                tallest = std::max(tallest, heightOf(texts[i], styles[i], inner));
            }
            const qreal height = tallest + 2 * kCellPadding;
            if (heading) fill(QRectF(m_left, m_y, m_width, height), kGroupBand);
            qreal x = m_left;
            for (size_t i = 0; i < 8; ++i) {
                const QMargins margins = cellMargins(int(i));
                const qreal inner = std::max<qreal>(1, widths[i] - margins.left() - margins.right());
                const bool editable = line && i == size_t(kPriceColumn) && bool(line->edit);
                if (editable && m_nextPriceLink < m_priceLinks.size()) {
                    widget(m_priceLinks[m_nextPriceLink++], QRectF(x, m_y, widths[i], height));
                } else {
                    const qreal textHeight = heightOf(texts[i], styles[i], inner);
                    text(QRectF(x + margins.left(), m_y + margins.top(), inner, textHeight), texts[i], styles[i],
                         kColumns[i].alignment, heading ? QAccessible::ColumnHeader : QAccessible::StaticText);
                }
                x += widths[i];
            }
            m_y += height;
            fill(QRectF(m_left, m_y, m_width, 1), kRule);
            m_y += 1;
        };

        if (headings) row(kHeadings, true, nullptr);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::array<QString, 8> texts;
            for (int column = 0; column < 8; ++column)
                texts[size_t(column)] = cellText(lines[i], column, firstNumber + int(i));
            row(texts, false, &lines[i]);
        }
    }

    void signatures() {
        constexpr qreal kGap = 24;
        const qreal columnWidth = std::max<qreal>(1, (m_width - kGap) / 2);
        const SheetTextStyle style = bodyStyle();
        const qreal buyer = heightOf(kBuyerSignature, style, columnWidth);
        const qreal seller = heightOf(kSellerSignature, style, columnWidth);
        text(QRectF(m_left, m_y, columnWidth, buyer), kBuyerSignature, style, Qt::AlignLeft);
        text(QRectF(m_left + columnWidth + kGap, m_y, columnWidth, seller), kSellerSignature, style, Qt::AlignLeft);
        m_y += std::max(buyer, seller);
    }

    const QuoteReportConfig &m_config;
    const std::vector<QuoteSheetLink *> &m_priceLinks;
    QuoteSheetLink *m_taxLink;
    QuoteSheetLink *m_markupLink;
    size_t m_nextPriceLink = 0;
    Layout m_layout;
    qreal m_left = 0;
    qreal m_width = 0;
    qreal m_y = 0;
};

}  // namespace

QuoteReport::QuoteReport(Config config, QWidget *parent) : QWidget(parent) {
    installPaintedAccessibility();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The editors inside follow the light theme too, whatever the workbench shows.
    (new ThemeHost(appLightTheme()))->attach(this);
    m_taxLink = new QuoteSheetLink(this);
    m_markupLink = new QuoteSheetLink(this);
    m_taxLink->hide();
    m_markupLink->hide();
    applyConfig(std::move(config));
}

QuoteReport::~QuoteReport() { releasePaintedAccessibility(this); }

void QuoteReport::applyConfig(Config config) {
    m_config = std::move(config);
    // A focused link hidden by this config would hand the focus on through
    // the scroll areas around the sheet, which scroll to wherever the next
    // control sits; the sheet holds the focus instead, and gives it back
    // should the link show again.
    if (QuoteSheetLink *losing = linkLosingFocus()) {
        m_parkedLink = losing;
        setFocus(Qt::OtherFocusReason);
    }

    // The owner's editors: shown where the config names them, else hidden.
    QList<QWidget *> shown;
    auto adopt = [&](QWidget *editor) {
        if (!editor || editor == this || editor->isAncestorOf(this) || shown.contains(editor)) return;
        shown << editor;
    };
    adopt(m_config.titleEditor.data());
    for (const auto &[key, editor] : m_config.infoEditors)
        if (hasInfoKey(m_config, key) && infoEditor(m_config, key) == editor.data()) adopt(editor.data());
    m_editors.removeAll(nullptr);
    for (QWidget *editor : shown) {
        if (editor->parentWidget() != this) editor->setParent(this);
        if (!m_editors.contains(editor)) m_editors << editor;
    }
    for (const QPointer<QWidget> &editor : std::as_const(m_editors))
        if (!shown.contains(editor.data())) editor->hide();
    for (QWidget *editor : shown)
        editor->show();

    // The editable unit prices, in table order.
    size_t used = 0;
    auto arm = [&](const QuoteSheetLine &line) {
        if (!line.edit) return;
        if (used == m_priceLinks.size()) m_priceLinks.push_back(new QuoteSheetLink(this));
        const QString text = cellText(line, kPriceColumn, 0);
        m_priceLinks[used]->setUp(text, QStringLiteral("调整单价 ") + text, cellStyle(kPriceColumn, false, true),
                                  Qt::AlignRight, cellMargins(kPriceColumn), line.edit);
        m_priceLinks[used]->show();
        ++used;
    };
    for (const auto &group : m_config.groups)
        for (const auto &line : group.lines)
            arm(line);
    for (const auto &line : m_config.optional)
        arm(line);
    for (size_t i = used; i < m_priceLinks.size(); ++i) {
        m_priceLinks[i]->hide();
        m_priceLinks[i]->disarm();
    }

    const SheetTextStyle labelStyle = sheetTextStyle(13, QFont::DemiBold, kAccent, false, true);
    if (m_config.onEditTax) {
        const QMargins ring(kLabelLinkPadding, kLabelLinkPadding, kLabelLinkPadding, kLabelLinkPadding);
        m_taxLink->setUp(taxText(m_config), QStringLiteral("编辑税率"), labelStyle, Qt::AlignLeft, ring,
                         m_config.onEditTax);
        m_taxLink->show();
    } else {
        m_taxLink->hide();
        m_taxLink->disarm();
    }
    if (m_config.onEditTax && m_config.onEditMarkup) {
        const QMargins ring(kLabelLinkPadding, kLabelLinkPadding, kLabelLinkPadding, kLabelLinkPadding);
        m_markupLink->setUp(markupText(m_config), QStringLiteral("编辑利润率"), labelStyle, Qt::AlignLeft, ring,
                            m_config.onEditMarkup);
        m_markupLink->show();
    } else {
        m_markupLink->hide();
        m_markupLink->disarm();
    }

    invalidateLayout();
    updateGeometry();
    placeChildren();
    updateTabOrder();
    update();
    notifyPaintedAccessibilityChanged(this);
    if (window()->focusWidget() != this) {
        m_parkedLink = nullptr;  // the focus went elsewhere meanwhile
    } else if (m_parkedLink && !m_parkedLink->isHidden()) {
        m_parkedLink->setFocus(Qt::OtherFocusReason);
        m_parkedLink = nullptr;
    }
}

QuoteSheetLink *QuoteReport::linkLosingFocus() const {
    auto *link = dynamic_cast<QuoteSheetLink *>(window()->focusWidget());
    if (!link || link->parentWidget() != this || link->isHidden()) return nullptr;
    if (link == m_taxLink) return m_config.onEditTax ? nullptr : link;
    if (link == m_markupLink) return m_config.onEditTax && m_config.onEditMarkup ? nullptr : link;
    size_t editable = 0;
    for (const auto &group : m_config.groups)
        editable += size_t(
            std::count_if(group.lines.begin(), group.lines.end(), [](const auto &l) { return bool(l.edit); }));
    editable += size_t(
        std::count_if(m_config.optional.begin(), m_config.optional.end(), [](const auto &l) { return bool(l.edit); }));
    const auto at = std::find(m_priceLinks.begin(), m_priceLinks.end(), link);
    return at != m_priceLinks.end() && size_t(at - m_priceLinks.begin()) >= editable ? link : nullptr;
}

void QuoteReport::invalidateLayout() {
    m_layout.reset();
    m_measured.reset();
    ++m_revision;
}

const QuoteReport::Layout &QuoteReport::layoutFor(int width) const {
    if (m_layout && m_layout->width == width) return *m_layout;
    if (m_measured && m_measured->width == width) {
        m_layout = m_measured;
        return *m_layout;
    }
    m_layout = std::make_shared<Layout>(SheetBuilder(m_config, m_priceLinks, m_taxLink, m_markupLink, width).build());
    return *m_layout;
}

int QuoteReport::heightForWidth(int width) const {
    if (m_layout && m_layout->width == width) return int(std::ceil(m_layout->height));
    if (!m_measured || m_measured->width != width)
        m_measured = std::make_shared<Layout>(
            SheetBuilder(m_config, m_priceLinks, m_taxLink, m_markupLink, width).build());
    return int(std::ceil(m_measured->height));
}

QSize QuoteReport::sizeHint() const { return {820, heightForWidth(820)}; }

QSize QuoteReport::minimumSizeHint() const { return {480, heightForWidth(480)}; }

void QuoteReport::placeChildren() {
    if (width() <= 0) return;
    for (const auto &[widget, rect] : layoutFor(width()).widgets)
        if (widget && widget->geometry() != rect) widget->setGeometry(rect);
}

void QuoteReport::updateTabOrder() {
    // Reading order: title editor, unit prices, tax, markup, customer facts.
    QList<QWidget *> order;
    if (m_config.titleEditor && m_config.titleEditor->parentWidget() == this) order << m_config.titleEditor.data();
    for (QuoteSheetLink *link : m_priceLinks)
        if (!link->isHidden()) order << link;
    for (QuoteSheetLink *link : {m_taxLink, m_markupLink})
        if (!link->isHidden()) order << link;
    for (const auto &fact : m_config.info)
        if (QWidget *editor = infoEditor(m_config, fact.first);
            editor && editor->parentWidget() == this && !order.contains(editor))
            order << editor;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QList<PaintedAccessibleItem> QuoteReport::paintedAccessibleItems() const { return layoutFor(width()).accessible; }

QStringList QuoteReport::paintedTexts() const {
    QStringList texts;
    for (const PaintedAccessibleItem &item : layoutFor(std::max(width(), 1)).accessible) {
        if (!item.widget)
            texts << item.text;
        else if (auto *link = dynamic_cast<QuoteSheetLink *>(item.widget.data()))
            texts << link->text();
    }
    return texts;
}

void QuoteReport::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(rect(), kPage);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF dirty = event->rect();
    for (const Layout::Op &op : layoutFor(width()).ops) {
        if (!op.rect.intersects(dirty)) continue;
        switch (op.kind) {
        case Layout::Op::Fill: painter.fillRect(op.rect, op.color); break;
        case Layout::Op::Box:
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(op.color, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(op.rect, 6, 6);
            painter.restore();
            break;
        case Layout::Op::Text: drawSheetText(painter, op.rect, op.text, op.style, op.alignment); break;
        }
    }
}

void QuoteReport::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    ++m_revision;
    placeChildren();
}

bool QuoteReport::event(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest) {
        // An editor's size hint changed.
        invalidateLayout();
        updateGeometry();
        placeChildren();
        update();
    }
    return QWidget::event(event);
}
