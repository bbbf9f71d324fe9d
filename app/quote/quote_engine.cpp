// The quote pass: documents, indexes, links, module, layout, equipment,
// accessories; pricing and the result are in quote_pricing.cpp.
#include "app/quote/quote_engine.h"

#include "app/quote/quote_context.h"

namespace quote_engine_detail {

// ---- Reading documents -------------------------------------------------

const Json *member(const Json &map, std::string_view key) {
    // Null is treated like a missing key throughout the pass, so callers test one pointer for both
    // cases. The pointer returned points into the map itself and stays usable only while that map
    // lives unchanged.
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

bool hasKey(const Json &map, std::string_view key) { return map.is_object() && map.find(key) != map.end(); }

// Only a JSON boolean true counts; a missing key, null, the number 1 or the text "true" all read
// as false.
bool isTrue(const Json &map, std::string_view key) {
    const auto *value = member(map, key);
    return value && value->is_boolean() && value->get<bool>();
}

namespace {

std::string describe(std::string_view key, const std::string &where) { return where + " \"" + std::string(key) + "\""; }

}  // namespace

// Returns a reference into the document rather than a copy, so the map has to outlive the result.
// `where` only names the spot in the error text.
const std::string &textField(const Json &map, std::string_view key, const std::string &where) {
    const auto *value = member(map, key);
    if (!value || !value->is_string()) malformed(describe(key, where) + " is not a text");
    return value->get_ref<const std::string &>();
}

// Separates absence from a wrong type: a missing or null key gives nullopt, while a value that is
// there but is not a text still raises the data error.
std::optional<std::string> optionalText(const Json &map, std::string_view key, const std::string &where) {
    const auto *value = member(map, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) malformed(describe(key, where) + " is not a text");
    return value->get<std::string>();
}

std::int64_t integerField(const Json &map, std::string_view key, const std::string &where) {
    const auto value = integerOf(member(map, key));
    if (!value) malformed(describe(key, where) + " is not an integer");
    return *value;
}

std::optional<std::int64_t> optionalInteger(const Json &map, std::string_view key, const std::string &where) {
    const auto *value = member(map, key);
    if (!value) return std::nullopt;
    const auto number = integerOf(value);
    if (!number) malformed(describe(key, where) + " is not an integer");
    return number;
}

// Checks the list and each of its entries up front, so callers can loop over the rows and read
// keys without testing the row type again. An empty list passes.
const Json &rowsField(const Json &map, std::string_view key, const std::string &where) {
    const auto *value = member(map, key);
    if (!value || !value->is_array()) malformed(describe(key, where) + " is not a list");
    for (const auto &row : *value) {
        if (!row.is_object()) malformed(describe(key, where) + " holds an entry that is not a map");
    }
    return *value;
}

bool isEquipmentKind(std::string_view kind) {
    for (const char *known : kEquipmentKinds) {
        if (kind == known) return true;
    }
    return false;
}

// ---- Quote lookups -----------------------------------------------------

const Variant *Quote::available(std::string_view sku) const {
    // The index holds positions in `variants`, not pointers, so it stays valid while that vector
    // grows.
    const auto it = variantIndex.find(std::string(sku));
    return it == variantIndex.end() ? nullptr : &variants[it->second];
}

// The kind test stops a SKU that exists but belongs to another kind from being used, such as a
// module SKU given as a cabinet. Null, non-text, unknown and wrong-kind SKUs all end as nullptr,
// and the callers in this pass turn that into a rejection.
const Variant *Quote::availableOfKind(const Json *sku, std::string_view kind) const {
    if (!sku || !sku->is_string()) return nullptr;
    const auto *variant = available(sku->get_ref<const std::string &>());
    return variant && variant->kind == kind ? variant : nullptr;
}

// The lookup is directional: `from` and `to` must be in the order in which buildLinks stored them,
// for example module first and cabinet second for "module_cabinet".
bool Quote::linked(const std::string &from, const std::string &to, const char *relation) const {
    return linkSet.count({from, to, relation}) != 0;
}

// No filter and an empty filter both accept every variant. With a real filter, a variant whose
// item has no brand does not match, because an empty optional never equals a filled one.
bool Quote::brandMatches(const Variant &variant, const std::optional<std::string> &brand) const {
    return !brand || brand->empty() || variant.brand == brand;
}

std::optional<std::string> Quote::equipmentSku(std::string_view kind) const {
    // Entries were checked to be texts naming available variants.
    if (!equipmentSkus) return std::nullopt;
    // The unchecked get relies on checkEquipmentSettings having run; before that an entry could be
    // of a non-text type.
    const auto *value = member(*equipmentSkus, kind);
    return value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// The form's SKU wins over the rules' default. The result is a bare SKU that may name nothing
// available when it came from the defaults, so callers still have to look it up with
// availableOfKind.
std::optional<std::string> Quote::selection(std::string_view kind) const {
    if (auto sku = equipmentSku(kind)) return sku;
    if (!defaultSkus) return std::nullopt;
    return optionalText(*defaultSkus, kind, "rules \"defaultSkus\"");
}

// An absent or null choice reads as "default", so callers compare against plain texts and need no
// separate case for a form that left the kind out.
std::string Quote::choice(std::string_view kind) const {
    if (!equipmentChoices) return "default";
    const auto *value = member(*equipmentChoices, kind);
    return value ? value->get<std::string>() : "default";
}

// An explicit "own" covers any kind. For structure, cabinet and distribution, having no SKU from
// either the form or the defaults also means the customer supplies it, which lets
// installationLines dereference the selection once this has returned false.
bool Quote::suppliedByCustomer(std::string_view kind) const {
    if (choice(kind) == "own") return true;
    return (kind == "structure" || kind == "cabinet" || kind == "distribution") && !selection(kind);
}

const Json &Quote::spec(const Variant &variant) const {
    const auto *value = member(*variant.row, "spec");
    if (!value || !value->is_object()) malformed("variant \"" + variant.sku + "\" has no \"spec\" map");
    return *value;
}

std::int64_t Quote::variantSortOrder(const Variant &variant) const {
    return integerField(*variant.row, "sortOrder", "variant \"" + variant.sku + "\"");
}

std::int64_t Quote::itemSortOrder(const Variant &variant) const {
    return integerField(*variant.item, "sortOrder", "item \"" + variant.itemId + "\"");
}

// Nullopt means that no price is known, either because there is no list or because the SKU is not
// in it. A listed price of 0 is returned as a real price, so the two must not be merged.
std::optional<std::int64_t> Quote::priceIn(const Json *list, const std::string &sku) const {
    if (!list) return std::nullopt;
    const auto *value = member(*list, sku);
    if (!value) return std::nullopt;
    const auto fen = integerOf(value);
    // A negative price is a broken price list, not a price to round.
    if (!fen || *fen < 0) malformed("price of \"" + sku + "\" is not a non-negative integer");
    return fen;
}

std::optional<std::int64_t> Quote::price(const std::string &sku) const {
    // When prices are hidden the list is not even read, so a broken entry in it cannot fail the
    // quote through this call.
    return visible ? priceIn(prices, sku) : std::nullopt;
}

// Warnings gather in `issues` in the order in which the steps run; unlike reject and malformed
// they let the pass go on.
void Quote::warn(const char *code, const std::string &field) {
    Json issue = Json::object();
    issue["code"] = code;
    issue["field"] = field;
    issue["severity"] = "warning";
    issues.push_back(std::move(issue));
}

void Quote::add(const std::string &lineKey, const char *group, const Variant &variant,
                std::optional<std::string> quantity) {
    // Spares use the same variant as the module line, which has already raised this warning, so
    // they are left out to avoid reporting it twice. In estimating mode reference-only variants
    // are expected and raise nothing.
    if (!estimating && variant.referenceOnly && lineKey != "spares") warn("SPEC_REVIEW_REQUIRED", lineKey);
    Line line;
    auto &fields = line.fields;
    fields = Json::object();
    fields["lineKey"] = lineKey;
    fields["group"] = group;
    fields["sku"] = variant.sku;
    fields["itemId"] = variant.itemId;
    fields["name"] = textField(*variant.item, "name", "item \"" + variant.itemId + "\"");
    fields["specification"] = textField(*variant.row, "name", "variant \"" + variant.sku + "\"");
    fields["unit"] = textField(*variant.row, "unit", "variant \"" + variant.sku + "\"");
    // An unknown quantity is written as an explicit null, so the key is present on each line
    // either way.
    fields["quantity"] = quantity ? Json(*quantity) : Json(nullptr);
    // The price is only attached here. An empty value stands for a hidden or unlisted price, not
    // for zero.
    line.baseFen = price(variant.sku);
    lines.push_back(std::move(line));
}

void Quote::unlisted(const std::string &lineKey, const char *name, const char *unit,
                     std::optional<std::string> quantity, const char *specification) {
    // For equipment without a catalog variant: the SKU is null, there is no "itemId" key, and no
    // price is looked up.
    Line line;
    auto &fields = line.fields;
    fields = Json::object();
    fields["lineKey"] = lineKey;
    fields["group"] = "equipment";
    fields["sku"] = nullptr;
    fields["name"] = name;
    fields["specification"] = specification;
    fields["unit"] = unit;
    fields["quantity"] = quantity ? Json(*quantity) : Json(nullptr);
    lines.push_back(std::move(line));
}

// ---- The pass ----------------------------------------------------------

namespace {

// One shared static list, so that pointers and references to it stay valid after the call; a local
// empty array would leave them dangling.
const Json &emptyList() {
    static const Json list = Json::array();
    return list;
}

// Picks the price list and whether prices may be shown. Public prices are required and kept apart
// even for an account quote. An account without an "accountPricing" map does not fall back to the
// public list through `prices`.
void choosePricing(Quote &quote) {
    const auto *publicPricing = member(quote.calculation, "publicPricing");
    if (!publicPricing || !publicPricing->is_object()) malformed("\"publicPricing\" is not a map");
    const auto *publicPrices = member(*publicPricing, "prices");
    if (!publicPrices || !publicPrices->is_object()) malformed("\"publicPricing\" \"prices\" is not a map");
    quote.publicPrices = publicPrices;

    const Json *pricing = publicPricing;
    if (quote.accountPricing) {
        pricing = member(quote.calculation, "accountPricing");
        if (pricing && !pricing->is_object()) malformed("\"accountPricing\" is not a map");
    }
    if (pricing) {
        quote.prices = member(*pricing, "prices");
        if (quote.prices && !quote.prices->is_object()) malformed("pricing \"prices\" is not a map");
    }
    // Manual pricing makes prices visible for accounts only, whatever the list says; a public
    // quote that sends "manualPricing" gains nothing by it. Otherwise the chosen pricing map must
    // carry a true "visible".
    quote.visible = (quote.accountPricing && isTrue(quote.input, "manualPricing")) ||
                    (pricing && isTrue(*pricing, "visible"));
}

// Fills the brand set, then the items, then the variants. The order matters because each variant
// is resolved through the item index. The stored row and item pointers refer to the JSON rows, so
// those must outlive the quote and stay unchanged.
void buildIndexes(Quote &quote, const Json *customItems, const Json *customVariants, const Json *customBrands) {
    const auto &calculation = quote.calculation;
    // Dereferencing without a test is allowed because calculate has already checked that "brands"
    // is present and is a list.
    for (const auto &brand : *member(calculation, "brands")) {
        if (!brand.is_string()) malformed("\"brands\" holds an entry that is not a text");
        quote.brands.insert(brand.get<std::string>());
    }
    for (const auto &brand : *customBrands)
        quote.brands.insert(textField(brand, "id", "custom brand"));

    // Catalog rows come before custom ones, so an active custom item with the same id replaces the
    // catalog item. An inactive row is skipped before its id is read and replaces nothing.
    for (const auto *list : {&rowsField(calculation, "items", "calculation"), customItems}) {
        for (const auto &item : *list) {
            if (!isTrue(item, "active")) continue;
            const auto &id = textField(item, "id", "item");
            quote.items[id] = &item;
        }
    }

    // Remembers which SKUs came from the custom catalog; buildLinks uses this set to decide which
    // pairs get automatic links.
    for (const auto &variant : *customVariants) {
        if (const auto *sku = member(variant, "sku"); sku && sku->is_string())
            quote.customSkus.insert(sku->get<std::string>());
    }

    for (const auto *list : {&rowsField(calculation, "variants", "calculation"), customVariants}) {
        for (const auto &row : *list) {
            if (!isTrue(row, "active")) continue;
            const auto &sku = textField(row, "sku", "variant");
            const auto &itemId = textField(row, "itemId", "variant \"" + sku + "\"");
            const auto item = quote.items.find(itemId);
            // A variant whose item is inactive or unknown is dropped without an error. It then
            // counts as unavailable, and choosing it leads to a rejection later.
            if (item == quote.items.end()) continue;
            Variant variant;
            variant.row = &row;
            variant.item = item->second;
            variant.sku = sku;
            variant.itemId = itemId;
            variant.kind = textField(*item->second, "kind", "item \"" + itemId + "\"");
            variant.brand = optionalText(*item->second, "brandId", "item \"" + itemId + "\"");
            variant.referenceOnly = isTrue(row, "referenceOnly");
            // The first row with a SKU takes the next free position. A later row with that SKU
            // overwrites the entry in place: if "A" sits at position 3, a custom "A" also lands at
            // 3, so the order of the list is kept and the custom data wins.
            const auto [it, inserted] = quote.variantIndex.emplace(sku, quote.variants.size());
            if (inserted)
                quote.variants.push_back(std::move(variant));
            else
                quote.variants[it->second] = std::move(variant);
        }
    }
}

// Exact comparison of two number texts as a number reader would see them
// ("5" equals "5.0" and "5e0"), without going through binary floating point.
struct NumberText {
    bool negative = false;
    std::string digits;         // significant digits, no leading or trailing zeros
    std::int64_t exponent = 0;  // value = digits × 10^exponent
};

// Reads sign, digits, fraction and exponent into one normal form, so that equal values give equal
// fields. Anything else, such as spaces, a lone sign or trailing letters, is a data error.
// "1200.50" gathers "120050" with exponent -2; dropping one trailing zero leaves "12005" with
// exponent -1.
NumberText numberText(const Json *value, const std::string &what) {
    if (!value || !value->is_string()) malformed(what + " is not a number text");
    const auto &text = value->get_ref<const std::string &>();
    NumberText number;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    std::string mantissa;
    std::int64_t exponent = 0;
    bool anyDigit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        mantissa += text[i++];
        anyDigit = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            mantissa += text[i++];
            // Each fraction digit joins the mantissa as if the point were not there, and the
            // exponent drops by one to make up for it.
            --exponent;
            anyDigit = true;
        }
    }
    // Either side of the point may be empty, so "5." and ".5" pass, but "." alone has no digit and
    // fails.
    if (!anyDigit) malformed(what + " is not a number text");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::int64_t written = 0;
        bool exponentDigit = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Stops growing once six digits are reached, so a very long exponent cannot overflow
            // the integer. The remaining digits are still consumed, otherwise the end-of-text
            // check below would refuse the text.
            if (written < 100000) written = written * 10 + (text[i] - '0');
            ++i;
            exponentDigit = true;
        }
        if (!exponentDigit) malformed(what + " is not a number text");
        exponent += negativeExponent ? -written : written;
    }
    if (i != text.size()) malformed(what + " is not a number text");
    const auto first = mantissa.find_first_not_of('0');
    // A mantissa of zeros only has no significant digit. Returning the default value drops sign
    // and exponent, so "0", "-0.00" and "0e7" all compare equal.
    if (first == std::string::npos) return NumberText{};  // zero, whatever its sign
    const auto last = mantissa.find_last_not_of('0');
    number.digits = mantissa.substr(first, last - first + 1);
    // Every trailing zero cut from the mantissa raises the exponent by one. For "5.0" the mantissa
    // is "50" with exponent -1; one zero is cut, giving "5" with exponent 0, the same as for "5".
    number.exponent = exponent + std::int64_t(mantissa.size() - 1 - last);
    return number;
}

