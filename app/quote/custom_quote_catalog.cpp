/*
 * Reads, combines and filters a JSON map of quote rows, handing back new values instead of
 * changing the map. The list readers drop malformed entries, and the other operations start from
 * those readers, so they see only object rows and integer tiers. Rows are matched through field,
 * which reads a missing member as null, and keyOf, which turns a value into text that can be
 * hashed. A cut made by forSelection can later be compared with another by sameSelection.
 */
#include "app/quote/custom_quote_catalog.h"

#include "app/quote/quote_engine.h"
#include "app/services/json_fields.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace catalogrows {

const CustomQuoteCatalog::Json &field(const CustomQuoteCatalog::Json &row, const char *key) {
    // The static null outlives the call, so a reference to it stays valid; any other result lives
    // only as long as `row` does.
    static const CustomQuoteCatalog::Json none;
    const auto it = row.find(key);
    return it == row.end() ? none : *it;
}

std::string keyOf(const CustomQuoteCatalog::Json &value) {
    // The JSON text keeps types apart: the number 1 gives 1, the string gives "1" with its quotes.
    // The replace handler writes invalid UTF-8 as U+FFFD where the default one would throw.
    return value.dump(-1, ' ', false, CustomQuoteCatalog::Json::error_handler_t::replace);
}

}  // namespace catalogrows

namespace {

using Json = CustomQuoteCatalog::Json;
using catalogrows::field;
using catalogrows::keyOf;

Json selection(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(); }

// Rows of `first` then `second`, one per value of `keyField`: a later row
// replaces an earlier one in its place.
Json unite(const Json &first, const Json &second, const char *keyField) {
    Json united = Json::array();
    std::unordered_map<std::string, std::size_t> places;
    for (const Json *list : {&first, &second}) {
        for (const Json &row : *list) {
            // The current size is the place the row gets if its key is new; for a known key
            // emplace keeps the old place. Ids a, b united with b, c give a, the second b, c. Rows
            // without the field share the key of null, so only the last of them remains.
            const auto [it, added] = places.emplace(keyOf(field(row, keyField)), united.size());
            if (added)
                united.push_back(row);
            else
                united[it->second] = row;
        }
    }
    return united;
}

std::unordered_set<std::string> keysOf(const Json &rows, const char *keyField) {
    std::unordered_set<std::string> keys;
    for (const Json &row : rows)
        keys.insert(keyOf(field(row, keyField)));
    return keys;
}

// Keeps the order of the rows and any duplicates; a row without the field passes only if `keys`
// holds the key of null.
Json rowsWhere(const Json &rows, const char *keyField, const std::unordered_set<std::string> &keys) {
    Json kept = Json::array();
    for (const Json &row : rows)
        if (keys.count(keyOf(field(row, keyField)))) kept.push_back(row);
    return kept;
}

// The public list under `key`, or an empty list when it is missing or no list.
Json publicList(const Json &publicCatalog, const char *key) {
    const auto it = publicCatalog.find(key);
    return it != publicCatalog.end() && it->is_array() ? *it : Json::array();
}

}  // namespace

CustomQuoteCatalog::CustomQuoteCatalog(Json data) {
    if (data.is_object()) m_data = std::move(data);
}

CustomQuoteCatalogPtr CustomQuoteCatalog::empty() {
    // Built once on the first call. Callers share the object, so two empty results also have the
    // same identity.
    static const auto instance = std::make_shared<const CustomQuoteCatalog>();
    return instance;
}

Json CustomQuoteCatalog::rows(const Json &value) {
    Json list = Json::array();
    if (!value.is_array()) return list;
    for (const Json &row : value)
        if (row.is_object()) list.push_back(row);
    return list;
}

Json CustomQuoteCatalog::brands() const { return rows(field(m_data, "brands")); }

Json CustomQuoteCatalog::items() const { return rows(field(m_data, "items")); }

Json CustomQuoteCatalog::variants() const { return rows(field(m_data, "variants")); }

std::vector<std::int64_t> CustomQuoteCatalog::loadTiers() const {
    std::vector<std::int64_t> tiers;
    const Json &list = field(m_data, "loadTiers");
    if (!list.is_array()) return tiers;
    for (const Json &tier : list)
        if (const auto value = jsonfields::int64Of(tier)) tiers.push_back(*value);
    return tiers;
}

// Counts what the readers return, so a list holding nothing but malformed rows is empty too.
bool CustomQuoteCatalog::isEmpty() const { return items().empty() && loadTiers().empty(); }

Json CustomQuoteCatalog::writableData() const {
    Json data = Json::object();
    data["brands"] = brands();
    data["items"] = items();
    data["variants"] = variants();
    data["loadTiers"] = loadTiers();
    return data;
}

