// The quotation paper's values: rows from the result (or the draft before
// generation), their names and spec lines from the catalog, the optional
// section, the screen and customer facts, the tax and the date.
#include "app/quote/screen/quote_screen_state.h"

#include "app/services/json_fields.h"

#include <QRegularExpression>

#include <cmath>

using quote::member;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

const QString kBreak = QStringLiteral("\n");

// Both pointers are borrowed from the index's document, and both are null for a sku that isn't
// found.
struct Indexed {
    const Json *item = nullptr;
    const Json *variant = nullptr;
};

// The variants of the catalog by sku, with their rows; brand and type names by id.
struct CatalogIndex {
    // Indexes its own copy, not the argument, because the maps keep pointers into it. Don't copy
    // or move an index or change its document: the pointers would still refer to the old rows. A
    // sku that occurs twice keeps the later row, so options win over models.
    explicit CatalogIndex(const Json &catalog) : document(catalog) {
        for (const char *list : {"models", "options"})
            for (const Json *row : quote::rowsAt(document, list))
                for (const Json *variant : quote::rowsAt(*row, "variants"))
                    if (const auto sku = textAt(*variant, "sku")) bySku[*sku] = {row, variant};
        for (const char *list : {"brands", "types"})
            for (const Json *row : quote::rowsAt(document, list))
                if (const auto id = textAt(*row, "id"))
                    (list[0] == 'b' ? brands : types)[*id] = textAt(*row, "name").value_or(QString());
    }
    Json document;
    QMap<QString, Indexed> bySku;
    QMap<QString, QString> brands;
    QMap<QString, QString> types;
};

// The text form of a scalar: texts as they are, integers in decimal.
std::optional<QString> plain(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    if (const auto integer = jsonfields::int64Of(*value)) return QString::number(*integer);
    if (value->is_number_float()) return QuoteScreenState::decimalText(value->get<double>(), 6);
    return std::nullopt;
}

// Accepts numbers written as text too, since sizes can come either way. Text that isn't a whole
// number literal, such as "12 mm", gives nothing instead of 12.
std::optional<double> number(const Json *value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(value->get<std::string>()).toDouble(&ok);
        if (ok) return v;
    }
    return std::nullopt;
}

// An unset or unknown mode gives an empty label, which later leaves out the control line of the
// processor.
QString controlModeLabel(const std::optional<QString> &mode) {
    for (const quote::Choice &choice : quote::controlModes())
        if (mode == choice.value) return choice.label;
    return QString();
}

// The fixed names win over the line's own name, so these rows read the same in each quote. For
// structure, cabinet and distribution the order is reversed: the name here is used only if the
// line has none. An unknown line without a name shows its key.
QString productName(const QString &key, const Json &line, const QString &modeLabel) {
    static const QMap<QString, QString> names = {
        {QStringLiteral("module"), QStringLiteral("LED模组")},
        {QStringLiteral("spares"), QStringLiteral("备品备件")},
        {QStringLiteral("power"), QStringLiteral("开关电源")},
        {QStringLiteral("processor"), QStringLiteral("视频处理器")},
        {QStringLiteral("accessory:magnet"), QStringLiteral("专用磁铁")},
        {QStringLiteral("accessory:ribbon"), QStringLiteral("成品排线")},
        {QStringLiteral("accessory:network"), QStringLiteral("成品网线")},
        {QStringLiteral("accessory:power5v"), QStringLiteral("5V电源线")},
        {QStringLiteral("accessory:power220v"), QStringLiteral("220V三芯线")},
    };
    if (key == QStringLiteral("receiver"))
        return modeLabel == QStringLiteral("同步") ? QStringLiteral("同步接收卡") : QStringLiteral("接收卡");
    if (names.contains(key)) return names.value(key);
    if (const auto name = textAt(line, "name")) return *name;
    if (key == QStringLiteral("structure")) return QStringLiteral("屏体结构");
    if (key == QStringLiteral("cabinet")) return QStringLiteral("屏体箱体");
    if (key == QStringLiteral("distribution")) return QStringLiteral("配电柜");
    return key;
}