// Comparing field by field is enough only because numberText normalises both sides; hand-built
// values with leading or trailing zeros would compare wrongly.
bool sameNumber(const NumberText &a, const NumberText &b) {
    return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// Links pairs in which at least one side is custom; pairs of two catalog variants rely on the
// catalog's own compatibility rows. With 1 custom and 3 catalog modules against 1 custom and 4
// catalog supplies, the custom module is tested against 5 supplies and each catalog module against
// 1, so 8 tests instead of 20.
void addCustomLinks(Quote &quote, const char *fromKind, const char *toKind, const char *relation,
                    const std::function<bool(const Variant &, const Variant &)> &test) {
    // These hold pointers into `quote.variants`, so nothing may add a variant while they are in
    // use. That is why the index is complete before any links are built.
    std::vector<const Variant *> targets, customTargets;
    for (const auto &variant : quote.variants) {
        if (variant.kind != toKind) continue;
        targets.push_back(&variant);
        if (quote.customSkus.count(variant.sku)) customTargets.push_back(&variant);
    }
    for (const auto &source : quote.variants) {
        if (source.kind != fromKind) continue;
        const auto &pool = quote.customSkus.count(source.sku) ? targets : customTargets;
        for (const auto *target : pool) {
            if (test(source, *target)) quote.links.push_back({source.sku, target->sku, relation});
        }
    }
}

// Gathers catalog links first, then the automatic ones, and finally copies them all into the set
// behind `linked`. Links pushed to the list after this function would not be found by that lookup.
void buildLinks(Quote &quote) {
    for (const auto &row : rowsField(quote.calculation, "compatibility", "calculation")) {
        quote.links.push_back({textField(row, "fromSku", "compatibility link"),
                               textField(row, "toSku", "compatibility link"),
                               textField(row, "relation", "compatibility link")});
    }
    if (!quote.customSkus.empty()) {
        addCustomLinks(quote, "module", "power", "module_power", [&](const Variant &module, const Variant &supply) {
            const auto *voltage = member(quote.spec(module), "voltage");
            // A module without a voltage simply gets no automatic link. Once it has one, a supply
            // whose voltage is missing or unreadable is a data error, not a mismatch.
            if (!voltage) return false;
            return sameNumber(numberText(voltage, "module \"" + module.sku + "\" voltage"),
                              numberText(member(quote.spec(supply), "voltage"),
                                         "power supply \"" + supply.sku + "\" voltage"));
        });
        addCustomLinks(quote, "module", "receiver", "module_receiver",
                       [&](const Variant &module, const Variant &receiver) {
                           const auto *connector = member(quote.spec(module), "connector");
                           if (!connector || !connector->is_string()) return false;
                           const auto *other = member(quote.spec(receiver), "connector");
                           // Connectors are compared as whole JSON values, so the texts must match
                           // exactly, including upper and lower case.
                           return other && *other == *connector;
                       });
        addCustomLinks(quote, "receiver", "processor", "receiver_processor",
                       [](const Variant &receiver, const Variant &processor) {
                           return receiver.brand == processor.brand;
                       });
    }
    // Duplicate links collapse in the set, so a custom pair that the catalog also lists does no
    // harm to the lookup.
    for (const auto &link : quote.links)
        quote.linkSet.emplace(link.from, link.to, link.relation);
}

// An unset filter and an empty text are both accepted and later match any brand. Any other text
// must be a known catalog or custom brand, so a stale brand id is rejected instead of quietly
// matching nothing.
std::optional<std::string> brandFilter(const Quote &quote, const char *key) {
    const auto *value = member(quote.input, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) reject("INVALID_FILTER");
    const auto brand = value->get<std::string>();
    if (!brand.empty() && !quote.brands.count(brand)) reject("INVALID_FILTER");
    return brand;
}

// Checks the SKUs before the choices, because a "specific" choice is tested through equipmentSku,
// which reads the SKU map and assumes its entries are texts.
void checkEquipmentSettings(Quote &quote) {
    quote.equipmentSkus = member(quote.input, "equipmentSkus");
    if (quote.equipmentSkus) {
        if (!quote.equipmentSkus->is_object()) reject("VARIANT_UNAVAILABLE");
        for (auto it = quote.equipmentSkus->begin(); it != quote.equipmentSkus->end(); ++it) {
            // Null entries are skipped before the kind is checked, as the lookups treat them as
            // absent anyway.
            if (it->is_null()) continue;
            if (!isEquipmentKind(it.key()) || !quote.availableOfKind(&*it, it.key())) reject("VARIANT_UNAVAILABLE");
        }
    }
    quote.equipmentChoices = member(quote.input, "equipmentChoices");
    if (quote.equipmentChoices) {
        if (!quote.equipmentChoices->is_object()) reject("INVALID_EQUIPMENT_CHOICE");
        for (auto it = quote.equipmentChoices->begin(); it != quote.equipmentChoices->end(); ++it) {
            if (it->is_null()) continue;
            if (!isEquipmentKind(it.key()) || !it->is_string()) reject("INVALID_EQUIPMENT_CHOICE");
            const auto &value = it->get_ref<const std::string &>();
            if (value != "default" && value != "specific" && value != "own") reject("INVALID_EQUIPMENT_CHOICE");
            // "specific" promises a SKU from the form itself; a default from the rules does not
            // satisfy it.
            if (value == "specific" && !quote.equipmentSku(it.key())) reject("INVALID_EQUIPMENT_CHOICE");
        }
    }
}

// Sets the flags that say whether power and receivers come with the cabinet. It needs the module,
// and it runs ahead of powerStep and controlStep. A selected cabinet SKU must be available even
// when the customer brings their own.
void decideCabinet(Quote &quote) {
    const auto cabinetSku = quote.selection("cabinet");
    const Variant *cabinet = nullptr;
    if (cabinetSku) {
        const Json sku = *cabinetSku;
        cabinet = quote.availableOfKind(&sku, "cabinet");
        if (!cabinet) reject("VARIANT_UNAVAILABLE");
    }
    // A cabinet the customer supplies is not quoted, so its built-in power or receivers must not
    // be counted and its link to the module is not checked.
    const bool quoted = cabinet && quote.choice("cabinet") != "own";

    // The integrated cabinet: the module itself is a 600 × 337.5 mm cabinet
    // (the catalog's sizes as stored, not turned by the layout), within
    // 0.01 mm, compared exactly on the scaled millimetres.
    if (quote.estimating) {
        const auto &spec = quote.spec(*quote.module);
        const Big width = decimalValue(member(spec, "widthMm"), "INVALID_DIMENSION");
        const Big height = decimalValue(member(spec, "heightMm"), "INVALID_DIMENSION");
        // One hundredth of the scale is 0.01 mm. A width of 600.01 still passes, while 600.011
        // does not; 337.5 is written as 3375 tenths below to stay in integers.
        const Big tolerance = kScale / 100;
        auto near = [&](const Big &value, const Big &wanted) {
            const Big difference = value > wanted ? Big(value - wanted) : Big(wanted - value);
            return difference <= tolerance;
        };
        quote.integratedCabinet = near(width, Big(600) * kScale) && near(height, Big(3375) * (kScale / 10));
    }
    quote.powerWithCabinet = quote.integratedCabinet;
    quote.receiversWithCabinet = quote.integratedCabinet;
    if (quoted) {
        const auto &spec = quote.spec(*cabinet);
        // The flags only ever get added to: an integrated module keeps them even if the quoted
        // cabinet lacks the matching spec entry.
        quote.powerWithCabinet = quote.powerWithCabinet || isTrue(spec, "integratedPower");
        quote.receiversWithCabinet = quote.receiversWithCabinet || isTrue(spec, "integratedReceiver");
        // The missing-link warning is skipped in one case only, a reference-only cabinet while
        // estimating. It does not stop the quote.
        if ((!quote.estimating || !cabinet->referenceOnly) &&
            !quote.linked(quote.module->sku, cabinet->sku, "module_cabinet"))
            quote.warn("NO_COMPATIBLE_DEVICE", "cabinet");
    }
}

// Records an equipment entry for each of the three kinds and adds a line for those not supplied by
// the customer. It comes after the power step because the distribution check needs the rated
// watts.
void installationLines(Quote &quote) {
    const auto &screen = quote.screen;
    for (const char *kind : {"structure", "cabinet", "distribution"}) {
        const bool supplied = quote.suppliedByCustomer(kind);
        const auto sku = quote.selection(kind);
        auto &entry = quote.equipment[kind];
        entry = Json::object();
        entry["status"] = supplied ? "own" : "selected";
        entry["sku"] = sku ? Json(*sku) : Json(nullptr);
        if (supplied) continue;
        // The selection cannot be empty here: without one, suppliedByCustomer returns true for
        // these kinds and the loop has already moved on.
        const Json skuText = *sku;
        const Variant *variant = quote.availableOfKind(&skuText, kind);
        // Form SKUs were checked earlier, but a default from the rules was not, so an unavailable
        // default is caught at this point.
        if (!variant) reject("VARIANT_UNAVAILABLE");

        std::optional<std::string> quantity;
        const std::string_view which = kind;
        if (which == "structure") {
            // The area from the layout takes precedence. The variant's own border is used only
            // when estimating, and it counts on both sides: a 50 mm border on a 2000 × 1000 mm
            // screen gives 2100 × 1100 mm.
            if (screen.structureAreaText) {
                quantity = screen.structureAreaText;
            } else if (quote.estimating) {
                if (const auto *border = member(quote.spec(*variant), "borderMm")) {
                    const Big b = decimalValue(border, "INVALID_DIMENSION", true);
                    quantity = asDecimal((screen.width + 2 * b) * (screen.height + 2 * b), 18);
                }
            }
        } else if (which == "cabinet") {
            // A cabinet sold by area takes the screen area; one sold by another unit is counted in
            // pieces from its size, unless it is reference-only, in which case the quantity stays
            // unknown.
            if (textField(*variant->row, "unit", "variant \"" + variant->sku + "\"") == "㎡") {
                quantity = screen.areaText;
            } else if (!variant->referenceOnly) {
                const auto &spec = quote.spec(*variant);
                const Big width = decimalValue(member(spec, "widthMm"), "INVALID_DIMENSION");
                const Big height = decimalValue(member(spec, "heightMm"), "INVALID_DIMENSION");
                // Columns and rows are rounded up separately, since a part-covered column still
                // needs whole cabinets. A 2000 × 1200 mm screen with 640 × 480 mm cabinets needs 4
                // × 3 = 12; dividing the areas would give only 8.
                const Big count = ceilDiv(screen.width, width) * ceilDiv(screen.height, height);
                quantity = count.str();
            }
        } else {
            quantity = "1";
            if (const auto *capacity = member(quote.spec(*variant), "capacityKw"); capacity && quote.ratedWatts) {
                // The rated watts stay exact from the power step: re-reading
                // the written text through the input pattern would refuse
                // plans above 9,999,999 W.
                const Big limit = decimalValue(capacity, "INVALID_POWER_CONFIG") * 1000;
                if (*quote.ratedWatts > limit) quote.warn("CAPACITY_EXCEEDED", "distribution");
            }
        }
        // The line is still added with a null quantity, so the item stays in the quote next to its
        // warning.
        if (!quantity) quote.warn("MISSING_BORDER", kind);
        quote.add(kind, "equipment", *variant, quantity);
    }
}

void accessoryLines(Quote &quote) {
    const auto *rulesRows = member(*quote.rules, "accessories");
    // Called only for its checks; the result is not needed because `rulesRows` already points to
    // the same list.
    if (rulesRows) rowsField(*quote.rules, "accessories", "rules");
    const Json &rows = rulesRows ? *rulesRows : emptyList();
    std::vector<std::string> kinds;
    for (const auto &row : rows) {
        const auto &kind = textField(row, "kind", "rules accessory");
        // Two rows of one kind would make two lines of one key.
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
            malformed("rules accessory \"" + kind + "\" appears twice");
        kinds.push_back(kind);
    }

    const auto *chosen = member(quote.input, "accessories");
    if (chosen) {
        if (!chosen->is_object()) reject("INVALID_ACCESSORIES");
        for (auto it = chosen->begin(); it != chosen->end(); ++it) {
            if (it->is_null()) continue;
            // The form may only switch kinds that the rules list, and only with a boolean. This is
            // what makes the unchecked get<bool> further down sound.
            if (!it->is_boolean() || std::find(kinds.begin(), kinds.end(), it.key()) == kinds.end())
                reject("INVALID_ACCESSORIES");
        }
    }
    // An integrated cabinet gets no accessory lines. The return comes after the checks, so bad
    // rules or bad input still fail the quote in that case.
    if (quote.integratedCabinet) return;

    for (const auto &row : rows) {
        const auto &kind = textField(row, "kind", "rules accessory");
        const Json *value = chosen ? member(*chosen, kind) : nullptr;
        // An explicit true or false from the form beats the rule's "enabled"; null or a missing
        // entry falls back to it.
        const bool enabled = value ? value->get<bool>() : isTrue(row, "enabled");
        if (!enabled) continue;
        std::optional<std::int64_t> quantity;
        // The count follows what the accessory belongs to: modules, receivers or power supplies. A
        // kind not named here keeps an empty quantity and gets the warning below.
        if (kind == "magnet" || kind == "ribbon")
            quantity = quote.screen.modules;
        else if (kind == "network" || kind == "power5v")
            quantity = quote.receiverCount;
        else if (kind == "power220v")
            quantity = quote.powerQuantity;
        // Unknown and zero are different: an unknown count warns and still gives a line with a
        // null quantity, while zero gives no line and leaves the SKU unchecked.
        if (!quantity)
            quote.warn("ACCESSORY_QUANTITY_UNKNOWN", kind);
        else if (*quantity == 0)
            continue;
        const Variant *variant = quote.availableOfKind(member(row, "sku"), "accessory");
        if (!variant) reject("VARIANT_UNAVAILABLE");
        quote.add("accessory:" + kind, "accessories", *variant,
                  quantity ? std::optional<std::string>(std::to_string(*quantity)) : std::nullopt);
    }
}

}  // namespace

