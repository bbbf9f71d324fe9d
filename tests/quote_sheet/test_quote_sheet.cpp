// Tests of the quotation sheet and the receiver-card diagram, built from
// results that the engine computes from the shared catalog fixtures.
#include "app/quote/quote_engine.h"
#include "app/quote/sheet/quote_report.h"
#include "app/quote/sheet/receiver_diagram.h"
#include "app/quote/sheet/sheet_text.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_host.h"
#include "quote_engine/quote_fixtures.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;
namespace qf = quote_fixtures;

namespace {

QString money(const Json &value) { return QString::fromStdString(quoteMoney(value)); }

// Computed once, at the first call, and handed out as a copy, so a test may change its result
// without affecting the others. The last argument differs from spreadResult, which passes false;
// initTestCase checks that this result is priced.
Json pricedResult() {
    static const Json result = calculateLocalQuote(qf::load("catalog_basic.json"), qf::load("input_complete.json"),
                                                   true);
    return result;
}

// Nine receiver cards on four ports: the processor's ports carry less.
Json spreadResult() {
    static const Json result = [] {
        // The patch finds the processor by its sku and lowers what one port may carry to 65536
        // pixels, which spreads the cards over four ports. The last port then carries 49152
        // pixels, within that limit, as diagramFromResult checks.
        const Json document = qf::edited(qf::load("catalog_basic.json"), Json::parse(R"([
            {"path": "/calculation/variants/[sku=PROC-4]/spec/pixelsPerPort", "value": 65536}])"));
        return calculateLocalQuote(document, qf::load("input_minimal.json"), false);
    }();
    return result;
}

// A value that is not a string, null included, becomes an empty text, where get<std::string> would
// throw. The sheet shows an empty cell as a dash.
QString textOf(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Quantity and unit are fixed because the sheet does not work out amounts from them: price and
// amount are given separately, in fen. A JSON null, the default for the price, means that the
// figure is unknown.
QuoteSheetLine line(const QString &name, Json amount, bool included = true, Json price = nullptr) {
    QuoteSheetLine row;
    row.name = name;
    row.quantity = QStringLiteral("1");
    row.unit = QStringLiteral("张");
    row.price = std::move(price);
    row.amount = std::move(amount);
    row.included = included;
    return row;
}

// The sheet as the workspace fills it from a result: receiver and processor
// lines under control, accessories under auxiliary materials, custom lines in
// the optional list, everything else under the screen body.
QuoteReportConfig sheetFromResult(const Json &result) {
    QuoteReportConfig config;
    config.title = QStringLiteral("LED显示屏报价表");
    config.number = QStringLiteral("Q-2025-0007");
    const Json &screen = result.at("screen");
    config.details = {
        {QStringLiteral("产品型号"), QStringLiteral("P2.5 室内")},
        {QStringLiteral("模组数量"), QStringLiteral("%1 × %2 = %3 张")
                                         .arg(screen.at("cols").get<int>())
                                         .arg(screen.at("rows").get<int>())
                                         .arg(screen.at("modules").get<int>())},
        {QStringLiteral("显示尺寸"), QStringLiteral("0.96 m × 1.6 m")},
        {QStringLiteral("显示面积"), textOf(screen.at("areaM2")) + QStringLiteral(" ㎡")},
        {QStringLiteral("总分辨率"),
         QStringLiteral("%1 × %2").arg(screen.at("widthPx").get<int>()).arg(screen.at("heightPx").get<int>())}};
    // The order matters, since the loop below addresses these groups by index: 0 for the screen
    // body, 1 for control, 2 for auxiliary materials. A group that stays empty gets no band.
    config.groups = {{QStringLiteral("屏体部分"), {}},
                     {QStringLiteral("控制部分"), {}},
                     {QStringLiteral("辅材部分"), {}}};
    for (const Json &item : result.at("items")) {
        QuoteSheetLine row;
        const QString key = textOf(item.at("lineKey"));
        row.name = textOf(item.at("name"));
        row.spec = textOf(item.at("specification"));
        row.quantity = textOf(item.at("quantity"));
        row.unit = textOf(item.at("unit"));
        // value falls back to null when the key is missing, so an item without prices gives
        // dashes. The at calls above throw instead, because an item without a name or key could
        // not be placed at all.
        row.price = item.value("unitPriceFen", Json());
        row.amount = item.value("amountFen", Json());
        row.included = true;
        // The line key decides where an item goes. Custom and accessory lines are known by their
        // prefix, receiver and processor by the whole key, and whatever is left, such as modules,
        // falls into the last branch.
        if (key.startsWith(QLatin1String("custom:")))
            config.optional.push_back(row);
        else if (key.startsWith(QLatin1String("accessory:")))
            config.groups[2].lines.push_back(row);
        else if (key == QLatin1String("receiver") || key == QLatin1String("processor"))
            config.groups[1].lines.push_back(row);
        else
            config.groups[0].lines.push_back(row);
    }
    // The rate is text for the label alone. The tax amount comes from the engine's summary, so
    // changing this rate does not change any figure on the sheet.
    config.taxRate = QStringLiteral("13");
    config.summary = result.at("summary");
    config.info = {{QStringLiteral("联系人"), QStringLiteral("王工")},
                   {QStringLiteral("联系电话"), QStringLiteral("138 0000 0000")},
                   {QStringLiteral("报价日期"), QStringLiteral("2025-03-07")},
                   {QStringLiteral("有效期限"), QStringLiteral("20 天")}};
    // Shown only when both the tax and the markup action are set; a sheet without them does not
    // reveal the markup.
    config.markupRate = QStringLiteral("15");
    return config;
}

QImage shot(QWidget *widget, const QString &name) {
    return testing::shot(widget, QStringLiteral("quote-sheet-shots"), name);
}

// A sheet laid out at its own height for a width, as a scroll area would.
std::unique_ptr<QuoteReport> sheetAt(QuoteReportConfig config, int width = 820) {
    // No layout manages this widget, so nothing applies its height for the width by itself. Asking
    // for it first gives every row its full room, and the painted items can be read without
    // showing the sheet.
    auto sheet = std::make_unique<QuoteReport>(std::move(config));
    sheet->resize(width, sheet->heightForWidth(width));
    return sheet;
}

// Tests isHidden and not isVisible, because several tests search a sheet that is never shown,
// where no child is visible. Controls that the sheet has put away are skipped, so null means that
// no such control is in use.
QAbstractButton *buttonNamed(QWidget *root, const QString &name) {
    for (auto *button : root->findChildren<QAbstractButton *>())
        if (button->accessibleName() == name && !button->isHidden()) return button;
    return nullptr;
}

// The painted items of the sheet with their places.
QList<PaintedAccessibleItem> paintedItems(const QuoteReport &sheet) {
    // The sheet's accessible list mixes painted texts with entries for child controls. Those that
    // carry a widget are left out here, so a text that is now shown by a button is not found as
    // painted.
    QList<PaintedAccessibleItem> items;
    for (const auto &item : sheet.paintedAccessibleItems())
        if (!item.widget) items << item;
    return items;
}

// The texts of the line-number column (left of 24 + 48), in reading order.
QStringList lineNumbers(const QuoteReport &sheet) {
    // Both edges have to lie in the column, from 24 to 72 pixels, which excludes wider texts that
    // merely start there. The role check drops the column's own heading, which is a ColumnHeader.
    QStringList numbers;
    for (const auto &item : paintedItems(sheet))
        if (item.role == QAccessible::StaticText && item.rect.right() < 24 + 48 && item.rect.left() >= 24)
            numbers << item.text;
    return numbers;
}

// Returns the first match in reading order, so it suits texts that occur once or whose first place
// is wanted. The item is a copy and keeps the old position after a later re-layout.
std::optional<PaintedAccessibleItem> itemWithText(const QuoteReport &sheet, const QString &text) {
    for (const auto &item : paintedItems(sheet))
        if (item.text == text) return item;
    return std::nullopt;
}

struct LayoutRequests : QObject {
    int count = 0;
    // Returning false lets the event go on to the watched widget; the filter counts without
    // changing the behaviour it measures.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

// The next control that Tab reaches after `widget`.
QWidget *nextTabStop(QWidget *widget) {
    // The focus chain is a ring, so the walk ends when it comes back to its start. The three
    // conditions are those that Tab itself applies, which keeps hidden or disabled controls from
    // being reported.
    for (QWidget *next = widget->nextInFocusChain(); next && next != widget; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) return next;
    return nullptr;
}

}  // namespace

class QuoteSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs a slot with its rows by name: the test's name plus _data. Renaming one without
    // the other leaves the test without the columns that it fetches.
    void currency_data();
    void currency();
    void subtotal_data();
    void subtotal();
    void sheetFromPricedResult();
    void numberingAcrossGroups();
    void emptyCellsAndPlainText();
    void fixedLightPalette();
    void tabularDigits();
    void editablePriceCells();
    void aFocusedLinkHiddenLeavesTheScrollAlone();
    void taxAndMarkupActions_data();
    void taxAndMarkupActions();
    void editorsReplaceValues();
    void narrowWidthWraps();
    void amountsNeverWrap_data();
    void amountsNeverWrap();
    void accessibleSheet();
    void shippedFontCoversTexts();

    void diagramAspect_data();
    void diagramAspect();
    void portPalette();
    void portMapAndLegend();
    void numbersOnlyInLargeCells_data();
    void numbersOnlyInLargeCells();
    void degenerateGridHasNoPicture_data();
    void degenerateGridHasNoPicture();
    void diagramFromResult();
};

void QuoteSheetTest::initTestCase() {
    // Fixes the style, so that sizes and pixels do not depend on the desktop the tests run on. Qt
    // Test calls this slot before the others, and the fonts must be registered before a sheet
    // measures its texts.
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    // Many tests read amounts straight from this result. Checking its status here makes an
    // unpriced fixture fail in one clear place.
    QCOMPARE(textOf(pricedResult().at("status")), QStringLiteral("priced"));
}

// ---- Money and subtotals ---------------------------------------------------

void QuoteSheetTest::currency_data() {
    // The amount travels as JSON text, which fits a plain test column and can also express null,
    // strings and real numbers.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("money");
    QTest::addColumn<QString>("currency");
    // Amounts are whole fen: 128000 / 100 gives 1280.00, and 7 gives 0.07 with its leading zeros.
    QTest::newRow("yuan") << QByteArray("128000") << "1280.00" << "¥1280.00";
    QTest::newRow("zero") << QByteArray("0") << "0.00" << "¥0.00";
    QTest::newRow("fen") << QByteArray("7") << "0.07" << "¥0.07";
    // Null means no price, and the dash stands alone. The next two rows are values of the wrong
    // kind: there the number turns into a dash too, but the currency sign stays in front of it.
    QTest::newRow("none") << QByteArray("null") << "—" << "—";
    QTest::newRow("text") << QByteArray("\"12\"") << "—" << "¥—";
    QTest::newRow("real") << QByteArray("12.5") << "—" << "¥—";
}

void QuoteSheetTest::currency() {
    QFETCH(QByteArray, value);
    QFETCH(QString, money);
    QFETCH(QString, currency);
    const Json json = Json::parse(value.constData());
    // The leading :: is needed because QFETCH has just declared a local string named money, which
    // hides the helper.
    QCOMPARE(::money(json), money);
    QCOMPARE(quoteSheetCurrency(json), currency);
}

void QuoteSheetTest::subtotal_data() {
    QTest::addColumn<QByteArray>("amounts");   // one per line
    QTest::addColumn<QByteArray>("included");  // 1/0 per line
    QTest::addColumn<QString>("expected");     // the band's text
    // 100 + 250 + 5 = 355 fen, shown as ¥3.55.
    QTest::newRow("all priced") << QByteArray("[100, 250, 5]") << QByteArray("111") << "小计 ¥3.55";
    // One unknown amount among the included lines makes the whole subtotal unknown. A partial sum,
    // here 1.05, would look like a real total.
    QTest::newRow("one hidden price") << QByteArray("[100, null, 5]") << QByteArray("111") << "小计 —";
    // With no included line at all the subtotal is unknown too, and not zero.
    QTest::newRow("no result: nothing included") << QByteArray("[null, null]") << QByteArray("00") << "小计 —";
    QTest::newRow("excluded lines never count")
        << QByteArray("[100, \"x\", 900]") << QByteArray("101") << "小计 ¥10.00";
    // The first amount is the largest 64-bit signed value, so adding 1 would overflow. The
    // subtotal gives up and becomes a dash in place of a wrapped negative number.
    QTest::newRow("sum leaves int64") << QByteArray("[9223372036854775807, 1]") << QByteArray("11") << "小计 —";
}

void QuoteSheetTest::subtotal() {
    QFETCH(QByteArray, amounts);
    QFETCH(QByteArray, included);
    QFETCH(QString, expected);
    const Json list = Json::parse(amounts.constData());
    std::vector<QuoteSheetLine> lines;
    // The flags are one character per line: "101" includes the first and the third, so the text
    // amount in the middle is not looked at and 100 + 900 gives ¥10.00.
    for (size_t i = 0; i < list.size(); ++i)
        lines.push_back(line(QStringLiteral("行%1").arg(i), list[i], included[qsizetype(i)] == '1'));
    // The same expectation is checked twice, here on the subtotal function alone and below on the
    // band that the sheet paints, so a failure tells which of the two is off.
    QCOMPARE(QStringLiteral("小计 ") + quoteSheetCurrency(quoteSheetSubtotal(lines)), expected);

    QuoteReportConfig config;
    config.groups = {{QStringLiteral("屏体部分"), lines}};
    const auto sheet = sheetAt(config);
    QVERIFY(sheet->paintedTexts().contains(expected));
}

// ---- The sheet -------------------------------------------------------------

void QuoteSheetTest::sheetFromPricedResult() {
    const Json result = pricedResult();
    const QuoteReportConfig config = sheetFromResult(result);
    const auto sheet = sheetAt(config);
    const QStringList texts = sheet->paintedTexts();

    // Splits the amounts by the item's group, while sheetFromResult sorts by the prefix of the
    // line key. The painted subtotals match these sums only if both ways of sorting agree.
    std::int64_t materials = 0;
    std::int64_t optional = 0;
    for (const Json &item : result.at("items"))
        (textOf(item.at("group")) == QLatin1String("custom") ? optional
                                                             : materials) += item.at("amountFen").get<std::int64_t>();
    const Json &summary = result.at("summary");
    // Materials and optional lines together make up the engine's subtotal, which is the figure
    // before tax.
    QCOMPARE(materials + optional, summary.at("subtotalFen").get<std::int64_t>());

    // indexOf answers -1 for a missing text. The checks below start with the title at 0 and then
    // demand rising positions, so a missing heading or total fails there as well.
    const int title = int(texts.indexOf(QStringLiteral("LED显示屏报价表")));
    const int section = int(texts.indexOf(QStringLiteral("一、LED显示屏材料清单")));
    const int optionalSection = int(texts.indexOf(QStringLiteral("二、可选项及客户自备项")));
    const int tax = int(texts.indexOf(QStringLiteral("税额（税率 13%）")));
    const int total = int(texts.indexOf(QStringLiteral("总计")));
    const int note = int(texts.indexOf(QStringLiteral("报价说明")));
    QVERIFY(title == 0);
    QVERIFY(section > title);
    // The painted texts come in reading order, so a value follows its label directly. That is why
    // the checks use label + 1 for a subtotal, the tax and the total.
    QCOMPARE(texts.at(section + 1), QStringLiteral("小计 ¥") + money(materials));
    QVERIFY(optionalSection > section);
    QCOMPARE(texts.at(optionalSection + 1), QStringLiteral("小计 ¥") + money(optional));
    QCOMPARE(texts.at(optionalSection + 2), QStringLiteral("相关明细"));
    QVERIFY(tax > optionalSection);
    QCOMPARE(texts.at(tax + 1), QStringLiteral("¥") + money(summary.at("taxFen")));
    // Tax label, tax amount, then the total's label: nothing else is painted between the two rows.
    QCOMPARE(total, tax + 2);
    QCOMPARE(texts.at(total + 1), QStringLiteral("¥") + money(summary.at("totalFen")));
    QCOMPARE(texts.at(total + 2),
             QStringLiteral("均价 ¥") + money(summary.at("averageFenPerM2")) + QStringLiteral(" / ㎡"));
    QVERIFY(note > total);
    QVERIFY(texts.contains(QStringLiteral("报价按表列型号与参数计算，实际价格以双方签订的合同为准。")));
    QVERIFY(texts.contains(QStringLiteral("需方（签章）____________\n日期 ____________")));
    QVERIFY(texts.contains(QStringLiteral("供方（签章）____________\n日期 ____________")));
    // Every group of this quote has lines, so every band shows.
    for (const auto &group : config.groups) {
        QVERIFY(!group.lines.empty());
        QVERIFY2(texts.contains(group.label), qPrintable(group.label));
    }
    // Money cells carry no currency sign.
    QVERIFY(texts.contains(money(result.at("items").at(0).at("amountFen"))));

    // Everything lies on the page.
    for (const auto &item : sheet->paintedAccessibleItems())
        QVERIFY2(QRect(QPoint(0, 0), sheet->size()).contains(item.rect), qPrintable(item.text));
    shot(sheet.get(), QStringLiteral("sheet-priced"));
}

void QuoteSheetTest::numberingAcrossGroups() {
    QuoteReportConfig config;
    // Numbering runs on across the bands: 1 to 3 in the first group, 4 and 5 in the third, 6 for
    // the optional line. The empty group in the middle uses up no number.
    config.groups = {{QStringLiteral("屏体部分"), {line("A", 1), line("B", 2), line("C", 3)}},
                     {QStringLiteral("控制部分"), {}},
                     {QStringLiteral("辅材部分"), {line("D", 4), line("E", 5)}}};
    config.optional = {line("F", nullptr, false)};
    auto sheet = sheetAt(config);
    QCOMPARE(lineNumbers(*sheet), QStringList({"1", "2", "3", "4", "5", "6"}));
    QStringList texts = sheet->paintedTexts();
    QVERIFY(texts.contains(QStringLiteral("屏体部分")));
    QVERIFY(!texts.contains(QStringLiteral("控制部分")));  // empty: no band
    QVERIFY(texts.contains(QStringLiteral("辅材部分")));
    QVERIFY(texts.contains(QStringLiteral("二、可选项及客户自备项")));
    // The optional line is not included: its subtotal is unknown.
    QCOMPARE(texts.at(texts.indexOf(QStringLiteral("二、可选项及客户自备项")) + 1), QStringLiteral("小计 —"));
    // 1 + 2 + 3 + 4 + 5 = 15 fen. The optional line belongs to the second section and does not
    // touch this sum.
    QCOMPARE(texts.at(texts.indexOf(QStringLiteral("一、LED显示屏材料清单")) + 1), QStringLiteral("小计 ¥0.15"));
    // The heading row comes before the first section.
    QVERIFY(texts.indexOf(QStringLiteral("序号")) < texts.indexOf(QStringLiteral("一、LED显示屏材料清单")));

    // The same sheet is given a new configuration, so this also shows that nothing of the old
    // optional section is left behind in its layout.
    config.optional.clear();
    sheet->applyConfig(config);
    texts = sheet->paintedTexts();
    QVERIFY(!texts.contains(QStringLiteral("二、可选项及客户自备项")));
    QVERIFY(!texts.contains(QStringLiteral("相关明细")));
    QCOMPARE(lineNumbers(*sheet), QStringList({"1", "2", "3", "4", "5"}));
    shot(sheet.get(), QStringLiteral("sheet-numbering"));
}

void QuoteSheetTest::emptyCellsAndPlainText() {
    // The name contains markup on purpose. Read as rich text, the tags and the ampersand would
    // disappear or change; the sheet has to paint them as typed.
    QuoteSheetLine row = line(QStringLiteral("<b>粗体</b> & co"), 500);
    row.quantity.clear();
    row.product = QStringLiteral("品牌\n型号");
    QuoteReportConfig config;
    config.groups = {{QStringLiteral("屏体部分"), {row}}};
    // No summary: tax, total and average show "—".
    const auto sheet = sheetAt(config);
    const QStringList texts = sheet->paintedTexts();
    const int name = int(texts.indexOf(QStringLiteral("<b>粗体</b> & co")));
    QVERIFY(name > 0);
    // Starting one text before the name takes the whole row of eight cells: number, name, product,
    // specification, quantity, unit, price and amount. The empty specification, the cleared
    // quantity and the null price are the dashes, and 500 fen is 5.00.
    QCOMPARE(texts.mid(name - 1, 8), QStringList({"1", "<b>粗体</b> & co", "品牌\n型号", "—", "—", "张", "—", "5.00"}));
    QCOMPARE(texts.at(texts.indexOf(QStringLiteral("总计")) + 1), QStringLiteral("—"));
    QVERIFY(texts.contains(QStringLiteral("均价 — / ㎡")));
    // The two-line product makes its row taller than a one-line row.
    const auto product = itemWithText(*sheet, QStringLiteral("品牌\n型号"));
    const auto unit = itemWithText(*sheet, QStringLiteral("张"));
    QVERIFY(product && unit);
    // Two lines are about twice as high as one. Asking for more than one and a half times leaves
    // room for rounding and still fails if the line break is ignored.
    QVERIFY(product->rect.height() > unit->rect.height() * 3 / 2);
}

void QuoteSheetTest::fixedLightPalette() {
    QWidget window;
    (new ThemeHost(appDarkTheme()))->attach(&window);
    // The window paints its dark background, so a sheet that left its own background transparent
    // would show dark pixels in the image.
    window.setAutoFillBackground(true);
    auto *sheet = new QuoteReport(sheetFromResult(pricedResult()), &window);
    sheet->resize(820, sheet->heightForWidth(820));
    window.resize(sheet->size());
    const QImage image = shot(sheet, QStringLiteral("sheet-in-dark-window"));
    // The point lies in the page margin, where no text or band is painted.
    QCOMPARE(image.pixelColor(4, 4), QColor(Qt::white));
    const auto section = itemWithText(*sheet, QStringLiteral("一、LED显示屏材料清单"));
    QVERIFY(section);
    // Four pixels left of the text is still on the band but beside the glyphs, so the pure
    // background colour is read. The total row below is probed the same way.
    QCOMPARE(image.pixelColor(section->rect.left() - 4, section->rect.center().y()), QColor(0xF0, 0xF1, 0xFA));
    const auto total = itemWithText(*sheet, QStringLiteral("总计"));
    QVERIFY(total);
    QCOMPARE(image.pixelColor(total->rect.left() - 4, total->rect.center().y()), QColor(0x4B, 0x51, 0x8D));
    // The sheet's own host keeps editors inside it light.
    QVERIFY(!ThemeHost::themeOf(sheet).isDark());
}

void QuoteSheetTest::tabularDigits() {
    const SheetTextStyle tabular = sheetTextStyle(12, QFont::Normal, Qt::black, true);
    // The three numbers have the same count of digits and one point each, so equal widths mean
    // that every digit takes the same room. The limit of 1000 is wide enough that nothing wraps
    // and distorts the width.
    const qreal ones = measureSheetText(QStringLiteral("1111.11"), tabular, 1000).width();
    QCOMPARE(measureSheetText(QStringLiteral("8888.88"), tabular, 1000).width(), ones);
    QCOMPARE(measureSheetText(QStringLiteral("4070.29"), tabular, 1000).width(), ones);

    // Also in a font whose own digits are proportional (the serif CJK font
    // of this machine; the shipped sans font has tabular digits already).
    SheetTextStyle proportional = tabular;
    // Only the family is changed; the copied style keeps the tabular setting, which is what has to
    // even out the digits of this font.
    proportional.font.setFamilies({QStringLiteral("Noto Serif CJK SC")});
    const QFontMetricsF metrics(proportional.font);
    // If the font is missing, Qt picks another one, whose digits may be equally wide already. The
    // check would then prove nothing, so it is left out with a note.
    if (metrics.horizontalAdvance(QLatin1Char('1')) != metrics.horizontalAdvance(QLatin1Char('8'))) {
        const qreal narrow = measureSheetText(QStringLiteral("1111"), proportional, 1000).width();
        QCOMPARE(measureSheetText(QStringLiteral("8888"), proportional, 1000).width(), narrow);
        qreal widest = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
        // The common width is that of the widest digit, not an average: four digits take four
        // times that, and no glyph runs into its neighbour.
        QCOMPARE(narrow, 4 * widest);
    } else {
        qInfo("no font with proportional digits here; checked the default font only");
    }

    // Too long for its column: breaks between clusters, never overflows.
    const QSizeF wrapped = measureSheetText(QStringLiteral("79999999999999.99"), tabular, 40);
    QVERIFY(wrapped.width() <= 40);
    QVERIFY(wrapped.height() > tabular.lineHeight);
}

void QuoteSheetTest::editablePriceCells() {
    int first = 0;
    int second = 0;
    QuoteReportConfig config;
    // The price of 128000 fen becomes part of the link's accessible name, as 1280.00. That is how
    // the test tells the links apart.
    QuoteSheetLine adjustable = line(QStringLiteral("LED模组"), 256000, true, 128000);
    adjustable.edit = [&] { ++first; };
    QuoteSheetLine missing = line(QStringLiteral("开关电源"), nullptr, true, nullptr);
    missing.edit = [&] { ++second; };
    config.groups = {
        {QStringLiteral("屏体部分"), {adjustable, line(QStringLiteral("备品备件"), 100, true, 100), missing}}};
    auto sheet = sheetAt(config);
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));

    // A line with an edit action shows its price as a button, even if the price is unknown, so
    // that a missing price can be filled in.
    QAbstractButton *price = buttonNamed(sheet.get(), QStringLiteral("调整单价 1280.00"));
    QAbstractButton *unknown = buttonNamed(sheet.get(), QStringLiteral("调整单价 —"));
    QVERIFY(price && unknown);
    QVERIFY(!buttonNamed(sheet.get(), QStringLiteral("调整单价 1.00")));  // no edit action: plain text
    QVERIFY(price->focusPolicy() & Qt::TabFocus);
    QCOMPARE(price->text(), QStringLiteral("1280.00"));
    // In the price column, right of the quantity.
    QVERIFY(price->geometry().left() > sheet->width() / 2);
    // 24 is the page margin: the link ends inside the page, with the amount column still to its
    // right.
    QVERIFY(price->geometry().right() < sheet->width() - 24);
    QVERIFY(unknown->geometry().top() > price->geometry().bottom());

    QTest::mouseClick(price, Qt::LeftButton);
    QCOMPARE(first, 1);
    sheet->activateWindow();
    price->setFocus(Qt::TabFocusReason);
    QTest::keyClick(price, Qt::Key_Space);
    QTest::keyClick(price, Qt::Key_Return);
    // One mouse click, one Space and one Return make three; the link reacts to all of them.
    QCOMPARE(first, 3);
    QTest::mouseClick(unknown, Qt::LeftButton);
    QCOMPARE(second, 1);
    shot(sheet.get(), QStringLiteral("sheet-price-focus"));

    // An action that rebuilds the sheet from inside: the control is reused
    // (it keeps its focus) and carries the new action.
    int rebuilt = 0;
    QuoteReportConfig next = config;
    next.groups[0].lines[0].price = 150000;
    next.groups[0].lines[0].edit = [&] { ++rebuilt; };
    // This action replaces the configuration while the button's own click is still being handled.
    // The sheet must neither delete that button nor destroy the running action under it.
    config.groups[0].lines[0].edit = [&] { sheet->applyConfig(next); };
    sheet->applyConfig(config);
    price = buttonNamed(sheet.get(), QStringLiteral("调整单价 1280.00"));
    QVERIFY(price);
    price->setFocus(Qt::TabFocusReason);
    QTest::keyClick(price, Qt::Key_Space);
    // The old pointer is used on purpose: it is valid after the rebuild only because the control
    // is kept and given its new price.
    QCOMPARE(price->accessibleName(), QStringLiteral("调整单价 1500.00"));
    QVERIFY(price->hasFocus());
    // The second press runs the action from the new configuration, which counts in rebuilt. Had
    // the old action been kept, the count would stay at 0.
    QTest::keyClick(price, Qt::Key_Space);
    QCOMPARE(rebuilt, 1);

    // Without edit actions the controls go away.
    for (auto &row : next.groups[0].lines)
        row.edit = nullptr;
    sheet->applyConfig(next);
    QVERIFY(!buttonNamed(sheet.get(), QStringLiteral("调整单价 1500.00")));
    QVERIFY(!buttonNamed(sheet.get(), QStringLiteral("调整单价 —")));
    // The price is still there, but as painted text: without a link the sheet draws the cell
    // itself.
    QVERIFY(sheet->paintedTexts().contains(QStringLiteral("1500.00")));
}