QString accessoryNote(const QString &key) {
    static const QMap<QString, QString> notes = {
        {QStringLiteral("accessory:magnet"), QStringLiteral("模组磁吸安装")},
        {QStringLiteral("accessory:ribbon"), QStringLiteral("连接模组与接收卡")},
        {QStringLiteral("accessory:network"), QStringLiteral("接收卡之间串连")},
        {QStringLiteral("accessory:power5v"), QStringLiteral("接收卡供电线")},
        {QStringLiteral("accessory:power220v"), QStringLiteral("电源连接线")},
    };
    return notes.value(key);
}

// Holds the index by reference, so it must not outlive the index it was made with.
struct RowContext {
    const CatalogIndex &index;
    std::optional<QString> moduleSku;
    QString modeLabel;
    Json power;  // the result's "equipment" → "power"
};

// Writes the text lines of the specification column, choosing the facts by line key. A fact the
// catalog doesn't give is left out, not shown as a blank or zero.
QStringList specLines(const QString &key, const Json &line, const Json &spec, const Json *item, const RowContext &ctx) {
    QStringList lines;
    const auto add = [&lines](const QString &prefix, const std::optional<QString> &value, const QString &suffix = {}) {
        if (value) lines << prefix + *value + suffix;
    };
    const auto field = [&spec](const char *name) { return plain(member(spec, name)); };
    if (key == QStringLiteral("module")) {
        const std::optional<double> width = number(member(spec, "widthMm"));
        const std::optional<qint64> widthPx = jsonfields::int64At(spec, "widthPx");
        std::optional<QString> pitch;
        // The pitch is the width divided by the pixels across: 160 mm with 64 pixels gives 2.5 mm.
        // The test for at least 1 pixel keeps zero out of the division.
        if (width && widthPx && *widthPx >= 1) pitch = QuoteScreenState::decimalText(*width / double(*widthPx), 2);
        add(QStringLiteral("点间距 "), pitch, QStringLiteral(" mm"));
        if (field("widthPx") && field("heightPx"))
            lines << QStringLiteral("分辨率 ") + *field("widthPx") + QStringLiteral(" × ") + *field("heightPx");
        if (pitch && width && *width > 0) {
            // Pixels per square metre, worked out from the width alone and so taking pixels as
            // square. With 64 pixels on 160 mm that is 64 × 64 × 1000000 / 25600 = 160000.
            // Starting with a double keeps the product out of integer overflow.
            const double density = double(*widthPx) * 1e6 * double(*widthPx) / (*width * *width);
            lines << QStringLiteral("像素密度 ") + QString::number(qint64(std::llround(density))) +
                         QStringLiteral(" 点/㎡");
        }
        if (field("widthMm") && field("heightMm"))
            lines << QStringLiteral("尺寸 ") + *field("widthMm") + QStringLiteral(" × ") + *field("heightMm") +
                         QStringLiteral(" mm");
        if (item)
            if (const auto type = textAt(*item, "typeId"); type && ctx.index.types.contains(*type))
                lines << QStringLiteral("使用环境 ") + ctx.index.types.value(*type);
        add(QStringLiteral("接口类型 "), field("connector"));
    } else if (key == QStringLiteral("spares")) {
        lines << QStringLiteral("同批次模组");
    } else if (key == QStringLiteral("power")) {
        // The total rating comes from the result's equipment, the other two facts from the
        // catalog's spec. A draft has no equipment yet, so this line is missing until a quote is
        // generated.
        add(QStringLiteral("电源总额定功率 "), plain(member(ctx.power, "ratedWatts")), QStringLiteral(" W"));
        add(QStringLiteral("单台功率 "), field("watts"), QStringLiteral(" W"));
        add(QStringLiteral("输出电压 "), field("voltage"), QStringLiteral(" V"));
    } else if (key == QStringLiteral("receiver")) {
        add(QStringLiteral("接口类型 "), field("connector"));
        add(QStringLiteral("最大带载 "), field("maxPixels"), QStringLiteral(" 像素"));
    } else if (key == QStringLiteral("processor")) {
        // Without a sku there is no catalog row to describe the processor, so the line's own
        // specification stands in for it.
        if (!member(line, "sku")) add(QString(), textAt(line, "specification"));
        add(QStringLiteral("最大带载 "), field("maxPixels"), QStringLiteral(" 像素"));
        add(QStringLiteral("网口数量 "), field("ports"));
        if (!ctx.modeLabel.isEmpty()) lines << QStringLiteral("控制方式 ") + ctx.modeLabel;
    } else {
        // Accessories and the remaining lines, custom ones included, end up here: a fixed note if
        // the key has one, then the line's own specification.
        const QString note = accessoryNote(key);
        if (!note.isEmpty()) lines << note;
        if (const auto text = textAt(line, "specification"); text && !text->isEmpty()) lines << *text;
    }
    return lines;
}

