// The screen-settings form: the lists it offers from the effective catalog,
// the module matching, and what each of its changes does.
#include "app/quote/screen/quote_screen_state.h"

#include "app/services/json_fields.h"

#include <algorithm>

using quote::Choice;
using quote::member;
using quote::rowsAt;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

// Turns the effective catalog into the choice lists of the form and applies what the user picks.
// The module lists narrow step by step: the type and an optional brand select the models, and the
// chosen model supplies the variants. Changes go through edit, and a new type or brand clears the
// narrower choices before matchModule looks for a fitting module. A drawing takes part by
// restricting modules to its size and by supplying the load tier shown. The readers take a fresh
// copy of the catalog or its rows on each call, so they follow the current state.
const QString kDefaultBrand = QStringLiteral("default");

// The brand rows whose id is in `ids`, each id once, in catalog order.
QList<Choice> brandsAmong(const Json &catalog, const QSet<QString> &ids, QList<Choice> head) {
    // Starts empty and does not look at head, so the fixed entries a caller passes in stay in
    // front untouched.
    QSet<QString> listed;
    for (const Json *brand : rowsAt(catalog, "brands")) {
        const std::optional<QString> id = textAt(*brand, "id");
        if (!id || !ids.contains(*id) || listed.contains(*id)) continue;
        listed.insert(*id);
        head.append({*id, textAt(*brand, "name").value_or(*id)});
    }
    return head;
}

std::optional<QString> modulesPerSupply(const std::optional<Json> &drawing) {
    if (!drawing) return std::nullopt;
    const Json *power = member(*drawing, "power");
    if (!power) return std::nullopt;
    const std::optional<qint64> value = jsonfields::int64At(*power, "modulesPerSupply");
    return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
}

}  // namespace

// n columns fit when n * minWidth + (n - 1) * 12 is at most width. For width 500 and minWidth 200
// that is 512 / 212 = 2. The inner max keeps the upper bound of clamp from falling below 1.
int QuoteScreenState::gridColumns(int width, int maxColumns, int minWidth) {
    const int columns = (width + 12) / (minWidth + 12);
    return std::clamp(columns, 1, std::max(1, maxColumns));
}

QList<Choice> QuoteScreenState::moduleTypes() const {
    QList<Choice> types;
    const std::optional<Json> document = catalog();
    if (!document) return types;
    for (const Json *type : rowsAt(*document, "types")) {
        const std::optional<QString> id = textAt(*type, "id");
        if (id) types.append({*id, textAt(*type, "name").value_or(*id)});
    }
    return types;
}

// Falls back to 0 when the type is unset or no longer in the catalog, so 0 does not prove that the
// first type is chosen, or that there is one.
int QuoteScreenState::moduleTypeIndex() const {
    const QList<Choice> types = moduleTypes();
    for (qsizetype i = 0; i < types.size(); ++i)
        if (moduleTypeId == types[i].value) return int(i);
    return 0;
}

QList<Json> QuoteScreenState::models() const {
    QList<Json> rows;
    const std::optional<Json> document = catalog();
    // Without a type there are no models, whereas an unset brand lets every brand through.
    if (!document || !moduleTypeId) return rows;
    for (const Json *model : rowsAt(*document, "models")) {
        if (textAt(*model, "typeId") != moduleTypeId) continue;
        if (moduleBrandId && textAt(*model, "brandId") != moduleBrandId) continue;
        rows.append(*model);
    }
    return rows;
}

std::optional<Json> QuoteScreenState::selectedModel() const {
    if (!moduleModelId) return std::nullopt;
    // Searches the filtered models, so an id outside the current type or brand counts as no
    // selection, and variants() is then empty.
    for (const Json &model : models())
        if (textAt(model, "id") == moduleModelId) return model;
    return std::nullopt;
}

QList<Json> QuoteScreenState::variants() const {
    QList<Json> rows;
    const std::optional<Json> model = selectedModel();
    if (!model) return rows;
    for (const Json *variant : rowsAt(*model, "variants"))
        rows.append(*variant);
    return rows;
}

// Ignores the chosen brand on purpose of the list: the other brands of the type must remain on
// offer.
QList<Choice> QuoteScreenState::moduleBrands() const {
    QList<Choice> head{{QString(), QStringLiteral("全部品牌")}};
    const std::optional<Json> document = catalog();
    if (!document) return head;
    QSet<QString> ids;
    for (const Json *model : rowsAt(*document, "models"))
        if (moduleTypeId && textAt(*model, "typeId") == moduleTypeId)
            if (const auto brand = textAt(*model, "brandId")) ids.insert(*brand);
    return brandsAmong(*document, ids, std::move(head));
}