// While a recalculation takes the price links away, the focused one hands
// the focus to the sheet, not down the chain of links (each of which the
// scroll area around would scroll to), and takes it back when they return.
void QuoteSheetTest::aFocusedLinkHiddenLeavesTheScrollAlone() {
    QuoteReportConfig config;
    // Twenty groups of one line make the sheet higher than the viewport of 400 pixels. The prices
    // run from 1000 fen upwards, so each link has its own name and the first is found as 10.00.
    for (int i = 0; i < 20; ++i) {
        QuoteSheetLine row = line(QStringLiteral("项目%1").arg(i + 1), 1000 + i, true, 1000 + i);
        row.edit = [] {};
        config.groups.push_back({QStringLiteral("部分%1").arg(i + 1), {row}});
    }
    config.onEditTax = [] {};
    QScrollArea area;
    area.resize(860, 400);
    auto *sheet = new QuoteReport(config);
    sheet->resize(820, sheet->heightForWidth(820));
    // The scroll area takes ownership of the sheet and deletes it at the end of the test.
    area.setWidget(sheet);
    area.show();
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    QAbstractButton *first = buttonNamed(sheet, QStringLiteral("调整单价 10.00"));
    QVERIFY(first);
    area.verticalScrollBar()->setValue(first->y() - 40);
    first->setFocus(Qt::MouseFocusReason);
    // Read after the focus is set, so that a scroll caused by focusing the link is not mistaken
    // for one caused by the update.
    const int scrolled = area.verticalScrollBar()->value();

    // The same content without its actions, so rows and heights stay as they are and a changed
    // scroll position can come only from the focus moving.
    QuoteReportConfig busy = config;
    for (QuoteSheetGroup &group : busy.groups)
        group.lines[0].edit = nullptr;
    busy.onEditTax = nullptr;
    sheet->applyConfig(busy);
    QCOMPARE(area.verticalScrollBar()->value(), scrolled);
    QCOMPARE(QApplication::focusWidget(), sheet);
    sheet->applyConfig(config);
    // The focus returns to the same control as before, which means that the sheet remembers the
    // link it took the focus from.
    QCOMPARE(QApplication::focusWidget(), first);
    QCOMPARE(area.verticalScrollBar()->value(), scrolled);
}