Json CustomQuoteCatalog::merge(const Json &publicCatalog) const {
    std::unordered_map<std::string, Json> variantsByItem;
    for (const Json &variant : variants()) {
        // try_emplace leaves an existing group alone, so the variants of one item gather in their
        // catalog order.
        Json &group = variantsByItem.try_emplace(keyOf(field(variant, "itemId")), Json::array()).first->second;
        group.push_back(variant);
    }

    // Starting from a copy of the whole public map carries its other keys over unchanged.
    Json merged = publicCatalog.is_object() ? publicCatalog : Json::object();
    Json brandRows = publicList(merged, "brands");
    Json models = publicList(merged, "models");
    Json options = publicList(merged, "options");
    for (const Json &brand : brands())
        brandRows.push_back(brand);
    // Taken by value because the item gains a member and is then moved into its list.
    for (Json item : items()) {
        const auto group = variantsByItem.find(keyOf(field(item, "id")));
        // Replaces any "variants" the row already had; an item without variants gets an empty
        // list, so the key is present on each custom item.
        item["variants"] = group == variantsByItem.end() ? Json::array() : group->second;
        (field(item, "kind") == "module" ? models : options).push_back(std::move(item));
    }
    merged["brands"] = std::move(brandRows);
    merged["models"] = std::move(models);
    merged["options"] = std::move(options);
    return merged;
}

CustomQuoteCatalog CustomQuoteCatalog::including(const CustomQuoteCatalog &other) const {
    std::vector<std::int64_t> tiers = loadTiers();
    const std::vector<std::int64_t> otherTiers = other.loadTiers();
    tiers.insert(tiers.end(), otherTiers.begin(), otherTiers.end());
    // std::unique drops only equal neighbours, so the sort has to come first: 500, 1000 with 500,
    // 750 becomes 500, 750, 1000.
    std::sort(tiers.begin(), tiers.end());
    tiers.erase(std::unique(tiers.begin(), tiers.end()), tiers.end());

    Json data = Json::object();
    data["loadTiers"] = tiers;
    // `other` goes second in each union, so its row wins where both catalogs have the same key.
    data["brands"] = unite(brands(), other.brands(), "id");
    data["items"] = unite(items(), other.items(), "id");
    data["variants"] = unite(variants(), other.variants(), "sku");
    return CustomQuoteCatalog(std::move(data));
}

Json CustomQuoteCatalog::forSelection(const std::optional<QString> &moduleSku,
                                      const std::optional<QString> &controlBrandId,
                                      const std::optional<QString> &powerBrandId) const {
    const Json allVariants = variants();
    const Json sku = selection(moduleSku);
    const Json control = selection(controlBrandId);
    const Json power = selection(powerBrandId);

    Json moduleItem;
    for (const Json &variant : allVariants) {
        // The first variant with the SKU decides the item. Without a hit moduleItem stays null,
        // which matches only a module row whose id is absent or null.
        if (field(variant, "sku") == sku) {
            moduleItem = field(variant, "itemId");
            break;
        }
    }

    Json selected = Json::array();
    for (const Json &item : items()) {
        const Json &kind = field(item, "kind");
        // Kinds other than module and power, whatever they are, go by the control brand.
        const bool chosen = kind == "module"  ? field(item, "id") == moduleItem
                            : kind == "power" ? field(item, "brandId") == power
                                              : field(item, "brandId") == control;
        if (chosen) selected.push_back(item);
    }
    if (selected.empty()) return Json();

    Json subset = Json::object();
    subset["items"] = selected;
    // Both lists are narrowed by the selected items, so a brand or variant that no selected item
    // refers to stays out of the subset.
    subset["brands"] = rowsWhere(brands(), "id", keysOf(selected, "brandId"));
    subset["variants"] = rowsWhere(allVariants, "itemId", keysOf(selected, "id"));
    return subset;
}

// Compares ids only: an item whose other fields differ still counts as present, and brands and
// variants are not looked at.
bool CustomQuoteCatalog::contains(const CustomQuoteCatalog &other) const {
    const auto ids = keysOf(items(), "id");
    for (const Json &item : other.items())
        if (!ids.count(keyOf(field(item, "id")))) return false;
    const std::vector<std::int64_t> tiers = loadTiers();
    const std::unordered_set<std::int64_t> present(tiers.begin(), tiers.end());
    for (const std::int64_t tier : other.loadTiers())
        if (!present.count(tier)) return false;
    return true;
}

bool CustomQuoteCatalog::sameSelection(const Json &a, const Json &b) {
    // Settles null before hashing, so quoteCalculationHash receives two subsets that are not null.
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    try {
        return quoteCalculationHash(a) == quoteCalculationHash(b);
    } catch (const std::exception &) {
        return false;
    }
}