QList<Choice> QuoteScreenState::deviceBrands(const QStringList &kinds) const {
    // The two fixed entries come first and are there even without a catalog: the default brand,
    // and an empty value for self-supplied equipment.
    QList<Choice> head{{kDefaultBrand, QStringLiteral("默认品牌")}, {QString(), QStringLiteral("自备")}};
    const std::optional<Json> document = catalog();
    if (!document) return head;
    QSet<QString> ids;
    for (const Json *option : rowsAt(*document, "options")) {
        const std::optional<QString> kind = textAt(*option, "kind");
        if (kind && kinds.contains(*kind))
            if (const auto brand = textAt(*option, "brandId")) ids.insert(*brand);
    }
    return brandsAmong(*document, ids, std::move(head));
}

QList<Choice> QuoteScreenState::controlBrands() const {
    return deviceBrands({QStringLiteral("receiver"), QStringLiteral("processor")});
}

QList<Choice> QuoteScreenState::powerBrands() const { return deviceBrands({QStringLiteral("power")}); }

QList<Choice> QuoteScreenState::modelChoices() const {
    QList<Choice> choices;
    for (const Json &model : models()) {
        const std::optional<QString> id = textAt(model, "id");
        if (!id) continue;
        // The label joins whichever of name and model exist, while a row without an id is skipped
        // because it could not be chosen.
        QStringList parts;
        if (const auto name = textAt(model, "name")) parts << *name;
        if (const auto text = textAt(model, "model")) parts << *text;
        choices.append({*id, parts.join(QStringLiteral(" · "))});
    }
    return choices;
}

QList<Choice> QuoteScreenState::variantChoices() const {
    QList<Choice> choices;
    for (const Json &variant : variants())
        if (const auto sku = textAt(variant, "sku")) choices.append({*sku, textAt(variant, "name").value_or(*sku)});
    return choices;
}

QList<qint64> QuoteScreenState::loadTierChoices() const {
    QList<qint64> tiers;
    // Keeps the first occurrence of a tier, so the standard tiers lead and the list is not sorted
    // by size.
    const auto add = [&tiers](qint64 tier) {
        if (!tiers.contains(tier)) tiers.append(tier);
    };
    for (qint64 tier : quote::standardLoadTiers())
        add(tier);
    for (std::int64_t tier : m_customCatalog->loadTiers())
        add(tier);
    // The form's own tier and the drawing's are added last, so the value in use is on the list
    // even when no catalog offers it.
    if (loadTier) add(*loadTier);
    if (const auto fromDrawing = modulesPerSupply(drawing)) add(fromDrawing->toLongLong());
    return tiers;
}

// The drawing's value hides the form's without overwriting it, so loadTier shows again once the
// drawing is gone.
std::optional<qint64> QuoteScreenState::shownLoadTier() const {
    if (const auto fromDrawing = modulesPerSupply(drawing)) return fromDrawing->toLongLong();
    return loadTier;
}

std::optional<QString> QuoteScreenState::lockedGridText() const {
    if (!drawing) return std::nullopt;
    const Json *layout = member(*drawing, "layout");
    // A named object, because grid is a reference and needs a target that lasts as long as the
    // lambda using it.
    const Json empty = Json::object();
    const Json &grid = layout ? *layout : empty;
    const auto count = [&grid](const char *key) {
        const std::optional<qint64> value = jsonfields::int64At(grid, key);
        return value ? QString::number(*value) : QString();
    };
    return QStringLiteral("锁定 ") + count("cols") + QStringLiteral(" 列 × ") + count("rows") + QStringLiteral(" 行");
}

// Without a drawing or a usable layout there is nothing to restrict, so the variant passes.
// Otherwise sizes are compared as decimal text, not as floating-point numbers.
bool QuoteScreenState::matchesDrawing(const Json &variant) const {
    if (!drawing) return true;
    const Json *layout = member(*drawing, "layout");
    if (!layout || !layout->is_object()) return true;
    const Json *spec = member(variant, "spec");
    const auto read = [](const Json *map, const char *key) -> std::optional<QString> {
        const Json *value = map ? member(*map, key) : nullptr;
        return value ? quote::decimalText(*value) : std::nullopt;
    };
    // A 320 × 160 module in a vertical layout is drawn 160 wide and 320 high, so its height is
    // compared with moduleWidthMm. draftScreen swaps the sides in the same way.
    const bool upright = textAt(*layout, "direction") == QStringLiteral("vertical");
    const std::optional<QString> width = read(spec, upright ? "heightMm" : "widthMm");
    const std::optional<QString> height = read(spec, upright ? "widthMm" : "heightMm");
    return width == read(layout, "moduleWidthMm") && height == read(layout, "moduleHeightMm");
}