void QuoteSheetTest::taxAndMarkupActions_data() {
    QTest::addColumn<bool>("tax");
    QTest::addColumn<bool>("markup");
    QTest::newRow("both") << true << true;
    QTest::newRow("tax only") << true << false;
    // The markup link stands next to the tax link and depends on it: with the markup action alone
    // there is neither a link nor a painted markup text.
    QTest::newRow("markup without tax") << false << true;
    QTest::newRow("neither") << false << false;
}

void QuoteSheetTest::taxAndMarkupActions() {
    QFETCH(bool, tax);
    QFETCH(bool, markup);
    int taxEdits = 0;
    int markupEdits = 0;
    QuoteReportConfig config = sheetFromResult(pricedResult());
    // The rate is replaced without a new calculation, which is enough here because only the label
    // shows it. It also checks that a fractional rate is written in full.
    config.taxRate = QStringLiteral("13.5");
    if (tax) config.onEditTax = [&] { ++taxEdits; };
    if (markup) config.onEditMarkup = [&] { ++markupEdits; };
    const auto sheet = sheetAt(config);
    const QString taxLabel = QStringLiteral("税额（税率 13.5%）");
    QVERIFY(sheet->paintedTexts().contains(taxLabel));

    QAbstractButton *taxButton = buttonNamed(sheet.get(), QStringLiteral("编辑税率"));
    QAbstractButton *markupButton = buttonNamed(sheet.get(), QStringLiteral("编辑利润率"));
    QCOMPARE(taxButton != nullptr, tax);
    QCOMPARE(markupButton != nullptr, tax && markup);
    if (taxButton) {
        QCOMPARE(taxButton->text(), taxLabel);
        QTest::mouseClick(taxButton, Qt::LeftButton);
        QCOMPARE(taxEdits, 1);
        // Not painted a second time under the control.
        QVERIFY(!itemWithText(*sheet, taxLabel));
    }
    if (markupButton) {
        QCOMPARE(markupButton->text(), QStringLiteral("利润率 15%"));
        // The two texts stand 16 pixels apart, and the links may each reach 3 pixels into that
        // gap. That leaves at least 16 - 6 = 10 between their edges.
        QVERIFY(markupButton->geometry().left() >= taxButton->geometry().right() + 16 - 2 * 3);
        QCOMPARE(markupButton->geometry().center().y(), taxButton->geometry().center().y());
        QTest::mouseClick(markupButton, Qt::LeftButton);
        QCOMPARE(markupEdits, 1);
    }
    if (!tax) {
        QVERIFY(itemWithText(*sheet, taxLabel));
        QVERIFY(!sheet->paintedTexts().contains(QStringLiteral("利润率 15%")));
    }
    if (tax && markup) shot(sheet.get(), QStringLiteral("sheet-editable"));
}

