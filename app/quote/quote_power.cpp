// The power step: which supply is quoted, how many, and the power warnings.
#include "app/quote/quote_context.h"

namespace quote_engine_detail {

namespace {

const char *const kInvalidPower = "INVALID_POWER_CONFIG";

Big powerDecimal(const Json *value) {
    return decimalValue(value, kInvalidPower);
}

// The raw configuration values, each the first present source; checked in
// powerPlan's order.
struct PowerConfig {
    const Json *supplyWatts = nullptr;
    const Json *moduleWatts = nullptr;
    Json loadBps;
    const Json *modulesPerSupply = nullptr;
    Json groupColumns;
    const Json *ratedModules = nullptr;
};

const Json *firstOf(std::initializer_list<const Json *> values) {
    for (const auto *value : values) {
        if (value)
            return value;
    }
    return nullptr;
}

struct PowerPlan {
    Json map;
    std::int64_t quantity = 0;
    Big ratedWatts;
};

std::optional<PowerPlan> powerPlan(const Screen &screen, const PowerConfig &config) {
    const auto modulesPerSupply = boundedInteger(config.modulesPerSupply, 1, 32, kInvalidPower);
    const auto groupColumns = boundedInteger(&config.groupColumns, 1, 3, kInvalidPower);
    const auto loadBps = boundedInteger(&config.loadBps, 1, kBasis, kInvalidPower);
    const Big supplyWatts = powerDecimal(config.supplyWatts);
    const Big moduleWatts = powerDecimal(config.moduleWatts);
    const auto ratedModules =
        boundedInteger(config.ratedModules ? config.ratedModules : config.modulesPerSupply, 1, 32,
                       kInvalidPower);

    const Big byLoad = (supplyWatts * loadBps) / (Big(kBasis) * moduleWatts);
    Big capacityBig = std::min<Big>(Big(std::min(modulesPerSupply, ratedModules)), byLoad);
    if (capacityBig < 1)
        return std::nullopt;
    const auto capacity = capacityBig.convert_to<std::int64_t>();

    std::int64_t quantity = 0;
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

void powerStep(Quote &quote) {
    const auto &input = quote.input;
    const auto &moduleSpec = quote.spec(*quote.module);
    const std::string choice = quote.choice("power");
    const bool own = choice == "own";

    const Json *drawingPower = member(input, "drawingPower");
    if (drawingPower && !drawingPower->is_object())
        reject(kInvalidPower);
    auto drawing = [&](std::string_view key) {
        return drawingPower ? member(*drawingPower, key) : nullptr;
    };

    const Json *voltageToMatch = firstOf({drawing("voltage"), member(moduleSpec, "voltage")});
    auto voltageMatches = [&](const Variant &variant) {
        if (!voltageToMatch)
            return true;
        const Big wanted = powerDecimal(voltageToMatch);
        return wanted == powerDecimal(member(quote.spec(variant), "voltage"));
    };

    const auto defaultPowerSku = [&]() -> std::optional<std::string> {
        if (!quote.defaultSkus)
            return std::nullopt;
        return optionalText(*quote.defaultSkus, "power", "rules \"defaultSkus\"");
    }();

    std::vector<const Variant *> compatible;
    for (const auto &variant : quote.variants) {
        if (variant.kind != "power" || variant.referenceOnly || !quote.brandMatches(variant, quote.powerBrandId))
            continue;
        if (!voltageMatches(variant))
            continue;
        if (!quote.linked(quote.module->sku, variant.sku, "module_power"))
            continue;
        compatible.push_back(&variant);
    }
    {
        std::vector<std::pair<const Variant *, std::int64_t>> keyed;
        for (const auto *variant : compatible)
            keyed.emplace_back(variant, quote.variantSortOrder(*variant));
        using Keyed = std::pair<const Variant *, std::int64_t>;
        stableSort<Keyed>(keyed, [&](const Keyed &a, const Keyed &b) {
            const bool aDefault = defaultPowerSku && a.first->sku == *defaultPowerSku;
            const bool bDefault = defaultPowerSku && b.first->sku == *defaultPowerSku;
            if (aDefault != bDefault)
                return aDefault ? -1 : 1;
            if (const int order = compareValues(a.second, b.second))
                return order;
            return compareSku(a.first->sku, b.first->sku);
        });
        compatible.clear();
        for (const auto &[variant, order] : keyed)
            compatible.push_back(variant);
    }

    const Variant *picked = nullptr;
    if (const auto named = quote.equipmentSku("power")) {
        picked = quote.available(*named);
        if (!picked || picked->kind != "power")
            reject("VARIANT_UNAVAILABLE");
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

    // Estimating: a fixed number of modules per supply.
    if (quote.estimating) {
        const Variant *defaultSupply = nullptr;
        if (defaultPowerSku) {
            defaultSupply = quote.available(*defaultPowerSku);
            if (defaultSupply && defaultSupply->kind != "power")
                defaultSupply = nullptr;
        }
        std::optional<std::string> powerBrand = quote.powerBrandId;
        if ((!powerBrand || powerBrand->empty()) && defaultSupply)
            powerBrand = defaultSupply->brand;

        const Variant *supply = nullptr;
        if (own) {
            supply = nullptr;
        } else if (const auto named = quote.equipmentSku("power")) {
            supply = quote.available(*named);
        } else if (defaultSupply &&
                   !(powerBrand && !powerBrand->empty() && defaultSupply->brand != powerBrand)) {
            supply = defaultSupply;
        } else {
            struct Candidate {
                const Variant *variant;
                std::optional<std::int64_t> price;
                std::int64_t sortOrder;
            };
            std::vector<Candidate> candidates;
            for (const auto &variant : quote.variants) {
                if (variant.kind == "power" && quote.brandMatches(variant, powerBrand))
                    candidates.push_back({&variant, quote.priceIn(quote.publicPrices, variant.sku),
                                          quote.variantSortOrder(variant)});
            }
            stableSort<Candidate>(candidates, [](const Candidate &a, const Candidate &b) {
                if (const int order = comparePrice(a.price, b.price))
                    return order;
                return compareValues(a.sortOrder, b.sortOrder);
            });
            if (!candidates.empty())
                supply = candidates.front().variant;
        }

        const auto modulesPerSupply = boundedInteger(
            firstOf({drawing("modulesPerSupply"), member(input, "loadTier"), member(*quote.rules, "loadTier")}),
            1, 32, kInvalidPower);
        const std::int64_t quantity = own ? 0 : ceilDiv(quote.screen.modules, modulesPerSupply);

        Json ratedWatts = nullptr;
        if (supply) {
            if (const auto *watts = member(quote.spec(*supply), "watts")) {
                const Big rated = powerDecimal(watts) * quantity;
                quote.ratedWatts = rated;
                ratedWatts = asDecimal(rated);
            }
        }

        entry["status"] = own ? "own" : (supply ? "selected" : "unavailable");
        entry["sku"] = supply ? Json(supply->sku) : Json(nullptr);
        entry["quantity"] = quantity;
        entry["capacity"] = modulesPerSupply;
        entry["ratedWatts"] = ratedWatts;
        quote.powerQuantity = quantity;

        if (supply)
            quote.add("power", "equipment", *supply, std::to_string(quantity));
        else if (!own)
            quote.unlisted("power", "开关电源", "台", std::to_string(quantity));
        return;
    }

    // Review: nothing can be planned from the data at hand.
    const bool moduleHasWatts = member(moduleSpec, "watts") != nullptr;
    const bool review = drawingPower ? (picked && picked->referenceOnly)
                                     : (!picked || picked->referenceOnly || !moduleHasWatts);
    if (review) {
        entry["status"] = own ? "own" : "unavailable";
        entry["quantity"] = nullptr;
        if (own)
            return;
        const Variant *supply = picked;
        if (!supply) {
            const bool byBrand = quote.powerBrandId && !quote.powerBrandId->empty();
            for (const auto &variant : quote.variants) {
                if (variant.kind != "power" || !variant.referenceOnly)
                    continue;
                if (byBrand ? variant.brand == quote.powerBrandId
                            : (defaultPowerSku && variant.sku == *defaultPowerSku)) {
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
        return;
    }

    // Planning: group the columns and count the supplies per group.
    const Json *supplySpec = picked ? &quote.spec(*picked) : nullptr;
    PowerConfig config;
    config.supplyWatts = firstOf({drawing("supplyWatts"), supplySpec ? member(*supplySpec, "watts") : nullptr});
    config.moduleWatts = firstOf({drawing("moduleWatts"), member(moduleSpec, "watts")});
    const auto *loadBps = firstOf({drawing("loadBps"), member(input, "loadBps")});
    config.loadBps = loadBps ? *loadBps : Json(8000);
    config.modulesPerSupply =
        firstOf({drawing("modulesPerSupply"), member(input, "loadTier"), member(*quote.rules, "loadTier")});
    const auto *groupColumns = drawing("groupColumns");
    config.groupColumns = groupColumns ? *groupColumns : Json(3);
    config.ratedModules = supplySpec ? member(*supplySpec, "maxModules") : nullptr;

    const auto plan = powerPlan(quote.screen, config);
    if (!plan)
        quote.warn("CAPACITY_EXCEEDED", "power");

    if (!own) {
        bool incompatible = !picked || !quote.linked(quote.module->sku, picked->sku, "module_power");
        if (!incompatible) {
            const auto *supplyVoltage = member(*supplySpec, "voltage");
            const auto *moduleVoltage = member(moduleSpec, "voltage");
            if (supplyVoltage && moduleVoltage && powerDecimal(supplyVoltage) != powerDecimal(moduleVoltage))
                incompatible = true;
        }
        if (incompatible)
            quote.warn("NO_COMPATIBLE_DEVICE", "power");
    }

    if (drawingPower && picked && moduleHasWatts) {
        const bool mismatch =
            powerDecimal(drawing("supplyWatts")) != powerDecimal(member(*supplySpec, "watts")) ||
            powerDecimal(drawing("voltage")) != powerDecimal(member(*supplySpec, "voltage")) ||
            powerDecimal(drawing("moduleWatts")) != powerDecimal(member(moduleSpec, "watts"));
        if (mismatch)
            quote.warn("DRAWING_POWER_SPEC_MISMATCH", "power");
    }

    entry["status"] = own ? "own" : ((!picked || !plan) ? "unavailable" : "selected");
    entry["sku"] = picked ? Json(picked->sku) : Json(nullptr);
    if (plan) {
        for (auto it = plan->map.begin(); it != plan->map.end(); ++it)
            entry[it.key()] = it.value();
        quote.ratedWatts = plan->ratedWatts;
        quote.powerQuantity = plan->quantity;
    }

    if (picked && !own)
        quote.add("power", "equipment", *picked,
                  plan ? std::optional<std::string>(std::to_string(plan->quantity)) : std::nullopt);
}

}  // namespace quote_engine_detail