void QuoteScreenState::matchModule() {
    // The first pass keeps the present choice if it is still listed and fits the drawing, so an
    // unrelated change does not replace the user's module.
    const QList<Json> rows = models();
    for (const Json &model : rows) {
        if (!moduleModelId || textAt(model, "id") != moduleModelId) continue;
        for (const Json *variant : rowsAt(model, "variants"))
            if (moduleSku && textAt(*variant, "sku") == moduleSku && matchesDrawing(*variant)) return;
    }
    // Cleared before the search, so that finding nothing leaves no module chosen instead of a
    // stale one.
    moduleModelId.reset();
    moduleSku.reset();
    const Json fallback = defaults();
    const Json *skus = member(fallback, "skus");
    const std::optional<QString> defaultSku = skus ? textAt(*skus, "module") : std::nullopt;
    for (const Json &model : rows) {
        for (const Json *variant : rowsAt(model, "variants")) {
            const std::optional<QString> sku = textAt(*variant, "sku");
            // With a drawing the first variant of its size wins and the default sku plays no part.
            // Without one, the sku must exist, or two missing values would match.
            const bool chosen = drawing ? matchesDrawing(*variant) : (sku && sku == defaultSku);
            if (!chosen) continue;
            moduleModelId = textAt(model, "id");
            moduleSku = sku;
            return;
        }
    }
}

void QuoteScreenState::chooseType(int index) {
    const QList<Choice> types = moduleTypes();
    // Choosing the current type again does nothing, which spares the module and the overrides from
    // being cleared.
    if (index < 0 || index >= types.size() || moduleTypeId == types[index].value) return;
    const QString id = types[index].value;
    edit([this, id] {
        moduleTypeId = id;
        moduleBrandId.reset();
        moduleModelId.reset();
        moduleSku.reset();
        overrides.clear();
        matchModule();
    });
}

void QuoteScreenState::chooseModuleBrand(const QString &value) {
    edit([this, value] {
        // The empty value of the all-brands entry is stored as unset, which is what models() reads
        // as no filter.
        moduleBrandId = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        moduleModelId.reset();
        moduleSku.reset();
        overrides.clear();
        matchModule();
    });
}

void QuoteScreenState::chooseModel(const QString &value) {
    edit([this, value] {
        // Must be set before variants() is called, as that reads the selected model. matchModule
        // is not used here: with no sku set it would drop this model and search afresh.
        moduleModelId = value;
        overrides.clear();
        moduleSku.reset();
        for (const Json &variant : variants()) {
            if (!matchesDrawing(variant)) continue;
            moduleSku = textAt(variant, "sku");
            break;
        }
    });
}

void QuoteScreenState::chooseVariant(const QString &sku) {
    edit([this, sku] {
        moduleSku = sku;
        overrides.clear();
    });
}

void QuoteScreenState::chooseControlBrand(const QString &value) {
    edit([this, value] {
        // Three cases are kept apart: unset for the default brand, an empty string for
        // self-supplied, and otherwise a brand id.
        controlBrandId = value == kDefaultBrand ? std::nullopt : std::optional<QString>(value);
        // Only the overrides of the equipment this brand governs are dropped; those of other lines
        // stay.
        overrides.remove(QStringLiteral("receiver"));
        overrides.remove(QStringLiteral("processor"));
    });
}

void QuoteScreenState::chooseControlMode(const QString &value) {
    edit([this, value] { controlMode = value; });
}

void QuoteScreenState::choosePowerBrand(const QString &value) {
    edit([this, value] {
        powerBrandId = value == kDefaultBrand ? std::nullopt : std::optional<QString>(value);
        overrides.remove(QStringLiteral("power"));
    });
}

void QuoteScreenState::chooseLoadTier(qint64 tier) {
    edit([this, tier] { loadTier = tier; });
}

void QuoteScreenState::setWidthText(const QString &text) {
    // Kept as typed, even if incomplete. draftScreen parses it later, and ignores it while a
    // drawing is set.
    edit([this, text] { widthText = text; });
}

void QuoteScreenState::setHeightText(const QString &text) {
    edit([this, text] { heightText = text; });
}