void QuoteSheetTest::editorsReplaceValues() {
    QuoteReportConfig config = sheetFromResult(pricedResult());
    // Created without a parent: the sheet takes the editor in as its child and places it where the
    // title text would be.
    auto *title = new QLineEdit(QStringLiteral("某某项目报价"));
    title->setFixedWidth(420);
    title->setAccessibleName(QStringLiteral("报价单标题"));
    auto *contact = new QLineEdit(QStringLiteral("李四"));
    contact->setAccessibleName(QStringLiteral("联系人"));
    auto *orphan = new QLineEdit;  // for a key the info does not have: not shown
    config.titleEditor = title;
    config.infoEditors = {{QStringLiteral("联系人"), contact}, {QStringLiteral("备注"), orphan}};
    auto sheet = sheetAt(config);
    sheet->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));

    QCOMPARE(title->parentWidget(), sheet.get());
    QVERIFY(title->isVisible());
    QCOMPARE(title->width(), 420);
    // Centred to within one pixel, since halving an odd width rounds.
    QVERIFY(qAbs(title->geometry().center().x() - sheet->width() / 2) <= 1);
    QVERIFY(!sheet->paintedTexts().contains(QStringLiteral("LED显示屏报价表")));

    QVERIFY(contact->isVisible());
    QVERIFY(!orphan->isVisible());
    QStringList texts = sheet->paintedTexts();
    QVERIFY(!texts.contains(QStringLiteral("王工")));
    QVERIFY(texts.contains(QStringLiteral("138 0000 0000")));
    // The label stays painted and only the value gives way to the editor, which sits below its
    // label and ends before the next column begins.
    const auto label = itemWithText(*sheet, QStringLiteral("联系人"));
    QVERIFY(label);
    QVERIFY(contact->geometry().top() >= label->rect.bottom());
    QVERIFY(contact->geometry().left() >= label->rect.left());
    const auto phone = itemWithText(*sheet, QStringLiteral("联系电话"));
    QVERIFY(phone && contact->geometry().right() < phone->rect.left());
    // Below the totals.
    QVERIFY(contact->geometry().top() > itemWithText(*sheet, QStringLiteral("总计"))->rect.bottom());

    // Placing the editors settles: no endless re-layout.
    LayoutRequests requests;
    // Moving or showing a child can post a new layout request to its parent. If the sheet answered
    // each request by placing its editors again, the two would go on without end, and the count
    // would be far higher than 2 after 100 ms.
    sheet->installEventFilter(&requests);
    QTest::qWait(100);
    QVERIFY2(requests.count <= 2, qPrintable(QString::number(requests.count)));

    // Tab runs in reading order: title, then the customer facts.
    QCOMPARE(nextTabStop(title), contact);
    shot(sheet.get(), QStringLiteral("sheet-editors"));

    // Left out of the next config: hidden, not deleted; the texts return.
    config.titleEditor = nullptr;
    config.infoEditors.clear();
    sheet->applyConfig(config);
    QVERIFY(!title->isVisible() && !contact->isVisible());
    texts = sheet->paintedTexts();
    QVERIFY(texts.contains(QStringLiteral("王工")));
    QVERIFY(texts.contains(QStringLiteral("LED显示屏报价表")));

    // The owner may delete a shown editor.
    config.infoEditors = {{QStringLiteral("联系人"), contact}};
    sheet->applyConfig(config);
    QVERIFY(contact->isVisible());
    // The sheet's configuration still names this editor when it is deleted. The resize places
    // everything anew and the grab paints it, and both have to notice that the editor is gone.
    delete contact;
    sheet->resize(700, sheet->heightForWidth(700));
    QVERIFY(sheet->paintedTexts().contains(QStringLiteral("联系电话")));
    sheet->grab();
}

