#pragma once

// State and steps of one quote calculation. Internal to the engine: the
// public entry points are in quote_engine.h.
#include "app/quote/quote_decimal.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quote_engine_detail {

// ---- Reading documents -------------------------------------------------
// Absent keys and null values read alike; wrong shapes raise QuoteDataError
// (the catalog broke its contract), never a rejection code.

const Json *member(const Json &map, std::string_view key);  // nullptr when absent or null
bool hasKey(const Json &map, std::string_view key);         // present, even when null
bool isTrue(const Json &map, std::string_view key);         // only the JSON value true
const std::string &textField(const Json &map, std::string_view key, const std::string &where);
std::optional<std::string> optionalText(const Json &map, std::string_view key, const std::string &where);
std::int64_t integerField(const Json &map, std::string_view key, const std::string &where);
std::optional<std::int64_t> optionalInteger(const Json &map, std::string_view key, const std::string &where);
// A list of maps; an absent or non-list value is malformed.
const Json &rowsField(const Json &map, std::string_view key, const std::string &where);

// ---- Calculation state -------------------------------------------------

inline constexpr const char *kEquipmentKinds[] = {"power",     "receiver", "processor",
                                                  "structure", "cabinet",  "distribution"};
bool isEquipmentKind(std::string_view kind);

struct Variant {
    const Json *row = nullptr;   // the variant map
    const Json *item = nullptr;  // its item map (the last active one with that id)
    std::string sku;
    std::string itemId;
    std::string kind;  // the item's "kind"
    std::optional<std::string> brand;
    bool referenceOnly = false;
};

struct Screen {
    Json map;  // the result's "screen", keys in their order
    std::int64_t cols = 0, rows = 0, modules = 0;
    std::int64_t moduleWidthPx = 0, moduleHeightPx = 0;
    std::int64_t widthPx = 0, heightPx = 0, totalPixels = 0;
    Big moduleWidth, moduleHeight;  // oriented, at scale 10^6
    Big width, height;              // at scale 10^6
    std::optional<Big> border;
    std::string areaText;
    std::optional<std::string> structureAreaText;
};

struct Partition {
    std::int64_t row, col, rows, cols, pixels;
};

struct Port {
    std::int64_t pixels = 0;
    std::vector<std::int64_t> receivers;  // 1-based partition numbers
};

struct ControlPlan {
    std::vector<Partition> partitions;
    std::vector<Port> ports;
    std::int64_t receiverCount() const { return std::int64_t(partitions.size()); }
    Json toJson() const;  // {"receiverCount", "partitions", "ports"}
};

struct ReceiverGrid {
    std::int64_t columns = 0, count = 0, rows = 0;
    Big unused;
};

struct Line {
    Json fields;                          // the result line without prices
    std::optional<std::int64_t> baseFen;  // the price before markup, when visible
};

struct Quote {
    Quote(const Json &document, const Json &calculation, const Json &input, bool accountPricing)
        : document(document), calculation(calculation), input(input), accountPricing(accountPricing) {}

    const Json &document;
    const Json &calculation;
    const Json &input;
    const bool accountPricing;

    const Json *rules = nullptr;
    const Json *defaultSkus = nullptr;   // map or nullptr
    const Json *prices = nullptr;        // the price list used, map or nullptr (empty)
    const Json *publicPrices = nullptr;  // map
    bool visible = false;
    bool estimating = false;

    std::vector<Variant> variants;  // the available variants in index order
    std::unordered_map<std::string, std::size_t> variantIndex;
    std::unordered_map<std::string, const Json *> items;
    std::unordered_set<std::string> customSkus;
    std::unordered_set<std::string> brands;

    struct Link {
        std::string from, to, relation;
    };
    std::vector<Link> links;
    std::set<std::tuple<std::string, std::string, std::string>> linkSet;

    const Variant *module = nullptr;
    Screen screen;
    const Json *equipmentSkus = nullptr;                      // map or nullptr
    const Json *equipmentChoices = nullptr;                   // map or nullptr
    std::optional<std::string> controlBrandId, powerBrandId;  // empty means any

    bool integratedCabinet = false;
    bool powerWithCabinet = false;
    bool receiversWithCabinet = false;

    // Kept from the power step for the distribution and accessory steps.
    std::optional<Big> ratedWatts;
    std::optional<std::int64_t> powerQuantity;
    // Kept from the control step for the accessories.
    std::optional<std::int64_t> receiverCount;

    std::vector<Line> lines;
    Json issues = Json::array();
    Json equipment = Json::object();

    // Lookups.
    const Variant *available(std::string_view sku) const;
    const Variant *availableOfKind(const Json *sku, std::string_view kind) const;
    bool linked(const std::string &from, const std::string &to, const char *relation) const;
    bool brandMatches(const Variant &variant, const std::optional<std::string> &brand) const;
    std::optional<std::string> selection(std::string_view kind) const;
    std::optional<std::string> equipmentSku(std::string_view kind) const;
    std::string choice(std::string_view kind) const;  // "default" when not given
    bool suppliedByCustomer(std::string_view kind) const;
    const Json &spec(const Variant &variant) const;
    std::int64_t variantSortOrder(const Variant &variant) const;
    std::int64_t itemSortOrder(const Variant &variant) const;
    std::optional<std::int64_t> priceIn(const Json *list, const std::string &sku) const;
    std::optional<std::int64_t> price(const std::string &sku) const;  // none while hidden

    // Results.
    void warn(const char *code, const std::string &field);
    void add(const std::string &lineKey, const char *group, const Variant &variant,
             std::optional<std::string> quantity);
    void unlisted(const std::string &lineKey, const char *name, const char *unit, std::optional<std::string> quantity,
                  const char *specification = "");
};

// Stable sort by a three-way comparator; equal items keep their order.
template <typename T>
void stableSort(std::vector<T> &items, const std::function<int(const T &, const T &)> &compare) {
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return compare(a, b) < 0; });
}

// ---- Steps -------------------------------------------------------------

Screen layoutScreen(const Json &layout, const Json &moduleSpec);
std::int64_t nearestCount(const Big &target, const Big &module);

void powerStep(Quote &quote);

void controlStep(Quote &quote);
std::optional<ControlPlan> controlPlan(const Screen &screen, const Json &receiverSpec, const Json &processorSpec);
ReceiverGrid catalogReceiverGrid(const Screen &screen, const Json &receiverSpec);
ControlPlan catalogControlPlan(const Screen &screen, const ReceiverGrid &grid);

// Validity, custom lines, amounts, warnings and the result map.
Json finishQuote(Quote &quote);

}  // namespace quote_engine_detail
