// The pricing end of the pass: validity, custom lines, markup and tax,
// amounts, money limits, the missing-price warnings and the result map.
#include "app/quote/quote_context.h"

namespace quote_engine_detail {

namespace {

constexpr std::int64_t kMaxCustomItems = 24;
constexpr std::int64_t kMaxUnitPrice = 100000000000;        // fen
// Tested after each line, so the summary figures built from the subtotal stay within 64 bits.
constexpr std::int64_t kMaxSubtotal = 799999999999999;      // fen
constexpr std::int64_t kMaxAveragePerM2 = 999999999999999;  // fen

const char *const kCustomUnits[] = {"个", "张", "台", "套", "根", "米", "㎡", "项", "次", "条"};

// Accepts 1 to 40 ASCII letters, digits, underscores or hyphens. The id becomes part of the line
// key.
bool isCustomId(const std::string &id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

// Matches the listed units exactly, without trimming.
bool isCustomUnit(const std::string &unit) {
    for (const char *known : kCustomUnits) {
        if (unit == known) return true;
    }
    return false;
}

// Checks each item in full before appending its line. The lines join quote.lines ahead of
// calculateAmounts, so overrides and amounts treat them like the other lines.
void addCustomLines(Quote &quote) {
    const char *const invalid = "INVALID_CUSTOM_ITEM";
    const auto *items = member(quote.input, "customItems");
    if (!items) return;
    if (!items->is_array() || std::int64_t(items->size()) > kMaxCustomItems) reject(invalid);
    // An empty list is allowed even without sight of prices.
    if (!items->empty() && !quote.visible) reject("PRICE_FORBIDDEN");

    std::vector<std::string> ids;
    for (const auto &item : *items) {
        if (!item.is_object()) reject(invalid);
        const auto *id = member(item, "id");
        if (!id || !id->is_string() || !isCustomId(id->get<std::string>())) reject(invalid);
        const auto idText = id->get<std::string>();
        // A repeated id would give two lines the same key, and one override would then price both.
        if (std::find(ids.begin(), ids.end(), idText) != ids.end()) reject(invalid);
        ids.push_back(idText);

        const auto *name = member(item, "name");
        if (!name || !name->is_string()) reject(invalid);
        const auto &nameText = name->get_ref<const std::string &>();
        const auto trimmedName = trimmed(nameText);
        // The name must have text after trimming, but the limit counts the untrimmed name in
        // UTF-16 units, so a character above U+FFFF takes two of the 120.
        if (trimmedName.empty() || utf16Length(nameText) > 120) reject(invalid);

        const auto *unit = member(item, "unit");
        if (!unit || !unit->is_string() || !isCustomUnit(unit->get<std::string>())) reject(invalid);

        const auto *notes = member(item, "notes");
        if (notes && (!notes->is_string() || utf16Length(notes->get_ref<const std::string &>()) > 240)) reject(invalid);

        const auto *mode = member(item, "quantityMode");
        // A named copy, because quantity may point to it until the line is filled.
        const Json areaText = quote.screen.areaText;
        // In the screen_area mode a quantity given with the item is ignored.
        const Json *quantity = mode && *mode == "screen_area" ? &areaText : member(item, "quantity");
        if (quantityValue(quantity) == 0) reject("INVALID_QUANTITY");

        const auto unitPrice = boundedInteger(member(item, "unitPriceFen"), 0, kMaxUnitPrice, invalid);

        Line line;
        auto &fields = line.fields;
        fields = Json::object();
        fields["lineKey"] = "custom:" + idText;
        fields["group"] = "custom";
        fields["sku"] = nullptr;
        fields["name"] = trimmedName;
        fields["specification"] = notes ? trimmed(notes->get_ref<const std::string &>()) : std::string();
        fields["unit"] = *unit;
        fields["quantity"] = *quantity;
        // Stored as a base price, so calculateAmounts adds the markup unless an override replaces
        // it.
        line.baseFen = unitPrice;
        quote.lines.push_back(std::move(line));
    }
}

struct Amounts {
    Json lines = Json::array();
    // Set when prices are visible and some line has no price or no quantity.
    bool missing = false;
    Json summary;  // null when there is none
};

Amounts calculateAmounts(Quote &quote, std::int64_t markupBps, std::int64_t taxBps, const Json &overrides) {
    // Runs before the visibility test, so an unknown line key is reported as INVALID_OVERRIDE even
    // when prices are hidden.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const bool known = std::any_of(quote.lines.begin(), quote.lines.end(),
                                       [&](const Line &line) { return line.fields.at("lineKey") == it.key(); });
        if (!known) reject("INVALID_OVERRIDE");
    }
    if (!overrides.empty() && !quote.visible) reject("PRICE_FORBIDDEN");