void QuoteSheetTest::narrowWidthWraps() {
    const QuoteReportConfig config = sheetFromResult(pricedResult());
    QuoteReport sheet(config);
    // Less width means more wrapped lines, so 600 pixels need more height than 1080. Both heights
    // are asked for before any resize: the answer does not depend on the current size.
    const int wide = sheet.heightForWidth(1080);
    const int narrow = sheet.heightForWidth(600);
    QVERIFY(narrow > wide);
    sheet.resize(600, narrow);
    for (const auto &item : sheet.paintedAccessibleItems())
        QVERIFY2(QRect(0, 0, 600, narrow).contains(item.rect), qPrintable(item.text));
    shot(&sheet, QStringLiteral("sheet-narrow"));
}

// Quantities, prices and amounts take the room they need from the text
// columns: at the narrowest sheet the quotation tool shows, none breaks.
void QuoteSheetTest::amountsNeverWrap_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("480") << 480;
    QTest::newRow("600") << 600;
    QTest::newRow("1080") << 1080;
}

void QuoteSheetTest::amountsNeverWrap() {
    QFETCH(int, width);
    const QuoteReportConfig config = sheetFromResult(pricedResult());
    QuoteReport sheet(config);
    const int height = sheet.heightForWidth(width);
    sheet.resize(width, height);
    // A line is 12 × 1.35 = 16.2 pixels high. A figure that breaks would take at least two lines,
    // or 32.4.
    const qreal line = 12 * 1.35;
    // Matches bare figures such as 3 or 1280.00, line numbers included. Texts with a currency
    // sign, a unit or a multiplication sign are not looked at.
    const QRegularExpression figure(QStringLiteral("^\\d+(\\.\\d+)?$"));
    int amounts = 0;
    for (const auto &item : sheet.paintedAccessibleItems()) {
        if (!figure.match(item.text).hasMatch()) continue;
        ++amounts;
        QVERIFY2(item.rect.height() < 2 * line, qPrintable(item.text));
    }
    // Makes sure that the loop has really compared figures; without it, a sheet that lists none
    // would pass.
    QVERIFY(amounts > 4);
    if (width == 480) shot(&sheet, QStringLiteral("sheet-480"));
}

