// The power step: which supply is quoted, how many, and the power warnings.
#include "app/quote/quote_context.h"

namespace quote_engine_detail {

namespace {

const char *const kInvalidPower = "INVALID_POWER_CONFIG";

Big powerDecimal(const Json *value) { return decimalValue(value, kInvalidPower); }

// The raw configuration values, each the first present source; checked in
// powerPlan's order.
struct PowerConfig {
    // The pointers borrow from the input, the rules and the variants' specs, which must outlive
    // the configuration; null means that no source had the value.
    const Json *supplyWatts = nullptr;
    const Json *moduleWatts = nullptr;
    // Held by value, like groupColumns, because the fallback is a constant with no stored JSON to
    // point to.
    Json loadBps;
    const Json *modulesPerSupply = nullptr;
    Json groupColumns;
    const Json *ratedModules = nullptr;
};

// The order of the list is the precedence. Null pointers mark absent sources, and the result is
// null when all are absent.
const Json *firstOf(std::initializer_list<const Json *> values) {
    for (const auto *value : values) {
        if (value) return value;
    }
    return nullptr;
}

struct PowerPlan {
    Json map;
    std::int64_t quantity = 0;
    Big ratedWatts;
};

// Checks every value first, then finds how many modules one supply can feed and adds up the
// supplies over the column groups. Returns nothing when a supply cannot feed even one module.
std::optional<PowerPlan> powerPlan(const Screen &screen, const PowerConfig &config) {
    const auto modulesPerSupply = boundedInteger(config.modulesPerSupply, 1, 32, kInvalidPower);
    const auto groupColumns = boundedInteger(&config.groupColumns, 1, 3, kInvalidPower);
    const auto loadBps = boundedInteger(&config.loadBps, 1, kBasis, kInvalidPower);
    const Big supplyWatts = powerDecimal(config.supplyWatts);
    const Big moduleWatts = powerDecimal(config.moduleWatts);
    // Without a rating of its own the supply is held to modulesPerSupply alone.
    const auto ratedModules = boundedInteger(config.ratedModules ? config.ratedModules : config.modulesPerSupply, 1, 32,
                                             kInvalidPower);

    // Modules within the allowed share of the supply's watts, rounded down: at an 80% load, 200 W
    // leaves 160 W, which feeds 5 modules of 30 W.
    const Big byLoad = (supplyWatts * loadBps) / (Big(kBasis) * moduleWatts);
    // The minimum is taken in Big because byLoad may pass 64 bits; the result is at most 32 and
    // narrows without loss.
    Big capacityBig = std::min<Big>(Big(std::min(modulesPerSupply, ratedModules)), byLoad);
    // A capacity of 0 would make the divisions below divide by zero.
    if (capacityBig < 1) return std::nullopt;
    const auto capacity = capacityBig.convert_to<std::int64_t>();

    std::int64_t quantity = 0;
    // No supply is shared between column groups, so each group rounds up by itself. With 7
    // columns, 4 rows, groups of 3 and a capacity of 5, the groups hold 12, 12 and 4 modules and
    // need 3 + 3 + 1 = 7 supplies, where 28 modules counted together would need 6.
    for (std::int64_t start = 0; start < screen.cols; start += groupColumns) {
        const auto width = std::min(groupColumns, screen.cols - start);
        quantity += ceilDiv(screen.rows * width, capacity);
    }

    PowerPlan plan;
    plan.quantity = quantity;
    plan.ratedWatts = supplyWatts * quantity;
    auto &map = plan.map;
    map = Json::object();
    map["quantity"] = quantity;
    map["capacity"] = capacity;
    map["groupColumns"] = groupColumns;
    map["regions"] = ceilDiv(screen.cols, groupColumns);
    map["moduleWatts"] = *config.moduleWatts;
    map["supplyWatts"] = *config.supplyWatts;
    map["ratedWatts"] = asDecimal(plan.ratedWatts);
    map["totalModuleWatts"] = asDecimal(moduleWatts * screen.modules);
    map["loadBps"] = loadBps;
    map["reason"] = "REGIONAL_SNAKE_GROUPING";
    return plan;
}

}  // namespace

namespace {

// What the power step reads once: the drawing's own power values, the
// module's spec and whether the customer brings the supplies.
struct PowerInputs {
    const Json &moduleSpec;
    const Json *drawingPower;  // object or nullptr
    bool own;
    std::optional<std::string> defaultSku;

