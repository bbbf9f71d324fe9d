// The control step: receiver cards, video processors and their plans.
#include "app/quote/quote_context.h"

namespace quote_engine_detail {

namespace {

// Pixels one network port carries in the estimating mode.
constexpr std::int64_t kPortPixels = 655000;
// Largest number of cards for which the compatibility mode lays out a plan.
constexpr std::int64_t kMaxCards = 1000;

std::int64_t specInteger(const Json &spec, std::string_view key, const char *what) {
    return integerField(spec, key, what);
}

// "controlModes" as texts; absent reads as none.
std::vector<std::string> controlModes(const Json &spec) {
    std::vector<std::string> modes;
    const auto *value = member(spec, "controlModes");
    if (!value) return modes;
    // A value that is no list breaks the catalog's contract and raises, while an entry that is no
    // text is merely skipped.
    if (!value->is_array()) malformed("processor spec \"controlModes\" is not a list");
    for (const auto &mode : *value) {
        if (mode.is_string()) modes.push_back(mode.get<std::string>());
    }
    return modes;
}

bool contains(const std::vector<std::string> &values, std::string_view value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string upperAscii(std::string text) {
    for (auto &c : text) {
        // Only ASCII letters change, 32 being the distance between the cases. The bytes of
        // multi-byte UTF-8 characters lie outside this range and stay as they are.
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    }
    return text;
}

// Missing information on either side counts as a fit. Otherwise the receiver's text is split at
// commas and slashes, and one part must equal the wanted connector as a whole, ignoring ASCII case
// and surrounding blanks. A module's "c" fits a receiver's "A/B, C" through its third part, but
// "A" does not fit "AB".
bool fitsConnector(const Json &receiverSpec, const std::optional<std::string> &connector) {
    if (!connector || connector->empty()) return true;
    const auto receiverConnector = optionalText(receiverSpec, "connector", "receiver spec");
    if (!receiverConnector) return true;
    const std::string wanted = trimmed(upperAscii(*connector));
    const std::string all = upperAscii(*receiverConnector);
    std::size_t start = 0;
    // `start` may equal the size, after a trailing separator or for an empty text; substr then
    // gives an empty last part instead of throwing.
    while (start <= all.size()) {
        const auto end = all.find_first_of(",/", start);
        const auto part = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (trimmed(part) == wanted) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Ports are numbered from 1 by their position, and the receivers listed under them are partition
// numbers from 1 as well. The row and col of a partition are offsets in modules and start at 0.
Json ControlPlan::toJson() const {
    Json map = Json::object();
    map["receiverCount"] = receiverCount();
    Json partitionList = Json::array();
    for (const auto &p : partitions) {
        Json entry = Json::object();
        entry["row"] = p.row;
        entry["col"] = p.col;
        entry["rows"] = p.rows;
        entry["cols"] = p.cols;
        entry["pixels"] = p.pixels;
        partitionList.push_back(std::move(entry));
    }
    map["partitions"] = std::move(partitionList);
    Json portList = Json::array();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Json entry = Json::object();
        entry["port"] = std::int64_t(i + 1);
        entry["pixels"] = ports[i].pixels;
        entry["receivers"] = ports[i].receivers;
        portList.push_back(std::move(entry));
    }
    map["ports"] = std::move(portList);
    return map;
}

// Tries each card width c in modules, gives it the greatest height r that the card's limits allow,
// tiles the screen with such cards and strings them onto ports in row order. The plan with the
// fewest cards is kept, then the one with the fewest ports. The result is empty when the screen
// exceeds the processor's limits or no tiling gets by with its ports.
std::optional<ControlPlan> controlPlan(const Screen &screen, const Json &receiverSpec, const Json &processorSpec) {
    const char *receiver = "receiver spec";
    const char *processor = "processor spec";
    // The limits are inclusive: a screen of exactly the processor's maximum passes.
    if (screen.widthPx > specInteger(processorSpec, "maxWidthPx", processor) ||
        screen.heightPx > specInteger(processorSpec, "maxHeightPx", processor) ||
        screen.totalPixels > specInteger(processorSpec, "maxPixels", processor))
        return std::nullopt;

    const auto ports = specInteger(processorSpec, "ports", processor);
    const auto pixelsPerPort = specInteger(processorSpec, "pixelsPerPort", processor);
    const auto receiverPixels = specInteger(receiverSpec, "maxPixels", receiver);
    const auto receiverWidth = specInteger(receiverSpec, "maxWidthPx", receiver);
    const auto receiverHeight = specInteger(receiverSpec, "maxHeightPx", receiver);

    // Module pixels are at least 1 (the layout refuses less) and at most
    // the screen's total, so the product fits.
    const std::int64_t modulePixels = screen.moduleWidthPx * screen.moduleHeightPx;
    // One card hangs on one port, so the smaller of the two pixel limits counts. With 65536 pixels
    // per card, 650000 per port and modules of 64 by 32, a card takes 65536 / 2048 = 32 modules.
    const std::int64_t perCard = std::min(receiverPixels, pixelsPerPort) / modulePixels;
    const std::int64_t columnBound = receiverWidth / screen.moduleWidthPx;
    const std::int64_t rowBound = receiverHeight / screen.moduleHeightPx;

    std::optional<ControlPlan> kept;
    // A width beyond perCard would leave the card no full row. If a module is wider than the card,
    // columnBound is 0 and the loop does not run.
    const std::int64_t lastColumns = std::min({screen.cols, columnBound, perCard});
    for (std::int64_t c = 1; c <= lastColumns; ++c) {
        const std::int64_t r = std::min({screen.rows, rowBound, perCard / c});
        // A module taller than the card makes rowBound 0. Going on with r = 0 would divide by
        // zero, and the tiling loop would never advance.
        if (r < 1) continue;
        // Partly used cards at the edges count in full: 10 by 6 modules with c = 4 and r = 3 need
        // 3 * 2 = 6 cards.
        const std::int64_t cards = ceilDiv(screen.cols, c) * ceilDiv(screen.rows, r);
        // Skips hopeless widths before building their tiling. An equal number of cards goes on,
        // because it can still win with fewer ports.
        if (cards > kMaxCards || (kept && kept->receiverCount() < cards)) continue;

        ControlPlan plan;
        plan.partitions.reserve(std::size_t(cards));
        for (std::int64_t row = 0; row < screen.rows; row += r) {
            // The last band and the last column take what is left: 10 columns with c = 4 are cut
            // into 4, 4 and 2.
            const auto bandRows = std::min(r, screen.rows - row);
            for (std::int64_t col = 0; col < screen.cols; col += c) {
                const auto pieceCols = std::min(c, screen.cols - col);
                plan.partitions.push_back({row, col, bandRows, pieceCols, bandRows * pieceCols * modulePixels});
            }
        }
        for (std::size_t i = 0; i < plan.partitions.size(); ++i) {
            const auto pixels = plan.partitions[i].pixels;
            // Fills the current port until the next card no longer fits: with 650000 pixels per
            // port and cards of 200000, three share a port and the fourth opens another. A single
            // card always fits an empty port, since perCard is capped by pixelsPerPort.
            if (plan.ports.empty() || plan.ports.back().pixels + pixels > pixelsPerPort) plan.ports.emplace_back();
            plan.ports.back().pixels += pixels;
            plan.ports.back().receivers.push_back(std::int64_t(i + 1));
        }
        // Plans with more cards than the kept one were skipped earlier, so the port comparison
        // decides only between equal card counts. On a full tie the earlier, narrower card stays.
        // A plan needing too many ports is dropped and does not stop later widths with more cards.
        if (std::int64_t(plan.ports.size()) <= ports &&
            (!kept || cards < kept->receiverCount() || plan.ports.size() < kept->ports.size()))
            kept = std::move(plan);
    }
    return kept;
}

ReceiverGrid catalogReceiverGrid(const Screen &screen, const Json &receiverSpec) {
    const auto w = screen.moduleWidthPx;
    const auto h = screen.moduleHeightPx;
    const auto moduleCols = optionalInteger(receiverSpec, "moduleCols", "receiver spec");
    const auto moduleRows = optionalInteger(receiverSpec, "moduleRows", "receiver spec");
    // A card of no module columns or rows would divide by zero.
    if ((moduleCols && *moduleCols < 1) || (moduleRows && *moduleRows < 1))
        malformed("receiver spec \"moduleCols\"/\"moduleRows\" is not a positive count");

    // A missing moduleCols counts as 1 and a missing moduleRows as 12. With moduleCols 2 and
    // modules of 64 by 32, a card spans 2 * (128 / 64) = 4 across and min(12, 1350 / 32 = 42) = 12
    // down. The lower bound of 1 covers modules larger than 128 or 1350 pixels, and Big keeps a
    // huge moduleCols from overflowing the product.
    const Big across = Big(moduleCols.value_or(1)) * std::max<std::int64_t>(128 / w, 1);
    const std::int64_t down = std::min(moduleRows.value_or(12), std::max<std::int64_t>(1350 / h, 1));

    ReceiverGrid grid;
    grid.columns = ceilDiv(Big(screen.cols), across).convert_to<std::int64_t>();
    grid.rows = ceilDiv(screen.rows, down);
    // Adds card rows until the fullest card stays within kPortPixels. Take 32 by 48 modules of 64
    // by 32 pixels and a card of 16 by 24: two rows put 24 * 16 * 2048 = 786432 pixels on a card,
    // three put 16 * 16 * 2048 = 524288, so it stops at 3. It also stops at one card row per
    // module row, even if the load is still too high; columns are never added.
    while (grid.rows < screen.rows) {
        const Big load = Big(ceilDiv(screen.rows, grid.rows)) * ceilDiv(screen.cols, grid.columns) * w * h;
        if (load <= kPortPixels) break;
        ++grid.rows;
    }
    grid.count = grid.columns * grid.rows;
    // Slots are counted at the card's full size, also after rows were added: 2 * 3 cards of 16 by
    // 24 have 2304 slots, of which 1536 modules leave 768 unused.
    grid.unused = Big(grid.count) * across * down - Big(screen.modules);
    return grid;
}

// Spreads the modules evenly over the grid instead of filling cards to the brim, so the sizes of
// two cards differ by at most one module each way. The grid must have at least one row and one
// column, as both are divisors here.
ControlPlan catalogControlPlan(const Screen &screen, const ReceiverGrid &grid) {
    const std::int64_t modulePixels = screen.moduleWidthPx * screen.moduleHeightPx;
    auto sizes = [](std::int64_t total, std::int64_t parts) {
        std::vector<std::int64_t> result(std::size_t(parts), total / parts);
        const auto extra = total % parts;
        // The larger parts go last: 10 over 4 gives a base of 2 with 2 left over, hence 2, 2, 3,
        // 3.
        for (std::int64_t i = parts - extra; i < parts; ++i)
            result[std::size_t(i)] += 1;
        return result;
    };
    const auto rowSizes = sizes(screen.rows, grid.rows);
    const auto colSizes = sizes(screen.cols, grid.columns);

    ControlPlan plan;
    std::int64_t row = 0;
    for (std::size_t i = 0; i < rowSizes.size(); ++i) {
        std::int64_t col = 0;
        for (std::size_t j = 0; j < colSizes.size(); ++j) {
            const auto pixels = rowSizes[i] * colSizes[j] * modulePixels;
            // With several columns each card row starts a new port, even if the last one has room:
            // two rows of three cards at 100000 pixels use two ports of 300000. In a single column
            // the cards share ports down the rows.
            const bool rowStart = j == 0 && grid.columns > 1;
            if (plan.ports.empty() || rowStart || plan.ports.back().pixels + pixels > kPortPixels)
                plan.ports.emplace_back();
            plan.partitions.push_back({row, col, rowSizes[i], colSizes[j], pixels});
            plan.ports.back().pixels += pixels;
            // The partition was just appended, so the list's size is its number counted from 1.
            plan.ports.back().receivers.push_back(std::int64_t(plan.partitions.size()));
            col += colSizes[j];
        }
        row += rowSizes[i];
    }
    return plan;
}

namespace {

// What the quote asks of the control devices.
struct ControlRequest {
    std::string mode;
    // "own" keeps the device out of the quote's lines; it does not by itself stop a plan from
    // being laid out.
    bool receiverOwn = false;
    bool processorOwn = false;
    // When given, it narrows the candidates to this SKU, for an "own" device too, so that the plan
    // can use its spec.
    std::optional<std::string> receiverSku;
    std::optional<std::string> processorSku;
};

// What the step settled on: the plan, if any, and the devices.
struct ControlChoice {
    std::optional<ControlPlan> plan;
    // Points into quote.variants, which must stay unchanged while the choice is in use. In the
    // estimating mode it may be null although there is a plan.
    const Variant *receiver = nullptr;
    const Variant *processor = nullptr;
    // Tells the two warnings apart when there is no plan: devices were found but lack capacity, or
    // no linked pair was found at all.
    bool tried = false;  // some linked pair was laid out
};

using VariantsBySku = std::unordered_map<std::string, const Variant *>;

// The input goes before the rules, and only an absent or null value falls back to them. A wrong
// value in the input is rejected even if the rules hold a good one.
std::string controlMode(const Quote &quote) {
    const auto *modeValue = member(quote.input, "controlMode");
    if (!modeValue) modeValue = member(*quote.rules, "controlMode");
    if (!modeValue || !modeValue->is_string() ||
        (*modeValue != "sync" && *modeValue != "async" && *modeValue != "dual"))
        reject("INVALID_CONTROL_MODE");
    return modeValue->get<std::string>();
}

ControlRequest controlRequest(const Quote &quote) {
    ControlRequest request;
    request.mode = controlMode(quote);
    request.receiverOwn = quote.choice("receiver") == "own";
    request.processorOwn = quote.choice("processor") == "own";
    request.receiverSku = quote.equipmentSku("receiver");
    request.processorSku = quote.equipmentSku("processor");
    return request;
}

// The compatibility mode's devices: receivers with the module's connector
// and linked to the module, processors that run the mode.
void compatibleDevices(const Quote &quote, const ControlRequest &request, const Json &moduleSpec,
                       VariantsBySku &receivers, VariantsBySku &processors) {
    const Json *moduleConnector = member(moduleSpec, "connector");
    const bool byBrand = quote.controlBrandId && !quote.controlBrandId->empty();
    for (const auto &variant : quote.variants) {
        // With a brand set, a variant that names no brand is left out as well.
        if (variant.referenceOnly || (byBrand && variant.brand != quote.controlBrandId)) continue;
        if (variant.kind == "receiver") {
            if (request.receiverSku && variant.sku != *request.receiverSku) continue;
            // For an "own" device without a SKU there is no spec to calculate with, so no receiver
            // is listed and no pair can form. The processors follow the same rule.
            if (request.receiverOwn && !request.receiverSku) continue;
            const Json *connector = member(quote.spec(variant), "connector");
            // Stricter than fitsConnector: both connectors are absent or both are equal as JSON
            // values, so a list such as "A/B" does not match "A".
            const bool sameConnector = (!connector && !moduleConnector) ||
                                       (connector && moduleConnector && *connector == *moduleConnector);
            if (sameConnector && quote.linked(quote.module->sku, variant.sku, "module_receiver"))
                receivers.emplace(variant.sku, &variant);
        } else if (variant.kind == "processor") {
            if (request.processorSku && variant.sku != *request.processorSku) continue;
            if (request.processorOwn && !request.processorSku) continue;
            const auto modes = controlModes(quote.spec(variant));
            // A "dual" processor serves each of the three modes, whereas a request for "dual" is
            // met only by a processor that lists it.
            if (contains(modes, request.mode) || contains(modes, "dual")) processors.emplace(variant.sku, &variant);
        }
    }
}

struct PairPlan {
    ControlPlan plan;
    const Variant *receiver;
    const Variant *processor;
    // Used only to rank pairs with the same number of cards; empty when the pair cannot be priced.
    std::optional<Big> cost;
};

// The pair's price, when prices show and both are priced.
std::optional<Big> pairCost(const Quote &quote, const ControlPlan &plan, const Variant &receiver,
                            const Variant &processor) {
    if (!quote.visible) return std::nullopt;
    const auto receiverPrice = quote.price(receiver.sku);
    const auto processorPrice = quote.price(processor.sku);
    if (!receiverPrice || !processorPrice) return std::nullopt;
    // One processor serves the whole screen: 6 cards at 5000 and a processor at 120000 make
    // 150000.
    return Big(plan.receiverCount()) * *receiverPrice + *processorPrice;
}

// Fewer cards first, then the lower cost (a priced pair before an unpriced
// one), then the receiver's and the processor's SKU.
bool betterPair(const PairPlan &pair, const PairPlan &best) {
    int order = compareValues(pair.plan.receiverCount(), best.plan.receiverCount());
    if (!order) {
        if (pair.cost && best.cost)
            order = compareValues(*pair.cost, *best.cost);
        else if (pair.cost != std::nullopt || best.cost != std::nullopt)
            order = pair.cost ? -1 : 1;
    }
    // The SKUs settle what is still equal, so the winner does not depend on the order of the
    // links.
    if (!order) order = compareSku(pair.receiver->sku, best.receiver->sku);
    if (!order) order = compareSku(pair.processor->sku, best.processor->sku);
    return order < 0;
}

// Compatibility mode: the best plan over the linked receiver-processor pairs.
ControlChoice compatibleControl(const Quote &quote, const ControlRequest &request, const Json &moduleSpec) {
    VariantsBySku receivers, processors;
    compatibleDevices(quote, request, moduleSpec, receivers, processors);

    ControlChoice choice;
    std::optional<PairPlan> best;
    for (const auto &link : quote.links) {
        if (link.relation != "receiver_processor") continue;
        const auto r = receivers.find(link.from);
        const auto p = processors.find(link.to);
        if (r == receivers.end() || p == processors.end()) continue;
        // Set before the plan is known, so a pair that fails on capacity still counts as tried.
        choice.tried = true;
        auto pairPlan = controlPlan(quote.screen, quote.spec(*r->second), quote.spec(*p->second));
        if (!pairPlan) continue;
        // The cost needs the plan's card count and so has to be taken before the plan is moved
        // into the pair.
        auto cost = pairCost(quote, *pairPlan, *r->second, *p->second);
        PairPlan pair{std::move(*pairPlan), r->second, p->second, std::move(cost)};
        if (!best || betterPair(pair, *best)) best = std::move(pair);
    }
    if (best) {
        choice.plan = std::move(best->plan);
        choice.receiver = best->receiver;
        choice.processor = best->processor;
    }
    return choice;
}

// The estimate's brand: the quote's own, else the default receiver's.
std::optional<std::string> estimateBrand(const Quote &quote) {
    std::optional<std::string> brand = quote.controlBrandId;
    // An empty brand reads as none given. If the default receiver is not available or has no brand
    // either, the result stays empty and the estimate is open to any brand.
    if (!brand || brand->empty()) {
        brand.reset();
        if (quote.defaultSkus) {
            if (const auto sku = optionalText(*quote.defaultSkus, "receiver", "rules \"defaultSkus\"")) {
                if (const auto *defaultReceiver = quote.available(*sku)) brand = defaultReceiver->brand;
            }
        }
    }
    return brand;
}

// The variants of `kind` (only `named` when given) of the brand, in item and
// then variant sort order.
std::vector<const Variant *> sortedCandidates(const Quote &quote, const char *kind,
                                              const std::optional<std::string> &brand,
                                              const std::optional<std::string> &named) {
    struct Keyed {
        const Variant *variant;
        std::int64_t itemOrder, variantOrder;
    };
    std::vector<Keyed> keyed;
    for (const auto &variant : quote.variants) {
        // Unlike compatibleDevices, this does not look at referenceOnly, so such variants can
        // appear in an estimate.
        if (variant.kind != kind || !quote.brandMatches(variant, brand)) continue;
        if (named && variant.sku != *named) continue;
        keyed.push_back({&variant, quote.itemSortOrder(variant), quote.variantSortOrder(variant)});
    }
    // The order matters beyond this list: the later choices keep the earlier candidate when their
    // own criteria tie.
    stableSort<Keyed>(keyed, [](const Keyed &a, const Keyed &b) {
        if (const int order = compareValues(a.itemOrder, b.itemOrder)) return order;
        return compareValues(a.variantOrder, b.variantOrder);
    });
    std::vector<const Variant *> result;
    for (const auto &k : keyed)
        result.push_back(k.variant);
    return result;
}

struct GriddedReceiver {
    const Variant *variant;
    ReceiverGrid grid;
};

// Receivers: those that fit the module's connector, else all; the grid with
// the fewest card rows, then more cards, then fewer unused slots. Without a
// receiver, the grid of an empty spec.
GriddedReceiver estimatedReceiver(const Quote &quote, const std::vector<const Variant *> &candidates,
                                  const std::optional<std::string> &connector) {
    std::vector<const Variant *> pool;
    for (const auto *candidate : candidates) {
        if (fitsConnector(quote.spec(*candidate), connector)) pool.push_back(candidate);
    }
    // A connector that no candidate fits does not empty the estimate; it is then ignored.
    if (pool.empty()) pool = candidates;
    std::vector<GriddedReceiver> grids;
    for (const auto *candidate : pool)
        grids.push_back({candidate, catalogReceiverGrid(quote.screen, quote.spec(*candidate))});
    stableSort<GriddedReceiver>(grids, [](const GriddedReceiver &a, const GriddedReceiver &b) {
        if (const int order = compareValues(a.grid.rows, b.grid.rows)) return order;
        // The arguments are swapped to put the larger count first: of two grids with 2 rows, the
        // one with 6 cards goes before the one with 4.
        if (const int order = compareValues(b.grid.count, a.grid.count)) return order;
        return compareValues(a.grid.unused, b.grid.unused);
    });
    // The empty spec falls back to the default card size, so the number of cards can be estimated
    // even when the catalog has no receiver.
    if (grids.empty()) return {nullptr, catalogReceiverGrid(quote.screen, Json::object())};
    return grids.front();
}

// The processor with the fewest ports that still has enough.
const Variant *fewestPortsProcessor(const Quote &quote, const std::vector<const Variant *> &pool, std::int64_t needed) {
    const Variant *processor = nullptr;
    std::optional<std::int64_t> fewest;
    for (const auto *candidate : pool) {
        const auto ports = optionalInteger(quote.spec(*candidate), "ports", "processor spec");
        // For 5 needed ports among 4, 8 and 16 this picks 8. The strict comparison keeps the first
        // of equals, and the result is null when none has enough.
        if (ports && *ports >= needed && (!fewest || *ports < *fewest)) {
            fewest = ports;
            processor = candidate;
        }
    }
    return processor;
}

// The smallest processor that takes the screen's pixels, else the largest.
const Variant *pixelProcessor(const Quote &quote, const std::vector<const Variant *> &pool) {
    struct Sized {
        const Variant *variant;
        std::int64_t maxPixels;
    };
    std::vector<Sized> sized;
    for (const auto *candidate : pool) {
        if (const auto pixels = optionalInteger(quote.spec(*candidate), "maxPixels", "processor spec"))
            sized.push_back({candidate, *pixels});
    }
    stableSort<Sized>(sized, [](const Sized &a, const Sized &b) { return compareValues(a.maxPixels, b.maxPixels); });
    for (const auto &s : sized) {
        // The list ascends, so the first hit is the smallest that suffices. For 3 million pixels
        // among limits of 2, 4 and 8 million it is the one with 4; for 9 million the fallback
        // gives the one with 8.
        if (s.maxPixels >= quote.screen.totalPixels) return s.variant;
    }
    return sized.empty() ? nullptr : sized.back().variant;
}

// Processors: those of the mode itself, else all; none when a port carries
// more than its share. By ports when any processor names them, else by
// pixels.
const Variant *estimatedProcessor(const Quote &quote, const std::vector<const Variant *> &candidates,
                                  const std::string &mode, const ControlPlan &plan) {
    std::vector<const Variant *> pool;
    for (const auto *candidate : candidates) {
        // Here "dual" does not stand in for another mode; such a processor is considered only when
        // no candidate lists the mode itself.
        if (contains(controlModes(quote.spec(*candidate)), mode)) pool.push_back(candidate);
    }
    if (pool.empty()) pool = candidates;

    bool overloaded = false;
    // catalogControlPlan exceeds the limit only where a single card is too large for a port, which
    // no choice of processor would change.
    for (const auto &port : plan.ports)
        overloaded = overloaded || port.pixels > kPortPixels;
    if (overloaded) return nullptr;
    // A single processor that names its ports switches the whole pool to the port rule, under
    // which those without a port count cannot be chosen.
    bool anyPorts = false;
    for (const auto *candidate : pool)
        anyPorts = anyPorts || optionalInteger(quote.spec(*candidate), "ports", "processor spec").has_value();
    if (anyPorts) return fewestPortsProcessor(quote, pool, std::int64_t(plan.ports.size()));
    return pixelProcessor(quote, pool);
}

// Estimating mode: a plan from the catalog's receiver grid.
ControlChoice estimatedControl(const Quote &quote, const ControlRequest &request, const Json &moduleSpec) {
    const auto brand = estimateBrand(quote);
    const auto receiverCandidates = sortedCandidates(quote, "receiver", brand, request.receiverSku);
    const auto processorCandidates = sortedCandidates(quote, "processor", brand, request.processorSku);
    const auto connector = optionalText(moduleSpec, "connector", "module spec");

    ControlChoice choice;
    const GriddedReceiver receiver = estimatedReceiver(quote, receiverCandidates, connector);
    choice.receiver = receiver.variant;
    // The steps depend on each other: the receiver's grid gives the plan, and the plan's ports
    // decide the processor. A plan always results, so writeControl does not take its branch
    // without one and `tried` can stay false.
    choice.plan = catalogControlPlan(quote.screen, receiver.grid);
    choice.processor = estimatedProcessor(quote, processorCandidates, request.mode, *choice.plan);
    return choice;
}

// The control entry of the equipment, its warnings and its lines.
void writeControl(Quote &quote, const ControlRequest &request, const ControlChoice &choice) {
    // The first match wins: receivers that come with the cabinet are "included" even if the
    // request says "own", and "own" hides that no device was found.
    const char *receiverStatus = quote.receiversWithCabinet ? "included"
                                 : request.receiverOwn      ? "own"
                                 : !choice.receiver         ? "unavailable"
                                                            : "selected";
    const char *processorStatus = request.processorOwn ? "own" : !choice.processor ? "unavailable" : "selected";

    auto &entry = quote.equipment["control"];
    if (!choice.plan) {
        entry = Json::object();
        entry["receiverStatus"] = receiverStatus;
        entry["processorStatus"] = processorStatus;
        // If both devices are "own", a missing plan is no problem of the quote and raises no
        // warning. This path adds no lines and leaves receiverCount unset for the accessories.
        if (!(request.receiverOwn && request.processorOwn))
            quote.warn(choice.tried ? "CAPACITY_EXCEEDED" : "NO_COMPATIBLE_DEVICE", "control");
        return;
    }

    const ControlPlan &plan = *choice.plan;
    entry = plan.toJson();
    entry["receiverSku"] = choice.receiver ? Json(choice.receiver->sku) : Json(nullptr);
    entry["processorSku"] = choice.processor ? Json(choice.processor->sku) : Json(nullptr);
    entry["receiverStatus"] = receiverStatus;
    entry["processorStatus"] = processorStatus;
    entry["reason"] = quote.estimating ? "CATALOG_ESTIMATE" : "COMPATIBILITY_AND_PIXEL_CAPACITY";
    // Set even if the receivers are "own" or come with the cabinet, since the accessories go by
    // the number of cards and not by who supplies them.
    quote.receiverCount = plan.receiverCount();

    const std::string count = std::to_string(plan.receiverCount());
    if (!quote.receiversWithCabinet && !request.receiverOwn) {
        // Only an estimate gets here without a device, because the compatibility mode sets both
        // devices together with its plan. The unlisted line then keeps the quantity in the quote.
        if (choice.receiver)
            quote.add("receiver", "equipment", *choice.receiver, count);
        else
            quote.unlisted("receiver", "接收卡", "张", count);
    }
    if (!request.processorOwn) {
        if (choice.processor)
            quote.add("processor", "equipment", *choice.processor, "1");
        else
            quote.unlisted("processor", "视频处理器", "台", "1", "商品未入库，请联系客服");
    }
}

}  // namespace

// Needs quote.module and quote.rules to be set, as both are dereferenced without a check. The
// request and the choice only read the quote, so an invalid mode is rejected before writeControl,
// the one step that changes it, has touched anything.
void controlStep(Quote &quote) {
    const ControlRequest request = controlRequest(quote);
    const auto &moduleSpec = quote.spec(*quote.module);
    const ControlChoice choice = quote.estimating ? estimatedControl(quote, request, moduleSpec)
                                                  : compatibleControl(quote, request, moduleSpec);
    writeControl(quote, request, choice);
}

}  // namespace quote_engine_detail