void QuoteSheetTest::accessibleSheet() {
    QuoteReportConfig config = sheetFromResult(pricedResult());
    // One price action and the tax action give exactly the two buttons counted below, the price
    // link first because it stands higher on the sheet.
    config.groups[0].lines[0].edit = [] {};
    config.onEditTax = [] {};
    const auto sheet = sheetAt(config);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(sheet.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Document);
    QStringList headers;
    QStringList buttons;
    int titleRole = -1;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        QVERIFY(child && child->isValid());
        // Screen readers walk the tree in both directions, so a child's index and its parent must
        // agree with the list it came from.
        QCOMPARE(iface->indexOfChild(child), i);
        QCOMPARE(child->parent(), iface);
        if (child->role() == QAccessible::ColumnHeader) headers << child->text(QAccessible::Name);
        if (child->role() == QAccessible::Button) buttons << child->text(QAccessible::Name);
        if (child->text(QAccessible::Name) == QStringLiteral("LED显示屏报价表")) titleRole = child->role();
    }
    QCOMPARE(headers, QStringList({"序号", "产品名称", "品牌型号", "规格参数", "数量", "单位", "单价", "金额"}));
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.at(0).startsWith(QStringLiteral("调整单价 ")));
    QCOMPARE(buttons.at(1), QStringLiteral("编辑税率"));
    QCOMPARE(titleRole, int(QAccessible::Heading));

    // A rebuilt sheet lists its new content.
    config.groups = {};
    config.optional = {};
    sheet->applyConfig(config);
    for (int i = 0; i < iface->childCount(); ++i)
        QVERIFY(iface->child(i)->text(QAccessible::Name) != QStringLiteral("屏体部分"));
}

