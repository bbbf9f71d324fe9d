// The form as the engine's input, and the preview that runs the engine in
// its worker and keeps what it returns.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/quote_engine.h"
#include "app/quote/quote_money.h"
#include "app/quote/quote_preview.h"
#include "app/quote/screen/quote_input_text.h"
#include "app/services/json_fields.h"

using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

// QMap iterates in key order and ordered_json keeps insertion order, so equal maps give the same
// JSON whatever order the user made the choices in. An empty map gives an empty object, not null.
Json textMap(const QMap<QString, QString> &map) {
    Json out = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out[utf8(it.key())] = utf8(it.value());
    return out;
}

}  // namespace

// Reads only the form and throws QuoteFormatError at the first row that can't be sent, so a failed
// call leaves the screen's state as it was. Services that aren't switched on are passed over
// before their texts are looked at, so bad text in them can't stop a quote.
Json QuoteScreenState::serviceInput() const {
    Json lines = Json::array();
    for (const quote::FixedService &service : quote::fixedServices()) {
        if (!selectedOptionalIds.contains(QStringLiteral("fixed-") + service.id)) continue;
        const ServiceFields fields = serviceFields.value(service.id);
        const QString quantity = fields.quantity.trimmed();
        const QString price = fields.unitPrice.trimmed();
        const QString notes = fields.notes.trimmed();
        // A row without a price is skipped only when its quantity and notes are blank too. A
        // quantity of 2 with no price throws instead, so a half-filled row can't silently drop out
        // of the total.
        if (price.isEmpty()) {
            if (!quantity.isEmpty() || !notes.isEmpty())
                throw QuoteFormatError(QStringLiteral("请填写") + service.name + QStringLiteral("单价，或清空该行。"));
            continue;
        }
        // Only the "service" row may leave its quantity blank: it is then charged by the screen's
        // area and no quantity is sent. For the other rows a blank quantity goes on to the number
        // check.
        const bool byArea = service.id == QStringLiteral("service") && quantity.isEmpty();
        // The quantity is counted in hundredths, so the limit of 1 means that 0.01 is the smallest
        // quantity accepted.
        if (!byArea && quote::fixedHundredths(quantity, service.name + QStringLiteral("数量")) < 1)
            throw QuoteFormatError(service.name + QStringLiteral("数量须大于零。"));
        const qint64 unitPrice = quote::priceFen(price, service.name + QStringLiteral("单价"));
        Json line = Json::object();
        line["id"] = utf8(QStringLiteral("fixed-") + service.id);
        line["name"] = utf8(service.name);
        line["unit"] = utf8(service.unit);
        line["quantityMode"] = byArea ? "screen_area" : "fixed";
        if (!byArea) line["quantity"] = utf8(quantity);
        line["unitPriceFen"] = unitPrice;
        line["notes"] = utf8(notes.isEmpty() ? service.defaultNote : notes);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Throws QuoteFormatError when no module is chosen or a text can't be read. Optional settings such
// as loadTier or controlMode are left out when unset, not sent as null; catalogVersion is always
// present and is null without a public catalog.
Json QuoteScreenState::input() const {
    if (!moduleSku) throw QuoteFormatError(QStringLiteral("请选择模组规格。"));
    Json services = optionalServicesEnabled ? serviceInput() : Json::array();

    Json in = Json::object();
    const Json subset = effectiveCustomCatalog().forSelection(moduleSku, controlBrandId, powerBrandId);
    if (!subset.is_null()) in["customCatalog"] = subset;
    in["catalogVersion"] = publicCatalog ? quote::valueAt(*publicCatalog, "catalogVersion") : Json(nullptr);
    in["moduleSku"] = utf8(*moduleSku);
    // A drawing brings its own layout and power, so the width, height and border of the form
    // aren't read at all while one is loaded.
    if (drawing) {
        in["layout"] = quote::valueAt(*drawing, "layout");
    } else {
        Json layout = Json::object();
        layout["mode"] = "target_size";
        layout["widthMm"] = utf8(quote::millimetres(widthText));
        layout["heightMm"] = utf8(quote::millimetres(heightText));
        if (const std::optional<QString> border = selectedStructureBorder()) layout["borderMm"] = utf8(*border);
        layout["direction"] = "horizontal";
        in["layout"] = std::move(layout);
    }
    if (drawing) in["drawingPower"] = quote::valueAt(*drawing, "power");
    if (loadTier) in["loadTier"] = *loadTier;
    if (controlMode) in["controlMode"] = utf8(*controlMode);
    // Rates are sent in hundredths of a percent, so the limits 2500 and 10000 stand for 25% and
    // 100%. A blank markup is left out below, while the tax text is always parsed.
    in["taxBps"] = quote::fixedHundredths(taxText, QStringLiteral("税率"), 2500);
    if (!markupText.trimmed().isEmpty())
        in["markupBps"] = quote::fixedHundredths(markupText, QStringLiteral("加价率"), 10000);
    if (controlBrandId) in["controlBrandId"] = utf8(*controlBrandId);
    if (powerBrandId) in["powerBrandId"] = utf8(*powerBrandId);
    // The changes go into a copy, so the user's stored choices come back once the brand changes. A
    // brand that is set but empty means the user's own equipment: for control it covers both
    // receiver and processor. An unset brand changes nothing.
    QMap<QString, QString> choices = equipmentChoices;
    if (controlBrandId && controlBrandId->isEmpty()) {
        choices.insert(QStringLiteral("receiver"), QStringLiteral("own"));
        choices.insert(QStringLiteral("processor"), QStringLiteral("own"));
    }
    if (powerBrandId && powerBrandId->isEmpty()) choices.insert(QStringLiteral("power"), QStringLiteral("own"));
    in["equipmentChoices"] = textMap(choices);
    in["equipmentSkus"] = textMap(equipmentSkus);
    Json switches = Json::object();
    for (auto it = accessories.cbegin(); it != accessories.cend(); ++it)
        switches[utf8(it.key())] = it.value();
    in["accessories"] = std::move(switches);
    if (!validityText.trimmed().isEmpty()) in["validityDays"] = quote::validityDays(validityText);

    // Collects the ids of the user's own items that are really sent, for the override filter
    // below. An override under "custom:abc" is kept only if "abc" is in this set.
    QSet<QString> placed;
    if (optionalServicesEnabled) {
        for (const Json &item : customItems) {
            const std::optional<QString> id = textAt(item, "id");
            if (!id || !selectedOptionalIds.contains(*id)) continue;
            services.push_back(item);
            placed.insert(*id);
        }
    }
    // By now the array holds the fixed services' lines first, then the user's own selected items
    // in their list order.
    in["customItems"] = std::move(services);
    in["optionalServicesEnabled"] = optionalServicesEnabled;
    // Ids go in without the "fixed-" prefix, and paper() looks for them in that form in a
    // snapshot. A selected service with no price is listed here although serviceInput() sent no
    // line for it.
    Json serviceIds = Json::array();
    if (optionalServicesEnabled)
        for (const QString &id : quote::fixedServiceIds())
            if (selectedOptionalIds.contains(QStringLiteral("fixed-") + id)) serviceIds.push_back(utf8(id));
    in["optionalServiceIds"] = std::move(serviceIds);
    Json prices = Json::object();
    const QString custom = QStringLiteral("custom:");
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        // A custom line's override goes only with its line.
        if (it.key().startsWith(custom) && !placed.contains(it.key().mid(custom.size()))) continue;
        prices[utf8(it.key())] = it.value();
    }
    in["overrides"] = std::move(prices);
    return in;
}

void QuoteScreenState::generateQuote() {
    run([this](int generation) { return generatePreview(generation); });
}

// The input is built before the wait and kept in the coroutine's frame, so edits made while the
// worker runs can't mix into it. Form errors are thrown before any result field is touched.
QCoro::Task<> QuoteScreenState::generatePreview(int generation) {
    if (!publicCatalog) co_return;
    const std::optional<QString> user = signedInUser();
    Json in = input();
    if (user)
        in["manualPricing"] = true;
    else if (!in["customItems"].empty())
        throw QuoteFormatError(QStringLiteral("请登录后使用手填配套费用。"));
    QuotePreview preview = co_await m_tasks.wait(previewLocalQuote(*publicCatalog, in, user.has_value()));
    // The wait gives control back to the screen, so a newer run or a change of account may have
    // happened meanwhile. Such a late answer is dropped whole.
    if (resultGeneration != generation || signedInUser() != user) co_return;

    // Taken out and cleared in one step, so a marker is used by one preview at most, even when the
    // checks below find that it doesn't apply.
    const std::optional<std::pair<QString, qint64>> marker = std::exchange(priceChange, std::nullopt);
    result = preview.result;
    calculationHash = preview.hash ? std::optional<QString>(QString::fromStdString(*preview.hash)) : std::nullopt;
    resultTime = QDateTime::currentDateTime();
    resultAccount = user;
    // Keeps the input that produced this result, not the form as it stands now; paper() reads it
    // beside the result.
    resultInput = in;
    // A new result is no longer the quote that was saved, so the saved record, its idempotency key
    // and the prepared body go together.
    savedQuote.reset();
    idempotencyKey.reset();
    saveBody.reset();
    emit changed();

    // The old total is comparable only if the input is the same apart from the catalog's version.
    // The notice then appears only when the total really moved.
    if (!marker || marker->first != quoteInputHash(in)) co_return;
    const Json *summary = quote::member(preview.result, "summary");
    const std::optional<qint64> total = summary ? jsonfields::int64At(*summary, "totalFen") : std::nullopt;
    if (!total || *total == marker->second) co_return;
    showNotice(QStringLiteral("报价合计由 ¥") + QString::fromStdString(quoteMoney(marker->second)) +
               QStringLiteral(" 更新为 ¥") + QString::fromStdString(quoteMoney(*total)) +
               QStringLiteral("，请核对后保存。"));
}

QString QuoteScreenState::quoteInputHash(const Json &input) {
    Json copy = input;
    // The version is dropped from a copy before hashing, so the same form hashes alike before and
    // after a catalog update.
    if (copy.is_object()) copy.erase("catalogVersion");
    return QString::fromStdString(quoteCalculationHash(copy));
}

// Does nothing without a value or when the text already matches. A quote is generated again only
// if one was showing, and that is read before the edit runs.
void QuoteScreenState::changeValidity(std::optional<int> days) {
    if (!days || QString::number(*days) == validityText) return;
    const bool shown = result.has_value();
    const QString text = QString::number(*days);
    edit([this, text] { validityText = text; });
    if (shown) generateQuote();
}

// Built once, on the first call, so the returned reference stays valid for the rest of the
// program.
const QList<quote::Choice> &QuoteScreenState::validityOptions() {
    static const QList<quote::Choice> options = [] {
        QList<quote::Choice> out;
        for (int day = 1; day <= 365; ++day)
            out.append({QString::number(day), QString::number(day) + QStringLiteral(" 天")});
        return out;
    }();
    return options;
}
