#pragma once

// The printable quotation sheet: a white page with the title, the quote
// number, the screen's key facts, the material lines in groups with a
// running line number, the optional items, tax, total, the average price per
// square metre, the customer facts, a fixed note and two signature fields.
//
// The sheet computes nothing but the subtotals: every text is handed to it
// ready-made. It is painted in a fixed light palette whatever the appearance
// (it is exported as a PNG with QWidget::grab). Its editable parts are real
// focusable controls: the unit-price cells of lines with an `edit` action,
// the tax and markup labels, and the editor widgets the owner passes in.
//
// Editors passed in (`titleEditor`, `infoEditors`) become children of the
// sheet and are positioned by it. An editor left out of a later config is
// hidden, not deleted; the owner may delete its editors at any time.
#include "app/quote/sheet/painted_accessibility.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One row of the sheet's line table.
struct QuoteSheetLine {
    QString name;      // "产品名称"
    QString product;   // "品牌型号"
    QString spec;      // "规格参数", may hold line breaks
    QString quantity;  // "数量"
    QString unit;      // "单位"
    // "单价" and "金额": integer fen, or anything else (null) when unknown or hidden.
    nlohmann::ordered_json price;
    nlohmann::ordered_json amount;
    // Makes the unit price a control that adjusts it; empty: plain text.
    std::function<void()> edit;
    // Counts the line in its section's subtotal.
    bool included = false;
};

// Label/value pairs in display order.
using QuoteSheetFacts = std::vector<std::pair<QString, QString>>;

struct QuoteSheetGroup {
    QString label;  // "屏体部分", "控制部分", "辅材部分"
    std::vector<QuoteSheetLine> lines;
};

struct QuoteReportConfig {
    QString title;
    QString number;                        // the line under the title ("—" when none)
    QuoteSheetFacts details;               // the screen facts, one column each
    std::vector<QuoteSheetGroup> groups;   // the material lines; empty groups show nothing
    std::vector<QuoteSheetLine> optional;  // optional and customer-supplied items
    QString taxRate;                       // percent as shown, "13" or "13.5"
    // The engine's "summary" map (read: "taxFen", "totalFen",
    // "averageFenPerM2"); null when there is none.
    nlohmann::ordered_json summary;
    QuoteSheetFacts info;                // the customer facts
    QPointer<QWidget> titleEditor;       // shown in place of the title
    std::function<void()> onEditTax;     // makes the tax label a control
    std::function<void()> onEditMarkup;  // adds the markup control; only with onEditTax
    QString markupRate;                  // percent as shown
    // For an `info` key present here, the widget replaces that value.
    std::vector<std::pair<QString, QPointer<QWidget>>> infoEditors;
};

// "—" for null (or absent), else "¥" followed by quoteMoney of the value.
QString quoteSheetCurrency(const nlohmann::ordered_json &value);

// The subtotal of the included lines: the sum of their amounts, or null when
// no line is included or any included amount is not an integer (or the sum
// leaves the integer range).
nlohmann::ordered_json quoteSheetSubtotal(const std::vector<QuoteSheetLine> &lines);

class QuoteSheetLink;

class QuoteReport : public QWidget, public PaintedAccessibleSource {
    Q_OBJECT
public:
    using Config = QuoteReportConfig;

    explicit QuoteReport(Config config = {}, QWidget *parent = nullptr);
    ~QuoteReport() override;

    // Replaces everything shown. Editors and controls that stay keep their
    // focus; the actions may call applyConfig themselves.
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role paintedAccessibleRole() const override { return QAccessible::Document; }
    QList<PaintedAccessibleItem> paintedAccessibleItems() const override;
    quint64 paintedAccessibleRevision() const override { return m_revision; }

    // The painted texts in reading order (tests, and the accessible names).
    QStringList paintedTexts() const;

    struct Layout;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    const Layout &layoutFor(int width) const;
    void invalidateLayout();
    void placeChildren();
    // The focused link the config being applied hides, if any.
    QuoteSheetLink *linkLosingFocus() const;
    void updateTabOrder();

    Config m_config;
    std::vector<QuoteSheetLink *> m_priceLinks;  // pooled: the k-th editable unit price uses the k-th
    QuoteSheetLink *m_taxLink = nullptr;
    QuoteSheetLink *m_markupLink = nullptr;
    QuoteSheetLink *m_parkedLink = nullptr;  // hidden with the focus, which waits on the sheet for it
    QList<QPointer<QWidget>> m_editors;  // every editor ever given, for hiding
    mutable std::shared_ptr<Layout> m_layout;
    mutable std::shared_ptr<Layout> m_measured;  // the last heightForWidth of another width
    quint64 m_revision = 1;
};