void QuoteSheetTest::shippedFontCoversTexts() {
    // Everything the sheet and the diagram write themselves, with ASCII data.
    QuoteReportConfig config;
    // The data given here is almost all ASCII, so the Chinese characters that turn up come from
    // the texts the sheet writes itself. The actions are set because the links have accessible
    // names that are not painted.
    config.title = QStringLiteral("Q");
    config.details = {{QStringLiteral("x"), QStringLiteral("y")}};
    config.groups = {{QStringLiteral("g"), {line(QStringLiteral("a"), 100)}}};
    config.optional = {line(QStringLiteral("b"), 100)};
    config.optional[0].edit = [] {};
    config.info = {{QStringLiteral("x"), QStringLiteral("y")}};
    config.summary = pricedResult().at("summary");
    config.onEditTax = [] {};
    config.onEditMarkup = [] {};
    const auto sheet = sheetAt(config);
    QStringList texts = sheet->paintedTexts();
    for (auto *button : sheet->findChildren<QAbstractButton *>())
        texts << button->accessibleName();

    // The second port has neither receivers nor pixels, so the legend has to write its dashes and
    // they are checked too.
    ReceiverDiagramConfig plan{Json::parse(R"({"cols": 1, "rows": 1})"),
                               Json::parse(R"([{"col": 0, "row": 0, "cols": 1, "rows": 1}])"),
                               Json::parse(R"([{"port": 1, "receivers": [1], "pixels": 1}, {"port": 2}])")};
    const ReceiverDiagram diagram(plan);
    for (const auto &item : diagram.paintedAccessibleItems())
        texts << item.text;

    // QRawFont looks into this one file. A normal QFont would quietly take a missing character
    // from another installed font and hide the gap.
    const QRawFont font(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets/fonts/NotoSansSC-Subset.ttf"),
                        12);
    QVERIFY(font.isValid());
    QString missing;
    // Control characters such as the line breaks in the signature texts have no glyph and are
    // skipped. Each missing character is collected once, so a failure prints them all together.
    for (const QString &text : std::as_const(texts))
        for (const uint codePoint : text.toUcs4())
            if (codePoint >= 0x20 && !font.supportsCharacter(codePoint) && !missing.contains(QChar(codePoint)))
                missing += QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// ---- The receiver-card diagram --------------------------------------------

void QuoteSheetTest::diagramAspect_data() {
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<qreal>("available");
    QTest::addColumn<QSizeF>("picture");
    // The picture is at most 340 high and no wider than the room. Eight by four is 2:1, so 340
    // gives 680 in width; with just 400 available the width decides and the height becomes 200.
    QTest::newRow("8 × 4 modules, wide") << QByteArray(R"({"cols": 8, "rows": 4})") << 1000.0 << QSizeF(680, 340);
    QTest::newRow("8 × 4 modules, narrow") << QByteArray(R"({"cols": 8, "rows": 4})") << 400.0 << QSizeF(400, 200);
    // The pixel size wins over the grid. 1920 × 1080 is 16:9, so the width is 340 × 16 / 9, about
    // 604; the 3 × 10 modules would have given 102.
    QTest::newRow("pixels decide, not modules")
        << QByteArray(R"({"cols": 3, "rows": 10, "widthPx": 1920, "heightPx": 1080})") << 1000.0
        << QSizeF(340.0 * 16 / 9, 340);
    // 340 × 2 / 8 = 85: a tall screen is limited by its height, however much width is free.
    QTest::newRow("tall screen") << QByteArray(R"({"cols": 2, "rows": 8})") << 680.0 << QSizeF(85, 340);
}

void QuoteSheetTest::diagramAspect() {
    QFETCH(QByteArray, screen);
    QFETCH(qreal, available);
    QFETCH(QSizeF, picture);
    ReceiverDiagramConfig config;
    config.screen = Json::parse(screen.constData());
    const ReceiverDiagramModel model(config);
    QVERIFY(model.hasPicture());
    const QSizeF size = model.pictureSize(available);
    QVERIFY2(qAbs(size.width() - picture.width()) < 1e-6 && qAbs(size.height() - picture.height()) < 1e-6,
             qPrintable(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height())));

    ReceiverDiagram diagram(config);
    // The widget is given its own height for the width, so the picture in it can reach the size
    // that the model has worked out.
    diagram.resize(int(available), diagram.heightForWidth(int(available)));
    const QRectF rect = diagram.pictureRect();
    QCOMPARE(rect.size(), size);
    QCOMPARE(rect.center().x(), available / 2);  // centred
}

void QuoteSheetTest::portPalette() {
    QCOMPARE(receiverPortColor(1), QColor(0x50, 0x63, 0xA4));
    QCOMPARE(receiverPortColor(2), QColor(0x32, 0x7A, 0x70));
    QCOMPARE(receiverPortColor(6), QColor(0x4A, 0x77, 0x8F));
    // The palette has six colours and starts again after them, so port 7 looks like port 1.
    QCOMPARE(receiverPortColor(7), receiverPortColor(1));
    QCOMPARE(receiverPortColor(0), QColor(0x4A, 0x77, 0x8F));  // the sixth colour
    // The wrap also holds below zero, where a plain remainder would be negative. Counting back
    // from port 1, port 0 is the sixth colour and -5 is the first again.
    QCOMPARE(receiverPortColor(-5), receiverPortColor(1));
    // Subtracting 1 from the smallest 64-bit value would overflow, so the index must be found
    // without that step. Its distance from -2 is a multiple of six, which makes both the same
    // colour.
    QCOMPARE(receiverPortColor(std::numeric_limits<std::int64_t>::min()), receiverPortColor(-2));
}

void QuoteSheetTest::portMapAndLegend() {
    ReceiverDiagramConfig config;
    config.screen = Json::parse(R"({"cols": 4, "rows": 2})");
    // Receivers are numbered from 1 in the order of this list, so card 2 is the upper right one
    // and card 3 the lower right one.
    config.partitions = Json::parse(R"([
        {"col": 0, "row": 0, "cols": 2, "rows": 2},
        {"col": 2, "row": 0, "cols": 2, "rows": 1},
        {"col": 2, "row": 1, "cols": 2, "rows": 1}])");
    // The list is uneven on purpose: receiver 2 appears twice, one entry is not a number, receiver
    // 3 is missing and the last port has no data.
    config.ports = Json::parse(R"([
        {"port": 1, "receivers": [1, 2], "pixels": 100},
        {"port": 2, "receivers": [2, "x"], "pixels": 50},
        {"port": 3}])");
    const ReceiverDiagramModel model(config);
    QCOMPARE(model.caption(), QStringLiteral("4 列 × 2 行 · 3 张接收卡 · 3 个网口"));
    const auto cells = model.cells(QSizeF(400, 200));
    QCOMPARE(cells.size(), size_t(3));
    QCOMPARE(cells[0].color, receiverPortColor(1));
    QCOMPARE(cells[1].port, std::int64_t(2));  // listed under 1 and 2: the later wins
    QCOMPARE(cells[1].color, receiverPortColor(2));
    // A card without a port is drawn as port 1, so it has a colour and is not left blank.
    QCOMPARE(cells[2].port, std::int64_t(1));  // listed under no port
    QCOMPARE(cells[2].color, receiverPortColor(1));
    // 400 / 4 columns and 200 / 2 rows make 100 pixels per module. The first card covers 2 × 2
    // modules, hence 200 × 200; the third starts at column 2, row 1, hence at (200, 100).
    QCOMPARE(cells[0].rect, QRectF(0, 0, 200, 200));
    QCOMPARE(cells[2].rect, QRectF(200, 100, 200, 100));

    QCOMPARE(model.legend().size(), size_t(3));
    QCOMPARE(model.legend()[0].text, QStringLiteral("网口 1 · 2 张 · 100 px"));
    // The count is the length of the port's list, so the entry "x" counts as well, although no
    // card carries that number.
    QCOMPARE(model.legend()[1].text, QStringLiteral("网口 2 · 2 张 · 50 px"));  // counts receiver 2 too
    QCOMPARE(model.legend()[2].text, QStringLiteral("网口 3 · — 张 · — px"));
    QCOMPARE(model.legend()[1].color, receiverPortColor(2));
}

void QuoteSheetTest::numbersOnlyInLargeCells_data() {
    QTest::addColumn<QSizeF>("picture");  // ten columns, one row
    QTest::addColumn<bool>("number");
    // Ten columns share the width: 249 / 10 = 24.9 is just too narrow, 250 / 10 = 25 is enough. A
    // number needs at least 25 in width and 16 in height, and both limits are inclusive.
    QTest::newRow("24.9 wide") << QSizeF(249, 40) << false;
    QTest::newRow("25 × 16") << QSizeF(250, 16) << true;
    QTest::newRow("25 × 15.9") << QSizeF(250, 15.9) << false;
    QTest::newRow("large") << QSizeF(680, 68) << true;
}

