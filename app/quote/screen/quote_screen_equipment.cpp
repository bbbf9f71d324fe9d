// The equipment items of the form (structure, cabinet, distribution), the
// variant picked for each, and the accessories switched on or off.
#include "app/quote/screen/quote_screen_state.h"

#include "app/services/json_fields.h"

using quote::Choice;
using quote::member;
using quote::rowsAt;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

// The first "options" row of the kind with the id; none when missing.
std::optional<Json> optionRow(const std::optional<Json> &catalog, const QString &kind, const QString &id) {
    // Returns a copy of the row, since callers pass the temporary from catalog() and a pointer
    // into it would dangle.
    if (!catalog) return std::nullopt;
    for (const Json *row : rowsAt(*catalog, "options"))
        if (textAt(*row, "kind") == kind && textAt(*row, "id") == id) return *row;
    return std::nullopt;
}

}  // namespace

// The first choice has an empty value and means no item; it is the only one until a catalog is
// installed.
QList<Choice> QuoteScreenState::equipmentChoicesFor(const QString &kind) const {
    QList<Choice> choices{{QString(), QStringLiteral("不选（自备）")}};
    const std::optional<Json> document = catalog();
    if (!document) return choices;
    const QString chosen = equipmentItems.value(kind);
    for (const Json *row : rowsAt(*document, "options")) {
        const std::optional<QString> id = textAt(*row, "id");
        if (!id || textAt(*row, "kind") != kind) continue;
        QString label = textAt(*row, "name").value_or(*id);
        // Only the chosen item shows its variant: name "A" with sku "B1" reads "A · B1".
        if (*id == chosen && equipmentSkus.contains(kind)) label += QStringLiteral(" · ") + equipmentSkus.value(kind);
        choices.append({*id, label});
    }
    return choices;
}

// Gives an empty string when nothing is picked, which matches the first choice of
// equipmentChoicesFor.
QString QuoteScreenState::equipmentValue(const QString &kind) const { return equipmentItems.value(kind); }

// Clearing is a direct edit, while picking an item runs as an action because it may have to wait
// for a variant to be chosen.
void QuoteScreenState::selectEquipmentItem(const QString &kind, const QString &itemId) {
    if (itemId.isEmpty()) {
        edit([this, kind] {
            equipmentItems.remove(kind);
            equipmentSkus.remove(kind);
            overrides.remove(kind);
            // Records the explicit choice of "own", which differs from a kind that has no entry at
            // all.
            equipmentChoices.insert(kind, QStringLiteral("own"));
        });
        return;
    }
    run([this, kind, itemId](int generation) { return pickEquipmentItem(generation, kind, itemId); });
}

// The strings are taken by value because the coroutine may suspend while the variant is chosen.
// Nothing in the form changes until a sku is known.
QCoro::Task<> QuoteScreenState::pickEquipmentItem(int generation, QString kind, QString itemId) {
    const std::optional<Json> row = optionRow(catalog(), kind, itemId);
    QList<Choice> choices;
    if (row)
        for (const Json *variant : rowsAt(*row, "variants"))
            if (const auto sku = textAt(*variant, "sku"))
                choices.append({*sku, textAt(*variant, "name").value_or(*sku)});
    // Also reached when the item is no longer in the catalog, since a missing row yields no
    // choices.
    if (choices.isEmpty()) throw QuoteFormatError(QStringLiteral("这个型号暂无可选规格。"));
    std::optional<QString> sku;
    // A single variant is taken without asking. With several and no chooser set, sku stays empty
    // and the form is left as it was.
    if (choices.size() == 1) {
        sku = choices.first().value;
    } else if (m_chooseVariant) {
        sku = co_await m_tasks.wait(m_chooseVariant(quote::equipmentLabel(kind), choices));
    }
    // An empty answer or a generation that moved on during the wait drops the pick, so it cannot
    // overwrite newer input.
    if (!sku || resultGeneration != generation) co_return;
    const QString chosen = *sku;
    // Item, sku and marker are set in one edit so that they stay consistent; the override stored
    // for the kind's former pick is removed with them.
    edit([this, kind, itemId, chosen] {
        equipmentItems.insert(kind, itemId);
        equipmentSkus.insert(kind, chosen);
        equipmentChoices.insert(kind, QStringLiteral("specific"));
        overrides.remove(kind);
    });
}

// The catalog defaults decide which accessories are listed; an entry in accessories overrides the
// default state of its kind.
QList<AccessoryOption> QuoteScreenState::accessoryOptions() const {
    QList<AccessoryOption> options;
    const Json fallback = defaults();
    for (const Json *row : rowsAt(fallback, "accessories")) {
        const std::optional<QString> kind = textAt(*row, "kind");
        if (!kind) continue;
        const Json *enabled = member(*row, "enabled");
        // A missing or non-boolean "enabled" counts as off.
        const bool byDefault = enabled && enabled->is_boolean() && enabled->get<bool>();
        options.append({*kind, quote::accessoryLabel(*kind), accessories.value(*kind, byDefault)});
    }
    return options;
}

void QuoteScreenState::setAccessorySelection(const QStringList &selected) {
    // Taken before the edit, so each option is compared with its state before this change.
    const QList<AccessoryOption> before = accessoryOptions();
    edit([this, &before, &selected] {
        for (const AccessoryOption &option : before) {
            const bool now = selected.contains(option.kind);
            // Only differences are stored. An accessory that is on by default and still selected
            // gets no entry, so it keeps following the catalog's default.
            if (now == option.selected) continue;
            accessories.insert(option.kind, now);
            if (!now) overrides.remove(QStringLiteral("accessory:") + option.kind);
        }
    });
}

// Empty unless both item and variant are picked, the catalog still lists them and the variant's
// spec has a border.
std::optional<QString> QuoteScreenState::selectedStructureBorder() const {
    const QString kind = QStringLiteral("structure");
    if (!equipmentItems.contains(kind) || !equipmentSkus.contains(kind)) return std::nullopt;
    const std::optional<Json> row = optionRow(catalog(), kind, equipmentItems.value(kind));
    if (!row) return std::nullopt;
    for (const Json *variant : rowsAt(*row, "variants")) {
        if (textAt(*variant, "sku") != equipmentSkus.value(kind)) continue;
        const Json *spec = member(*variant, "spec");
        const Json *border = spec ? member(*spec, "borderMm") : nullptr;
        if (!border) return std::nullopt;
        // A border given as text is returned as written; other values go through the decimal
        // formatting.
        if (border->is_string()) return textAt(*spec, "borderMm");
        return quote::decimalText(*border);
    }
    return std::nullopt;
}