    // Without a drawing every key counts as absent, so the firstOf lists move on to the next
    // source.
    const Json *drawing(std::string_view key) const { return drawingPower ? member(*drawingPower, key) : nullptr; }
};

// The supplies of the power brand with the module's voltage and linked to the
// module: the default first, then in variant sort order, then by SKU.
std::vector<const Variant *> compatibleSupplies(const Quote &quote, const PowerInputs &in) {
    // The drawing's voltage outranks the module's. If neither is given, voltage rules nothing out.
    const Json *voltageToMatch = firstOf({in.drawing("voltage"), member(in.moduleSpec, "voltage")});
    auto voltageMatches = [&](const Variant &variant) {
        if (!voltageToMatch) return true;
        const Big wanted = powerDecimal(voltageToMatch);
        return wanted == powerDecimal(member(quote.spec(variant), "voltage"));
    };

    std::vector<const Variant *> compatible;
    for (const auto &variant : quote.variants) {
        // These tests come before the voltage is parsed, so a bad voltage on a supply of another
        // brand or kind cannot fail the quote.
        if (variant.kind != "power" || variant.referenceOnly || !quote.brandMatches(variant, quote.powerBrandId))
            continue;
        if (!voltageMatches(variant)) continue;
        if (!quote.linked(quote.module->sku, variant.sku, "module_power")) continue;
        // Points into quote.variants, which must not change while the list is in use.
        compatible.push_back(&variant);
    }
    using Keyed = std::pair<const Variant *, std::int64_t>;
    std::vector<Keyed> keyed;
    for (const auto *variant : compatible)
        keyed.emplace_back(variant, quote.variantSortOrder(*variant));
    const auto &defaultSku = in.defaultSku;
    stableSort<Keyed>(keyed, [&](const Keyed &a, const Keyed &b) {
        const bool aDefault = defaultSku && a.first->sku == *defaultSku;
        const bool bDefault = defaultSku && b.first->sku == *defaultSku;
        if (aDefault != bDefault) return aDefault ? -1 : 1;
        if (const int order = compareValues(a.second, b.second)) return order;
        return compareSku(a.first->sku, b.first->sku);
    });
    compatible.clear();
    for (const auto &[variant, order] : keyed)
        compatible.push_back(variant);
    return compatible;
}

// The cheapest supply of the brand at public prices, then in sort order.
const Variant *cheapestSupply(const Quote &quote, const std::optional<std::string> &brand) {
    struct Candidate {
        const Variant *variant;
        std::optional<std::int64_t> price;
        std::int64_t sortOrder;
    };
    std::vector<Candidate> candidates;
    for (const auto &variant : quote.variants) {
        if (variant.kind == "power" && quote.brandMatches(variant, brand))
            candidates.push_back(
                {&variant, quote.priceIn(quote.publicPrices, variant.sku), quote.variantSortOrder(variant)});
    }
    // Equal price and sort order leave the supplies in the order of quote.variants, because the
    // sort is stable.
    stableSort<Candidate>(candidates, [](const Candidate &a, const Candidate &b) {
        if (const int order = comparePrice(a.price, b.price)) return order;
        return compareValues(a.sortOrder, b.sortOrder);
    });
    return candidates.empty() ? nullptr : candidates.front().variant;
}

// The estimate's supply: none when the customer brings them, the named one,
// the default unless it is of another brand, else the cheapest.
const Variant *estimatedSupply(const Quote &quote, const PowerInputs &in) {
    const Variant *defaultSupply = nullptr;
    if (in.defaultSku) {
        defaultSupply = quote.available(*in.defaultSku);
        if (defaultSupply && defaultSupply->kind != "power") defaultSupply = nullptr;
    }
    std::optional<std::string> powerBrand = quote.powerBrandId;
    // With no brand chosen the default's own brand applies, so the default cannot fail the brand
    // test below.
    if ((!powerBrand || powerBrand->empty()) && defaultSupply) powerBrand = defaultSupply->brand;

    if (in.own) return nullptr;
    // powerStep has already rejected a named SKU that is unavailable or not a supply.
    if (const auto named = quote.equipmentSku("power")) return quote.available(*named);
    if (defaultSupply && !(powerBrand && !powerBrand->empty() && defaultSupply->brand != powerBrand))
        return defaultSupply;
    return cheapestSupply(quote, powerBrand);
}

// Estimating: a fixed number of modules per supply.
void estimatedPower(Quote &quote, const PowerInputs &in, Json &entry) {
    const Variant *supply = estimatedSupply(quote, in);
    // Read even when the customer brings the supplies, so a bad value is rejected in that case
    // too.
    const auto modulesPerSupply = boundedInteger(
        firstOf({in.drawing("modulesPerSupply"), member(quote.input, "loadTier"), member(*quote.rules, "loadTier")}), 1,
        32, kInvalidPower);
    // Only the module count matters: 25 modules at 10 per supply give 3, with no regard to column
    // groups or watts.
    const std::int64_t quantity = in.own ? 0 : ceilDiv(quote.screen.modules, modulesPerSupply);

    Json ratedWatts = nullptr;
    if (supply) {
        if (const auto *watts = member(quote.spec(*supply), "watts")) {
            const Big rated = powerDecimal(watts) * quantity;
            quote.ratedWatts = rated;
            ratedWatts = asDecimal(rated);
        }
    }

    entry["status"] = in.own ? "own" : (supply ? "selected" : "unavailable");
    entry["sku"] = supply ? Json(supply->sku) : Json(nullptr);
    entry["quantity"] = quantity;
    entry["capacity"] = modulesPerSupply;
    entry["ratedWatts"] = ratedWatts;
    quote.powerQuantity = quantity;

    // A missing supply still gets a line with its quantity, so the need shows in the quote. The
    // customer's own supplies get none.
    if (supply)
        quote.add("power", "equipment", *supply, std::to_string(quantity));
    else if (!in.own)
        quote.unlisted("power", "开关电源", "台", std::to_string(quantity));
}

// Review: nothing can be planned from the data at hand; a reference supply
// (the picked one, else one of the brand or the default) is listed for
// review.
void reviewPower(Quote &quote, const PowerInputs &in, const Variant *picked, Json &entry) {
    // This stands when the supplies are the customer's or when no reference supply turns up;
    // otherwise the entry is rebuilt below.
    entry["status"] = in.own ? "own" : "unavailable";
    entry["quantity"] = nullptr;
    if (in.own) return;
    const Variant *supply = picked;
    if (!supply) {
        const bool byBrand = quote.powerBrandId && !quote.powerBrandId->empty();
        for (const auto &variant : quote.variants) {
            if (variant.kind != "power" || !variant.referenceOnly) continue;
            // A chosen brand decides alone; the default SKU counts only without one. The first
            // match in variant order wins.
            if (byBrand ? variant.brand == quote.powerBrandId : (in.defaultSku && variant.sku == *in.defaultSku)) {
                supply = &variant;
                break;
            }
        }
    }
    if (!supply) {
        quote.warn("NO_COMPATIBLE_DEVICE", "power");
        return;
    }
    entry = Json::object();
    entry["status"] = "needs_review";
    entry["quantity"] = nullptr;
    entry["sku"] = supply->sku;
    quote.add("power", "equipment", *supply, std::nullopt);
}

// The planning configuration: the drawing's values first, then the supply's,
// the module's, the input's and the rules'.
PowerConfig powerConfig(const Quote &quote, const PowerInputs &in, const Json *supplySpec) {
    PowerConfig config;
    config.supplyWatts = firstOf({in.drawing("supplyWatts"), supplySpec ? member(*supplySpec, "watts") : nullptr});
    config.moduleWatts = firstOf({in.drawing("moduleWatts"), member(in.moduleSpec, "watts")});
    const auto *loadBps = firstOf({in.drawing("loadBps"), member(quote.input, "loadBps")});
    config.loadBps = loadBps ? *loadBps : Json(8000);
    config.modulesPerSupply = firstOf(
        {in.drawing("modulesPerSupply"), member(quote.input, "loadTier"), member(*quote.rules, "loadTier")});
    const auto *groupColumns = in.drawing("groupColumns");
    config.groupColumns = groupColumns ? *groupColumns : Json(3);
    config.ratedModules = supplySpec ? member(*supplySpec, "maxModules") : nullptr;
    return config;
}

// The picked supply is unlinked to the module or of another voltage.
bool incompatibleSupply(const Quote &quote, const PowerInputs &in, const Variant *picked, const Json *supplySpec) {
    // A missing pick must return here, because supplySpec is null exactly then and is dereferenced
    // next.
    if (!picked || !quote.linked(quote.module->sku, picked->sku, "module_power")) return true;
    const auto *supplyVoltage = member(*supplySpec, "voltage");
    const auto *moduleVoltage = member(in.moduleSpec, "voltage");
    // A voltage missing on either side is not counted as a mismatch.
    return supplyVoltage && moduleVoltage && powerDecimal(supplyVoltage) != powerDecimal(moduleVoltage);
}

// Planning: group the columns and count the supplies per group.
void plannedPower(Quote &quote, const PowerInputs &in, const Variant *picked, bool moduleHasWatts, Json &entry) {
    const Json *supplySpec = picked ? &quote.spec(*picked) : nullptr;
    // Planned for the customer's own supplies too, so their count and rated watts are known, but
    // no quote line is added for them.
    const auto plan = powerPlan(quote.screen, powerConfig(quote, in, supplySpec));
    if (!plan) quote.warn("CAPACITY_EXCEEDED", "power");

    if (!in.own && incompatibleSupply(quote, in, picked, supplySpec)) quote.warn("NO_COMPATIBLE_DEVICE", "power");

    if (in.drawingPower && picked && moduleHasWatts) {
        // All three figures are compared as decimals, and one difference is enough for the single
        // warning.
        const bool mismatch = powerDecimal(in.drawing("supplyWatts")) != powerDecimal(member(*supplySpec, "watts")) ||
                              powerDecimal(in.drawing("voltage")) != powerDecimal(member(*supplySpec, "voltage")) ||
                              powerDecimal(in.drawing("moduleWatts")) != powerDecimal(member(in.moduleSpec, "watts"));
        if (mismatch) quote.warn("DRAWING_POWER_SPEC_MISMATCH", "power");
    }

    // The warnings above do not change the status: an incompatible supply with a valid plan is
    // still "selected".
    entry["status"] = in.own ? "own" : ((!picked || !plan) ? "unavailable" : "selected");
    entry["sku"] = picked ? Json(picked->sku) : Json(nullptr);
    if (plan) {
        for (auto it = plan->map.begin(); it != plan->map.end(); ++it)
            entry[it.key()] = it.value();
        quote.ratedWatts = plan->ratedWatts;
        quote.powerQuantity = plan->quantity;
    }

    // Without a plan the supply is still listed, with no quantity.
    if (picked && !in.own)
        quote.add("power", "equipment", *picked,
                  plan ? std::optional<std::string>(std::to_string(plan->quantity)) : std::nullopt);
}

}  // namespace

// Gathers the inputs, picks a supply and then takes one of four paths: included, estimating,
// review or planning. The order of the tests matters: included supplies end the step before any
// estimate, and an estimate is made without asking whether the data would need review.
void powerStep(Quote &quote) {
    const Json &moduleSpec = quote.spec(*quote.module);
    const bool own = quote.choice("power") == "own";
    const Json *drawingPower = member(quote.input, "drawingPower");
    if (drawingPower && !drawingPower->is_object()) reject(kInvalidPower);
    std::optional<std::string> defaultSku;
    if (quote.defaultSkus) defaultSku = optionalText(*quote.defaultSkus, "power", "rules \"defaultSkus\"");
    const PowerInputs in{moduleSpec, drawingPower, own, std::move(defaultSku)};

    const auto compatible = compatibleSupplies(quote, in);
    const Variant *picked = nullptr;
    // A named supply is checked before any path is chosen, so an unavailable one is rejected even
    // when the cabinet includes the supplies or the customer brings them.
    if (const auto named = quote.equipmentSku("power")) {
        picked = quote.available(*named);
        if (!picked || picked->kind != "power") reject("VARIANT_UNAVAILABLE");
    } else if (!own && !compatible.empty()) {
        picked = compatible.front();
    }

    auto &entry = quote.equipment["power"];
    entry = Json::object();

    // Included: the cabinet carries the supplies.
    if (quote.powerWithCabinet) {
        entry["status"] = "included";
        entry["quantity"] = 0;
        quote.powerQuantity = 0;
        return;
    }
    if (quote.estimating) {
        estimatedPower(quote, in, entry);
        return;
    }
    const bool moduleHasWatts = member(moduleSpec, "watts") != nullptr;
    // A drawing can bring its own watts, so only a reference supply sends it to review. Without a
    // drawing, planning needs a real supply and the module's watts.
    const bool review = drawingPower ? (picked && picked->referenceOnly)
                                     : (!picked || picked->referenceOnly || !moduleHasWatts);
    if (review) {
        reviewPower(quote, in, picked, entry);
        return;
    }
    plannedPower(quote, in, picked, moduleHasWatts, entry);
}

}  // namespace quote_engine_detail