// Joins a quote line with its catalog row. With no sku, or one the catalog doesn't hold, the row
// still comes out, just without brand and model.
QuoteSheetLine sheetRow(const Json &line, bool included, const RowContext &ctx) {
    const QString key = textAt(line, "lineKey").value_or(QString());
    std::optional<QString> sku = textAt(line, "sku");
    // Only the module line falls back on the chosen module's sku; another line without a sku isn't
    // matched to the catalog.
    if (!sku && key == QStringLiteral("module")) sku = ctx.moduleSku;
    const Indexed found = sku ? ctx.index.bySku.value(*sku) : Indexed{};
    // A named object, because the reference below may bind to it and has to stay valid until the
    // end of the function.
    const Json empty = Json::object();
    const Json *specPtr = found.variant ? member(*found.variant, "spec") : nullptr;
    const Json &spec = specPtr && specPtr->is_object() ? *specPtr : empty;
    QString brand;
    QString model;
    if (found.item) {
        if (const auto id = textAt(*found.item, "brandId")) brand = ctx.index.brands.value(*id);
        model = textAt(*found.item, "model").value_or(textAt(*found.item, "name").value_or(QString()));
    }
    QStringList lines = specLines(key, line, spec, found.item, ctx);
    static const QStringList ownLines = {QStringLiteral("module"), QStringLiteral("spares"), QStringLiteral("power"),
                                         QStringLiteral("receiver"), QStringLiteral("processor")};
    // specLines() already describes the five keys above in full. Other lines get the variant's
    // name added, unless it would repeat the model or a line already there.
    if (!ownLines.contains(key) && found.variant)
        if (const auto name = textAt(*found.variant, "name");
            name && !name->isEmpty() && *name != model && !lines.contains(*name))
            lines << *name;
    QuoteSheetLine row;
    row.name = productName(key, line, ctx.modeLabel);
    // Spare parts are more of the same module, so their product column stays blank instead of
    // naming it twice.
    if (key != QStringLiteral("spares")) {
        QStringList parts;
        if (!brand.isEmpty()) parts << brand;
        if (!model.isEmpty()) parts << model;
        row.product = parts.join(kBreak);
    }
    row.spec = lines.isEmpty() ? textAt(line, "specification").value_or(QString()) : lines.join(kBreak);
    row.quantity = plain(member(line, "quantity")).value_or(QString());
    row.unit =
        textAt(line, "unit").value_or(found.variant ? textAt(*found.variant, "unit").value_or(QString()) : QString());
    row.price = quote::valueAt(line, "unitPriceFen");
    row.amount = quote::valueAt(line, "amountFen");
    row.included = included;
    return row;
}

// For a chosen service or item that the result has no line for. Price and amount are null, not
// zero, so the row doesn't claim to be free.
QuoteSheetLine unpricedRow(const QString &name, const QString &unit, const QString &spec, const QString &quantity) {
    QuoteSheetLine row;
    row.name = name;
    row.unit = unit;
    row.spec = spec;
    row.quantity = quantity;
    row.price = nullptr;
    row.amount = nullptr;
    return row;
}

QString dateText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

// Trailing zeros go only if there is a decimal point: "3.840000" becomes "3.84" and "100.00"
// becomes "100", while "100" written with no decimals keeps its zeros.
QString QuoteScreenState::decimalText(double number, int digits) {
    QString text = QString::number(number, 'f', digits);
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    if (text.contains(QLatin1Char('.'))) text.remove(trailing);
    return text;
}

// Prefers the written quote date and falls back on the creation time in milliseconds, turned into
// a local date. A date text that can't be read counts as missing.
std::optional<QDate> QuoteScreenState::snapshotDate(const Json &record) {
    if (const auto text = textAt(record, "quoteDate")) {
        const QDate date = QDate::fromString(*text, Qt::ISODate);
        if (date.isValid()) return date;
    }
    if (const auto created = jsonfields::int64At(record, "createdAt"))
        return QDateTime::fromMSecsSinceEpoch(*created).date();
    return std::nullopt;
}