    Amounts result;
    Big subtotal = 0;
    for (const auto &line : quote.lines) {
        Json fields = line.fields;
        // With hidden prices the lines go out without the two price fields.
        if (quote.visible) {
            std::optional<Big> unitPrice;
            const auto &key = line.fields.at("lineKey").get_ref<const std::string &>();
            // An override is the final unit price; the markup is not applied to it.
            if (hasKey(overrides, key)) {
                unitPrice = Big(boundedInteger(&overrides.at(key), 0, kMaxUnitPrice, "INVALID_OVERRIDE"));
            } else if (line.baseFen) {
                // 999 fen with a markup of 15% is 1148.85 and becomes 1149.
                unitPrice = roundHalfUp(Big(*line.baseFen) * (kBasis + markupBps), Big(kBasis));
            }
            std::optional<Big> amount;
            const auto &quantity = line.fields.at("quantity");
            // Quantities are scaled by areaScale(), so the product is divided by it: 2.5 at 333
            // fen is 832.5 and becomes 833.
            if (unitPrice && !quantity.is_null())
                amount = roundHalfUp(quantityValue(&quantity) * *unitPrice, areaScale());
            if (amount)
                subtotal += *amount;
            else
                result.missing = true;
            if (subtotal > kMaxSubtotal) reject("AMOUNT_LIMIT_EXCEEDED");
            // A unit price can pass 64 bits only through a huge catalog
            // price; saturate as the limit tests above cover the amounts.
            fields["unitPriceFen"] = unitPrice ? Json(saturate(*unitPrice)) : Json(nullptr);
            fields["amountFen"] = amount ? Json(saturate(*amount)) : Json(nullptr);
        }
        result.lines.push_back(std::move(fields));
    }
    result.summary = nullptr;
    // One missing amount suppresses the whole summary, so a partial sum is not shown as a total.
    if (!quote.visible || result.missing) return result;

    // Tax is rounded once on the subtotal, not line by line.
    const Big tax = roundHalfUp(subtotal * taxBps, Big(kBasis));
    const Big total = subtotal + tax;
    const Json areaText = quote.screen.areaText;
    // Scaling the total cancels the scale of the area: 100000 fen on 2.5 m² gives 40000 fen per
    // m².
    const Big average = roundHalfUp(total * areaScale(), quantityValue(&areaText));
    if (average > kMaxAveragePerM2) reject("AMOUNT_LIMIT_EXCEEDED");
    Json summary = Json::object();
    summary["subtotalFen"] = subtotal.convert_to<std::int64_t>();
    summary["taxFen"] = tax.convert_to<std::int64_t>();
    summary["totalFen"] = total.convert_to<std::int64_t>();
    summary["averageFenPerM2"] = average.convert_to<std::int64_t>();
    summary["markupBps"] = markupBps;
    summary["taxBps"] = taxBps;
    summary["roundingAdjustmentFen"] = 0;
    result.summary = std::move(summary);
    return result;
}

// The input's value outranks the rules' default.
const Json *firstOf(const Json &input, const Json &rules, std::string_view key) {
    const auto *value = member(input, key);
    return value ? value : member(rules, key);
}

}  // namespace

Json finishQuote(Quote &quote) {
    const auto &rules = *quote.rules;
    const auto validityDays = boundedInteger(firstOf(quote.input, rules, "validityDays"), 1, 365, "INVALID_VALIDITY");
    addCustomLines(quote);
    const auto markupBps = boundedInteger(firstOf(quote.input, rules, "markupBps"), 0, kBasis, "INVALID_MARKUP");
    const auto taxBps = boundedInteger(firstOf(quote.input, rules, "taxBps"), 0, 2500, "INVALID_TAX");
    // Taken before the missing-price warnings are added. Those alone therefore lead to "unpriced",
    // while an issue from an earlier step leads to "needs_review" and removes the summary.
    const bool needsReview = !quote.issues.empty();

    const auto *overrides = member(quote.input, "overrides");
    if (overrides && !overrides->is_object()) reject("INVALID_OVERRIDE");
    // A member whose value is null is no override, as everywhere else in
    // the input.
    Json given = Json::object();
    if (overrides) {
        for (auto it = overrides->begin(); it != overrides->end(); ++it) {
            if (!it->is_null()) given[it.key()] = *it;
        }
    }
    auto amounts = calculateAmounts(quote, markupBps, taxBps, given);

    if (amounts.missing) {
        for (const auto &line : amounts.lines) {
            // A line without a quantity also sets missing but gets no warning here. The price
            // field exists on each line, because missing is set only when prices are visible.
            if (line.at("unitPriceFen").is_null()) quote.warn("MISSING_PRICE", line.at("lineKey").get<std::string>());
        }
    }

    Json versions = Json::object();
    for (const char *key : {"channel", "releaseVersion", "catalogVersion", "priceVersion", "rulesVersion"}) {
        // A version absent from the document is written as null, so the keys stay the same.
        const auto it = quote.document.find(key);
        versions[key] = it == quote.document.end() ? Json(nullptr) : *it;
    }

    Json equipment = Json::object();
    // A step that left no entry shows up as null.
    for (const char *key : {"power", "control", "structure", "cabinet", "distribution"})
        equipment[key] = quote.equipment[key];

    const bool priced = !needsReview && !amounts.summary.is_null();
    Json result = Json::object();
    result["versions"] = std::move(versions);
    result["validityDays"] = validityDays;
    result["screen"] = quote.screen.map;
    result["equipment"] = std::move(equipment);
    result["items"] = std::move(amounts.lines);
    // Includes the missing-price warnings added above.
    result["issues"] = quote.issues;
    result["summary"] = needsReview ? Json(nullptr) : amounts.summary;
    result["priceVisibility"] = quote.visible ? "visible" : "hidden";
    // runQuote looks for "priced" before it hashes a result, so the other two states carry no
    // hash.
    result["status"] = needsReview ? "needs_review" : (priced ? "priced" : "unpriced");
    return result;
}

}  // namespace quote_engine_detail