// Runs the steps in a fixed order on one Quote, each relying on what earlier ones stored in it.
// Several checks can fail on the same input, so moving a step changes which rejection the caller
// sees as well as what later steps can read.
Json calculate(const Json &document, const Json &input, bool accountPricing) {
    // Depth is checked before anything else reads the two maps, so too deep a nesting is refused
    // up front.
    checkNesting(document, "catalog document");
    checkNesting(input, "quote input");

    // The document must support local calculation.
    const Json *calculation = member(document, "calculation");
    if (!calculation || !calculation->is_object()) reject("CALCULATION_UNAVAILABLE");
    // A missing schema, one that is not an integer, and any value other than 1 all mean that this
    // engine cannot price the document.
    const auto schema = integerOf(member(*calculation, "schema"));
    if (!schema || *schema != 1) reject("CALCULATION_UNAVAILABLE");
    if (!input.is_object()) malformed("quote input is not a map");

    Quote quote(document, *calculation, input, accountPricing);

    // Prices, rules, mode.
    choosePricing(quote);
    quote.rules = member(*calculation, "rules");
    if (!quote.rules || !quote.rules->is_object()) malformed("\"rules\" is not a map");
    quote.defaultSkus = member(*quote.rules, "defaultSkus");
    if (quote.defaultSkus && !quote.defaultSkus->is_object()) malformed("rules \"defaultSkus\" is not a map");
    quote.estimating = isTrue(*quote.rules, "catalogEstimates");

    // The custom catalog and its limits.
    const Json *customItems = &emptyList();
    const Json *customVariants = &emptyList();
    const Json *customBrands = &emptyList();
    if (const auto *custom = member(input, "customCatalog")) {
        if (!custom->is_object()) reject("INVALID_CUSTOM_CATALOG");
        // Once a custom catalog is given, all three lists must be present, though each may be
        // empty.
        customItems = &rowsField(*custom, "items", "custom catalog");
        customVariants = &rowsField(*custom, "variants", "custom catalog");
        customBrands = &rowsField(*custom, "brands", "custom catalog");
        if (customItems->size() > 80 || customVariants->size() > 80 || customBrands->size() > 3)
            reject("INVALID_CUSTOM_CATALOG");
    }
    if (const auto *brands = member(*calculation, "brands"); !brands || !brands->is_array())
        malformed("\"brands\" is not a list");

    // 4.-5. Brand set, item and variant indexes.
    buildIndexes(quote, customItems, customVariants, customBrands);
    // 6.-8. Links, with the automatic ones for custom rows.
    buildLinks(quote);

    // The module.
    const Json *moduleSku = member(input, "moduleSku");
    // The default applies only if the form sends no module. A module SKU that is sent but
    // unavailable is rejected, not replaced by the default.
    if (!moduleSku && quote.defaultSkus) moduleSku = member(*quote.defaultSkus, "module");
    quote.module = quote.availableOfKind(moduleSku, "module");
    if (!quote.module) reject("VARIANT_UNAVAILABLE");

    // The screen.
    const Json *layout = member(input, "layout");
    if (!layout || !layout->is_object()) reject("INVALID_DIMENSION");
    quote.screen = layoutScreen(*layout, quote.spec(*quote.module));

    // 11.-13. Filters and equipment settings.
    quote.controlBrandId = brandFilter(quote, "controlBrandId");
    quote.powerBrandId = brandFilter(quote, "powerBrandId");
    checkEquipmentSettings(quote);

    // 14.-15. The screen lines.
    quote.add("module", "screen", *quote.module, std::to_string(quote.screen.modules));
    // The form's rate overrides the one from the rules, and a rate of 0 in the form switches
    // spares off even when the rules set one.
    const Json *spareRate = member(input, "spareBps");
    if (!spareRate) spareRate = member(*quote.rules, "spareBps");
    const auto spareBps = boundedInteger(spareRate, 0, kBasis, "INVALID_SPARE_RATE");
    if (spareBps != 0)
        quote.add("spares", "screen", *quote.module, std::to_string(ceilDiv(spareBps * quote.screen.modules, kBasis)));

    // 16.-18. Cabinet decision, power, control.
    decideCabinet(quote);
    powerStep(quote);
    controlStep(quote);

    // 19.-20. Structure, cabinet, distribution; accessories.
    installationLines(quote);
    accessoryLines(quote);

    // Pricing and the result.
    return finishQuote(quote);
}

}  // namespace quote_engine_detail

nlohmann::ordered_json calculateLocalQuote(const nlohmann::ordered_json &document, const nlohmann::ordered_json &input,
                                           bool accountPricing) {
    return quote_engine_detail::calculate(document, input, accountPricing);
}