// With a snapshot the paper shows that stored quote; without one it shows the screen's current
// state, as a draft until there is a result. The two paths differ in where each value is looked up
// and share the layout.
QuoteReportConfig QuoteScreenState::paper(const std::optional<Json> &snapshot) {
    const bool live = !snapshot;
    const Json none;
    const Json record = snapshot ? *snapshot : (savedQuote ? *savedQuote : Json::object());
    const Json input = snapshot ? quote::valueAt(*snapshot, "input") : (resultInput ? *resultInput : Json::object());
    const Json res = snapshot ? quote::valueAt(*snapshot, "result") : (result ? *result : Json());
    const bool hasResult = res.is_object();
    Json catalogDocument;
    if (live) {
        catalogDocument = catalog().value_or(Json::object());
    } else {
        // The custom catalog stored with the quote is merged with today's public one, so products
        // the user had added can still be named when the current form no longer has them.
        const CustomQuoteCatalog carried(quote::valueAt(input, "customCatalog"));
        catalogDocument = carried.merge(publicCatalog ? *publicCatalog : Json::object());
    }
    const CatalogIndex index(catalogDocument);
    const std::optional<QString> sku = live ? moduleSku : textAt(input, "moduleSku");
    std::optional<QString> mode = textAt(input, "controlMode");
    // A draft has no result input yet, so the mode comes from the form. A generated quote keeps
    // the mode it was calculated with.
    if (live && !mode) mode = controlMode;
    const Json *equipment = hasResult ? member(res, "equipment") : nullptr;
    const Json *power = equipment ? member(*equipment, "power") : nullptr;
    const RowContext ctx{index, sku, controlModeLabel(mode), power ? *power : Json::object()};
    // The member is tested before it is read, because operator[] on a const object must not be
    // given a missing key. A snapshot without a result gets an empty screen, never the current
    // draft's.
    const Json screen = hasResult && member(res, "screen") ? res["screen"] : (live ? draftScreen() : Json::object());

    // Rows by group, the custom ones held back for the optional section.
    const Json lines = hasResult ? quote::valueAt(res, "items") : draftMaterials(screen);
    // The code below fills these by position: 0 for the screen, 1 for control, 2 for accessories.
    // Their order here is fixed by that.
    std::vector<QuoteSheetGroup> groups = {{QStringLiteral("屏体部分"), {}},
                                           {QStringLiteral("控制部分"), {}},
                                           {QStringLiteral("辅材部分"), {}}};
    // Each row is stored with its line key, so it can be fetched in the order of the optional
    // section and not in the order of the result.
    std::vector<std::pair<QString, QuoteSheetLine>> heldBack;
    // Prices become links only on the current, generated quote, and only if editing is allowed, a
    // dialog is there and the prices are visible.
    const bool priceLinks = live && hasResult && priceEditingAllowed() && m_askAmount &&
                            textAt(res, "priceVisibility") == QStringLiteral("visible");
    if (lines.is_array()) {
        for (const Json &line : lines) {
            if (!line.is_object()) continue;
            QuoteSheetLine row = sheetRow(line, hasResult, ctx);
            if (priceLinks) {
                // The dialog names the line as the sheet does.
                Json named = line;
                named["name"] = row.name.toStdString();
                // The callback keeps its own copy of the line but only a pointer to this object,
                // so the returned paper must not be used after the screen state is gone.
                row.edit = [this, named] { startOverride(named); };
            }
            const QString key = textAt(line, "lineKey").value_or(QString());
            if (key.startsWith(QStringLiteral("custom:")))
                heldBack.emplace_back(key, std::move(row));
            else if (key.startsWith(QStringLiteral("accessory:")))
                groups[2].lines.push_back(std::move(row));
            else if (key == QStringLiteral("receiver") || key == QStringLiteral("processor"))
                groups[1].lines.push_back(std::move(row));
            else
                groups[0].lines.push_back(std::move(row));
        }
    }
    const Json *areaValue = member(screen, "areaM2");
    // A number is trimmed to at most eight decimals, a text is shown as it is. If neither is there
    // the area stays unset, and the rows charged by area have a blank quantity.
    std::optional<QString> area;
    if (areaValue && areaValue->is_number())
        area = decimalText(areaValue->get<double>(), 8);
    else if (areaValue && areaValue->is_string())
        area = quote::textOf(*areaValue);

    // Fetching a row also removes it, so the sweep at the end can't show it a second time. The row
    // is moved out first because erase() ends the iterator's validity.
    const auto takeHeld = [&heldBack](const QString &key) -> std::optional<QuoteSheetLine> {
        for (auto it = heldBack.begin(); it != heldBack.end(); ++it) {
            if (it->first != key) continue;
            QuoteSheetLine row = std::move(it->second);
            heldBack.erase(it);
            return row;
        }
        return std::nullopt;
    };
    std::vector<QuoteSheetLine> optional;
    // A snapshot always shows its section. The current quote shows it only while the switch is on,
    // and rows held back are otherwise left off the paper.
    if (!live || optionalServicesEnabled) {
        QStringList chosenServices;
        for (const Json &id : quote::valueAt(input, "optionalServiceIds"))
            if (id.is_string()) chosenServices << QString::fromStdString(id.get<std::string>());
        for (const quote::FixedService &service : quote::fixedServices()) {
            std::optional<QuoteSheetLine> held = takeHeld(QStringLiteral("custom:fixed-") + service.id);
            // The form keeps ids with the "fixed-" prefix, while a stored input lists them without
            // it, so the two are compared differently.
            const bool chosen = live ? selectedOptionalIds.contains(QStringLiteral("fixed-") + service.id)
                                     : chosenServices.contains(service.id);
            if (held) {
                optional.push_back(std::move(*held));
            } else if (chosen) {
                const ServiceFields fields = live ? serviceFields.value(service.id) : ServiceFields{};
                const QString notes = fields.notes.trimmed();
                QString quantity = fields.quantity.trimmed();
                // Follows the rule of serviceInput(): a "service" row with no quantity is counted
                // by the screen's area, and the draft shows it that way too.
                if (quantity.isEmpty() && service.id == QStringLiteral("service")) quantity = area.value_or(QString());
                optional.push_back(
                    unpricedRow(service.name, service.unit, notes.isEmpty() ? service.defaultNote : notes, quantity));
            }
        }
        if (live) {
            for (const Json &item : customItems) {
                const std::optional<QString> id = textAt(item, "id");
                if (!id || !selectedOptionalIds.contains(*id)) continue;
                // The calculated row is preferred. An item selected but not yet in a result is
                // shown from its own fields, without a price.
                if (std::optional<QuoteSheetLine> held = takeHeld(QStringLiteral("custom:") + *id)) {
                    optional.push_back(std::move(*held));
                    continue;
                }
                const QString quantity = textAt(item, "quantityMode") == QStringLiteral("screen_area")
                                             ? area.value_or(QString())
                                             : plain(member(item, "quantity")).value_or(QString());
                optional.push_back(unpricedRow(textAt(item, "name").value_or(QString()),
                                               textAt(item, "unit").value_or(QString()),
                                               textAt(item, "notes").value_or(QString()), quantity));
            }
        }
        // Whatever nobody claimed goes last, in the result's order. For a snapshot that is where
        // the user's own items come from, since the loop over the form's items runs only for the
        // current quote.
        for (auto &held : heldBack)
            optional.push_back(std::move(held.second));
    }

    // Validity, date, tax and markup.
    std::optional<qint64> validity = jsonfields::int64At(res, "validityDays");
    if (!validity && !live) validity = jsonfields::int64At(input, "validityDays");
    if (!validity && live) {
        bool ok = false;
        const int days = validityText.trimmed().toInt(&ok);
        if (ok) validity = days;
    }
    if (!validity) validity = jsonfields::int64At(defaults(), "validityDays");
    // A saved quote keeps its date when it is shown again. Otherwise the day of the calculation
    // counts, and today only for a draft that has no result.
    std::optional<QDate> date;
    if (snapshot) {
        date = snapshotDate(*snapshot);
    } else {
        if (savedQuoteDate) date = savedQuoteDate->date();
        if (!date && savedQuote) date = snapshotDate(*savedQuote);
        if (!date && resultTime) date = resultTime->date();
        if (!date) date = QDate::currentDate();
    }
    const Json *summary = hasResult ? member(res, "summary") : nullptr;
    // The rate used in the calculation comes first, then the one in the input. Only a draft
    // without either shows the form's text as typed.
    std::optional<qint64> tax = summary ? jsonfields::int64At(*summary, "taxBps") : std::nullopt;
    if (!tax) tax = jsonfields::int64At(input, "taxBps");
    const QString taxRate = tax ? quote::percentText(*tax) : (live ? taxText : QStringLiteral("0"));

    // The facts.
    QString product;
    // The current quote asks the selected model first. If that gives no name, the catalog is
    // searched by sku, and the bare sku is the last resort before the dash.
    if (live)
        if (const std::optional<Json> model = selectedModel())
            product = textAt(*model, "model").value_or(textAt(*model, "name").value_or(QString()));
    if (product.isEmpty() && sku) {
        const Indexed found = index.bySku.value(*sku);
        if (found.item) product = textAt(*found.item, "model").value_or(QString());
        if (product.isEmpty()) product = *sku;
    }
    const QString dash = QStringLiteral("—");
    const auto count = [&screen](const char *key) { return plain(member(screen, key)); };
    QString modules = dash;
    // Shown only if all three counts are known: 4 columns and 3 rows with 12 modules give "4 × 3 =
    // 12 张". The total is taken from the screen, not multiplied here.
    if (count("modules") && count("cols") && count("rows"))
        modules = *count("cols") + QStringLiteral(" × ") + *count("rows") + QStringLiteral(" = ") + *count("modules") +
                  QStringLiteral(" 张");
    QString size = dash;
    const std::optional<double> width = number(member(screen, "widthMm"));
    const std::optional<double> height = number(member(screen, "heightMm"));
    if (width && height)
        size = decimalText(*width / 1000, 9) + QStringLiteral(" m × ") + decimalText(*height / 1000, 9) +
               QStringLiteral(" m");
    QString pixels = dash;
    if (count("widthPx") && count("heightPx")) pixels = *count("widthPx") + QStringLiteral(" × ") + *count("heightPx");

    QuoteReportConfig config;
    const QString title = live ? titleText.trimmed() : textAt(record, "name").value_or(QString()).trimmed();
    config.title = title.isEmpty() ? QStringLiteral("LED显示屏报价表") : title;
    // The number comes from the stored or saved record, so a quote that hasn't been saved shows a
    // dash.
    config.number = plain(member(record, "number")).value_or(dash);
    config.details = {{QStringLiteral("产品型号"), product.isEmpty() ? dash : product},
                      {QStringLiteral("模组数量"), modules},
                      {QStringLiteral("显示尺寸"), size},
                      {QStringLiteral("显示面积"), area ? *area + QStringLiteral(" ㎡") : dash},
                      {QStringLiteral("总分辨率"), pixels}};
    config.groups = std::move(groups);
    config.optional = std::move(optional);
    config.taxRate = taxRate;
    // Null without a result, so a draft's paper has no totals to show.
    config.summary = summary ? *summary : Json(nullptr);
    const QString contact = live ? contactText.trimmed() : textAt(record, "contact").value_or(QString());
    const QString phone = live ? phoneText.trimmed() : textAt(record, "phone").value_or(QString());
    config.info = {{QStringLiteral("联系人"), contact.isEmpty() ? dash : contact},
                   {QStringLiteral("联系电话"), phone.isEmpty() ? dash : phone},
                   {QStringLiteral("报价日期"), date ? dateText(*date) : dash},
                   {QStringLiteral("有效期限"), QString::number(validity.value_or(3)) + QStringLiteral(" 天")}};
    config.markupRate = markupText.isEmpty() ? QStringLiteral("0") : markupText;
    // A snapshot gets no edit callbacks, so the current form can't be changed from a stored
    // quote's paper. Like the price links, these callbacks hold a pointer to this object.
    if (live && priceEditingAllowed() && m_askField) {
        config.onEditTax = [this] { startEditReportField(SheetField::Tax); };
        config.onEditMarkup = [this] { startEditReportField(SheetField::Markup); };
    }
    return config;
}