void QuoteSheetTest::numbersOnlyInLargeCells() {
    QFETCH(QSizeF, picture);
    QFETCH(bool, number);
    ReceiverDiagramConfig config;
    config.screen = Json::parse(R"({"cols": 10, "rows": 1})");
    config.partitions = Json::array();
    // One card per module, so a cell is a tenth of the picture wide and as high as the whole
    // picture.
    for (int i = 0; i < 10; ++i)
        config.partitions.push_back({{"col", i}, {"row", 0}, {"cols", 1}, {"rows", 1}});
    const auto cells = ReceiverDiagramModel(config).cells(picture);
    QCOMPARE(cells.size(), size_t(10));
    for (const auto &cell : cells)
        QCOMPARE(cell.showsNumber, number);
}

void QuoteSheetTest::degenerateGridHasNoPicture_data() {
    QTest::addColumn<QByteArray>("screen");
    QTest::newRow("no columns") << QByteArray(R"({"cols": 0, "rows": 4})");
    QTest::newRow("no rows") << QByteArray(R"({"cols": 4, "rows": 0})");
    // The grid is valid here, but a pixel size that is given takes precedence, and with a zero in
    // it there is no ratio to draw.
    QTest::newRow("no pixel height") << QByteArray(R"({"cols": 4, "rows": 4, "widthPx": 512, "heightPx": 0})");
    QTest::newRow("no pixel width") << QByteArray(R"({"cols": 4, "rows": 4, "widthPx": 0, "heightPx": 512})");
    QTest::newRow("negative rows") << QByteArray(R"({"cols": 4, "rows": -2})");
    // The reverse case: a pixel size alone does not help, because without columns and rows the
    // cards cannot be placed.
    QTest::newRow("grid missing") << QByteArray(R"({"widthPx": 512, "heightPx": 512})");
    // An array where an object is expected has to be read as a screen without data, not end in an
    // exception.
    QTest::newRow("not a map") << QByteArray(R"([4, 4])");
}

void QuoteSheetTest::degenerateGridHasNoPicture() {
    QFETCH(QByteArray, screen);
    ReceiverDiagramConfig config;
    config.screen = Json::parse(screen.constData());
    // Cards and ports are valid in every row, so the missing picture can only be due to the
    // screen.
    config.partitions = Json::parse(R"([{"col": 0, "row": 0, "cols": 1, "rows": 1}])");
    config.ports = Json::parse(R"([{"port": 1, "receivers": [1], "pixels": 4096}])");
    ReceiverDiagram diagram(config);
    QVERIFY(!diagram.model().hasPicture());
    QVERIFY(diagram.model().pictureSize(680).isEmpty());
    // The size handed in is a good one, so the model itself has to refuse the cells and may not
    // rely on an empty picture to prevent them.
    QVERIFY(diagram.model().cells(QSizeF(680, 340)).empty());
    const int height = diagram.heightForWidth(680);
    // Below 200 there is no room reserved for a picture, which could be up to 340 high; what is
    // left is the caption and the legend.
    QVERIFY(height > 0 && height < 200);
    diagram.resize(680, height);
    QVERIFY(diagram.pictureRect().isEmpty());
    diagram.grab();  // paints without dividing by zero

    // Caption and legend stay; no picture is announced.
    QStringList names;
    for (const auto &item : diagram.paintedAccessibleItems()) {
        QVERIFY(item.role != QAccessible::Graphic);
        names << item.text;
    }
    QCOMPARE(names.size(), 2);
    // The start of the caption depends on the row's grid values, so only the common ending is
    // compared.
    QVERIFY(names.at(0).endsWith(QStringLiteral(" 行 · 1 张接收卡 · 1 个网口")));
    QCOMPARE(names.at(1), QStringLiteral("网口 1 · 1 张 · 4096 px"));
}

void QuoteSheetTest::diagramFromResult() {
    const Json result = spreadResult();
    const Json &control = result.at("equipment").at("control");
    ReceiverDiagramConfig config{result.at("screen"), control.at("partitions"), control.at("ports")};
    ReceiverDiagram diagram(config);
    diagram.resize(680, diagram.heightForWidth(680));
    QCOMPARE(diagram.model().caption(), QStringLiteral("3 列 × 10 行 · 9 张接收卡 · 4 个网口"));
    QCOMPARE(diagram.model().legend().size(), size_t(4));
    // The last of the four ports: three cards with 49152 pixels together.
    QCOMPARE(diagram.model().legend()[3].text, QStringLiteral("网口 4 · 3 张 · 49152 px"));

    // Each card in its port's colour; the cards tile the picture.
    const QRectF picture = diagram.pictureRect();
    QVERIFY(!picture.isEmpty());
    qreal area = 0;
    // Each card must belong to a port, since the result of portOf is read without a check. The
    // areas are added up because a gap would make the sum too small and an overlap would make it
    // too large.
    for (const auto &cell : diagram.model().cells(picture.size())) {
        QCOMPARE(cell.color, receiverPortColor(*diagram.model().portOf(cell.receiver)));
        area += cell.rect.width() * cell.rect.height();
    }
    QVERIFY(qAbs(area - picture.width() * picture.height()) < 1e-6);

    const QImage image = shot(&diagram, QStringLiteral("receiver-diagram"));
    const auto first = diagram.model().cells(picture.size()).front();
    // Cell rectangles start at the picture's corner, not at the widget's, so both offsets are
    // added. Four pixels further in, the point is clear of the cell's edge and away from the
    // number.
    const QPointF inside = picture.topLeft() + first.rect.topLeft() + QPointF(4, 4);
    QCOMPARE(image.pixelColor(inside.toPoint()), first.color);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&diagram);
    // The caption, the picture and four legend entries, in that order; child 1 is therefore the
    // picture and child 2 the first port.
    QCOMPARE(iface->childCount(), 1 + 1 + 4);
    QCOMPARE(iface->child(1)->role(), QAccessible::Graphic);
    QCOMPARE(iface->child(1)->text(QAccessible::Name), QStringLiteral("接收卡分区图。每个区域中的数字为接收卡编号。"));
    QCOMPARE(iface->child(2)->text(QAccessible::Name), diagram.model().legend()[0].text);

    // Narrow: the legend wraps onto more lines, the picture shrinks.
    const int wide = diagram.heightForWidth(680);
    ReceiverDiagram narrow(config);
    narrow.resize(200, narrow.heightForWidth(200));
    QVERIFY(narrow.pictureRect().width() <= 200);
    shot(&narrow, QStringLiteral("receiver-diagram-narrow"));
    // Two effects work against each other, a lower picture and a higher legend, so the test only
    // asks for a different height and not for a smaller or larger one.
    QVERIFY(narrow.height() != wide);
}

// The tests create widgets and set the application style, so the main function below is built on
// QApplication, not on a plain core or GUI application.
REGISTER_TEST(QuoteSheetTest)
TEST_MAIN(QApplication)
#include "test_quote_sheet.moc"
