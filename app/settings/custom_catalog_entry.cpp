/*
 * Turns catalog rows into entries and form texts for editing, and a filled form back into a
 * catalog. catalogEntries() groups the rows, catalogEntryForm() fills the texts from one entry,
 * buildCatalogEntry() checks them and merges the result, and catalogWithoutEntry() removes an
 * entry. Changes are made on a copy of the catalog's JSON data and returned as a new catalog. Form
 * texts are keyed by their Chinese labels, so the labels in the shape tables and in
 * catalogFormRows() must match exactly. A failed check travels as a CheckFailed exception up to
 * buildCatalogEntry().
 */
#include "app/settings/custom_catalog_entry.h"

#include "app/quote/quote_decimal.h"
#include "app/services/cloud_project.h"
#include "app/services/json_fields.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

using Json = CustomQuoteCatalog::Json;
using catalogrows::field;
using catalogrows::keyOf;

// This bound also keeps parseInteger() inside qint64: its largest step is 1,000,000,000 * 16 + 15.
constexpr qint64 kIntegerMax = 1'000'000'000;
constexpr int kTextMax = 160;
const QString kBrandLabel = QStringLiteral("品牌名称");
const QString kTierLabel = QStringLiteral("每台电源带载张数");

QString textOf(const Json &row, const char *key) { return jsonfields::textAt(row, key).value_or(QString()); }

Json jsonText(const QString &text) { return Json(text.toStdString()); }

// A check of the form that failed: its text, shown under the form, and the
// label of the field it read.
struct CheckFailed {
    QString message;
    QString field;
};

enum class Check { Text, Decimal, Integer };

struct SpecField {
    const char *label;  // UTF-8
    const char *key;
    Check check;
    // Read only for Check::Integer; decimals are bounded by the pattern in FormReader::decimal().
    qint64 max = kIntegerMax;
};

// One kind of item the form makes: its model field, unit and spec fields, in
// the order the form reads them (also the key order of the item's "spec" map).
struct ItemShape {
    const char *kind;
    const char *modelLabel;
    const char *unit;
    std::vector<SpecField> spec;
};

// A kind other than the three tested at the end, null included, gets the module shape. The shapes
// are static, so the returned reference stays valid.
const ItemShape &shapeOf(const Json &kind) {
    static const ItemShape module{"module",
                                  "型号",
                                  "张",
                                  {{"宽度（mm）", "widthMm", Check::Decimal},
                                   {"高度（mm）", "heightMm", Check::Decimal},
                                   {"横向像素", "widthPx", Check::Integer},
                                   {"纵向像素", "heightPx", Check::Integer},
                                   {"功率（W）", "watts", Check::Decimal},
                                   {"电压（V）", "voltage", Check::Decimal},
                                   {"接口类型", "connector", Check::Text}}};
    // Receiver and processor are read from the same form, so their labels must differ, or both
    // would read one text. Their keys may repeat, as maxPixels does, because each item has its own
    // spec. Module and power come from separate forms and can share labels.
    static const ItemShape receiver{"receiver",
                                    "接收卡型号",
                                    "张",
                                    {{"接口类型", "connector", Check::Text},
                                     {"接收卡最大模组列数", "moduleCols", Check::Integer, 32},
                                     {"接收卡最大模组行数", "moduleRows", Check::Integer, 32},
                                     {"接收卡最大宽度（像素）", "maxWidthPx", Check::Integer},
                                     {"接收卡最大高度（像素）", "maxHeightPx", Check::Integer},
                                     {"接收卡最大带载像素", "maxPixels", Check::Integer}}};
    static const ItemShape processor{"processor",
                                     "处理器型号",
                                     "台",
                                     {{"网口数量", "ports", Check::Integer, 128},
                                      {"单网口带载像素", "pixelsPerPort", Check::Integer},
                                      {"处理器最大宽度（像素）", "maxWidthPx", Check::Integer},
                                      {"处理器最大高度（像素）", "maxHeightPx", Check::Integer},
                                      {"处理器最大带载像素", "maxPixels", Check::Integer}}};
    static const ItemShape power{"power",
                                 "型号",
                                 "台",
                                 {{"功率（W）", "watts", Check::Decimal}, {"电压（V）", "voltage", Check::Decimal}}};
    if (kind == "receiver") return receiver;
    if (kind == "processor") return processor;
    if (kind == "power") return power;
    return module;
}

// The form's texts with their checks.
class FormReader {
public:
    explicit FormReader(const CatalogEntryForm &form) : m_form(form) {}

    // A label missing from the form gives an empty text and fails like a blank field. Numbers pass
    // through here too, so they are trimmed and held to the same length limit.
    QString text(const QString &label) const {
        const QString value = QString::fromStdString(
            quote_engine_detail::trimmed(m_form.texts.value(label).toStdString()));
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        if (value.isEmpty() || value.size() > kTextMax)
            throw CheckFailed{QStringLiteral("请输入有效的") + label + QStringLiteral("。"), label};
        return value;
    }

    // Returns the text as typed, so "12.50" keeps its last zero and no floating-point rounding
    // occurs. The pattern refuses "007", ".5" and "1."; "0.000" matches it but is refused because
    // it has no digit from 1 to 9.
    QString decimal(const QString &label) const {
        const QString value = text(label);
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("(0|[1-9][0-9]{0,6})(\\.[0-9]{1,6})?")));
        const bool positive = value.contains(QRegularExpression(QStringLiteral("[1-9]")));
        if (!pattern.match(value).hasMatch() || !positive)
            throw CheckFailed{label + QStringLiteral("须为大于零的数字，最多 6 位小数。"), label};
        return value;
    }

    // The single range test covers each way parseInteger() can fail: no value, a negative number
    // or max + 1. With max 32, "0x20" and "+032" both give 32, while "0" and "33" are refused.
    qint64 integer(const QString &label, qint64 max = kIntegerMax) const {
        const std::optional<qint64> value = parseInteger(text(label), max);
        if (!value || *value < 1 || *value > max)
            throw CheckFailed{label + QStringLiteral("须为 1–") + QString::number(max) + QStringLiteral(" 的整数。"),
                              label};
        return *value;
    }

    // Decimals are stored as JSON strings and integers as JSON numbers; specText() turns both back
    // into form text.
    Json spec(const SpecField &specField) const {
        const QString label = QString::fromUtf8(specField.label);
        switch (specField.check) {
        case Check::Decimal: return jsonText(decimal(label));
        case Check::Integer: return integer(label, specField.max);
        case Check::Text: break;
        }
        return jsonText(text(label));
    }

private:
    static int digitValue(QChar c, int base) {
        const char16_t u = c.unicode();
        // Setting bit 0x20 folds ASCII capitals to lower case: 'B' (0x42) becomes 'b' (0x62) and
        // gives 11, which is then refused in base 10.
        const char16_t lower = u | 0x20;
        const int digit = u >= u'0' && u <= u'9' ? u - u'0' : lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
        return digit < base ? digit : -1;
    }

    // A sign, leading zeros and a 0x prefix for hexadecimal are accepted.
    // Reading stops once the value passes `max`, so no length overflows.
    static std::optional<qint64> parseInteger(QString text, qint64 max) {
        bool negative = false;
        if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
            negative = text.startsWith(QLatin1Char('-'));
            text.remove(0, 1);
        }
        int base = 10;
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            base = 16;
            text.remove(0, 2);
        }
        if (text.isEmpty()) return std::nullopt;
        qint64 value = 0;
        bool beyond = false;
        for (const QChar c : text) {
            const int digit = digitValue(c, base);
            if (digit < 0) return std::nullopt;
            if (!beyond) value = value * base + digit;
            // With max 32, "999" gives 9, then 99, which passes the limit, so the third digit is
            // checked but not added. The result is 33, which integer() refuses.
            beyond = beyond || value > max;
        }
        if (beyond) return max + 1;
        return negative ? -value : value;
    }

    // Held by reference, so the form must outlive the reader.
    const CatalogEntryForm &m_form;
};

Json rowsWithout(const Json &rows, const char *keyField, const std::unordered_set<std::string> &keys) {
    Json kept = Json::array();
    // The lookup uses keyOf(), so the caller must fill `keys` with keyOf() as well. The rows that
    // stay keep their order.
    for (const Json &row : rows)
        if (!keys.count(keyOf(field(row, keyField)))) kept.push_back(row);
    return kept;
}

// A new catalog: `data` with the keys of `lists` set in their order (keys
// already present keep their place).
CustomQuoteCatalog withLists(const CustomQuoteCatalog &catalog,
                             std::initializer_list<std::pair<const char *, Json>> lists) {
    Json data = catalog.data();
    for (const auto &[key, list] : lists)
        data[key] = list;
    return CustomQuoteCatalog(std::move(data));
}

// The name of the last brand row with `brandId`, when it has one.
std::optional<QString> brandName(const Json &brands, const Json &brandId) {
    std::optional<QString> name;
    for (const Json &brand : brands)
        if (field(brand, "id") == brandId)
            if (auto text = jsonfields::textAt(brand, "name")) name = text;
    return name;
}

// Builds one entry in a single build() call. chooseBrand() must run first, because add() stamps
// m_brandId on its rows and looks for clashes in m_otherItems. assemble() must run last, since it
// merges the rows add() has collected. No catalog is made before that, so a failed check leaves no
// partial result.
class EntryBuilder {
public:
    // Without an entry the list of old items is empty, and the same steps then add rows instead of
    // replacing them.
    EntryBuilder(const CustomQuoteCatalog &catalog, const std::optional<CatalogEntry> &entry,
                 const CatalogEntryForm &form, const std::function<QString()> &newId)
        : m_catalog(catalog), m_form(form), m_read(form), m_newId(newId),
          m_oldItems(entry ? CustomQuoteCatalog::rows(entry->items) : Json::array()) {}

    CustomQuoteCatalog build(CatalogKind kind) {
        chooseBrand();
        if (kind == CatalogKind::Power) add(shapeOf("power"));
        if (kind == CatalogKind::Module) add(shapeOf("module"));
        if (kind == CatalogKind::Control) {
            // The receiver comes first, so its errors are reported before the processor's and it
            // takes the lower sort order when both are new.
            add(shapeOf("receiver"));
            add(shapeOf("processor"));
        }
        return assemble();
    }

private:
    void chooseBrand() {
        m_brandName = m_read.text(kBrandLabel);
        const Json brands = m_catalog.brands();
        // The typed name has been trimmed, but the stored name is compared as it stands. The first
        // match wins.
        for (const Json &brand : brands) {
            if (field(brand, "name") == jsonText(m_brandName)) {
                m_namedBrand = field(brand, "id");
                break;
            }
        }
        // The entry's own items stay out of m_otherItems, so saving an entry unchanged does not
        // clash with itself in add().
        for (const Json &item : m_oldItems)
            m_oldIds.insert(keyOf(field(item, "id")));
        for (const Json &item : m_catalog.items())
            if (!m_oldIds.count(keyOf(field(item, "id")))) m_otherItems.push_back(item);
        // The first item speaks for the entry: catalogEntries() puts items in one entry only when
        // they share a brand.
        if (!m_oldItems.empty()) m_oldBrand = field(m_oldItems[0], "brandId");
        m_oldBrandFree = !m_oldBrand.is_null() &&
                         std::none_of(m_otherItems.begin(), m_otherItems.end(),
                                      [this](const Json &item) { return field(item, "brandId") == m_oldBrand; });
        // Three cases. A brand that already has the typed name is reused. Otherwise, if no item
        // outside this entry uses the old brand, its id is kept and the brand is in effect
        // renamed. If other items do use it, or the entry is new, a fresh id is made, so those
        // items keep their brand and its name.
        if (m_namedBrand)
            m_brandId = *m_namedBrand;
        else if (m_oldBrandFree)
            m_brandId = m_oldBrand;
        else
            m_brandId = jsonText(m_newId());
    }

    Json firstOld(const char *kind) const {
        // When an entry holds several items of a kind, the first is the one edited.
        // catalogEntryForm() shows the same one, and placeRows() only moves the others to the
        // chosen brand.
        for (const Json &item : m_oldItems)
            if (field(item, "kind") == kind) return item;
        return Json();
    }

    void add(const ItemShape &shape) {
        const bool byModel = std::string_view(shape.kind) == "module" || std::string_view(shape.kind) == "power";
        const QString model = m_read.text(QString::fromUtf8(shape.modelLabel));
        // Fields are read in shape order and the first bad one throws, so one error is reported at
        // a time.
        Json spec = Json::object();
        for (const SpecField &specField : shape.spec)
            spec[specField.key] = m_read.spec(specField);
        if (std::string_view(shape.kind) == "processor") spec["controlModes"] = controlModes();

        // The search is within the chosen brand, so changing an entry's brand to one that already
        // has a receiver outside this entry is refused too.
        for (const Json &item : m_otherItems) {
            if (field(item, "kind") == shape.kind && field(item, "brandId") == m_brandId &&
                (!byModel || field(item, "model") == jsonText(model)))
                // A module or power supply clashes by its model, a receiver or
                // processor by its brand (one of each per brand).
                throw CheckFailed{QStringLiteral("该品牌或型号已存在。"),
                                  byModel ? QString::fromUtf8(shape.modelLabel) : kBrandLabel};
        }
        const Json old = firstOld(shape.kind);
        // An edited item keeps its place. A new one goes after the existing count: with 12 items
        // in the catalog, a new receiver gets 10012 and the processor made after it 10013, because
        // m_madeItems has grown by one.
        const Json oldSort = old.is_null() ? Json() : field(old, "sortOrder");
        const Json sortOrder = !oldSort.is_null() ? oldSort
                                                  : Json(10000 + qint64(m_catalog.items().size() + m_madeItems.size()));
        // Keeping the old id lets placeRows() find the row to replace and keeps the variants'
        // itemId pointing at it.
        const Json oldId = old.is_null() ? Json() : field(old, "id");
        const Json id = !oldId.is_null() ? oldId : jsonText(m_newId());

        // Starting from the old row preserves fields that are not set below.
        Json item = old.is_object() ? old : Json::object();
        item["id"] = id;
        item["kind"] = shape.kind;
        item["brandId"] = m_brandId;
        item["typeId"] = std::string_view(shape.kind) == "module" ? jsonText(m_form.productType) : Json();
        item["name"] = jsonText(model);
        item["model"] = jsonText(model);
        item["active"] = orDefault(old, "active", true);
        item["sortOrder"] = sortOrder;

        // The first variant of the item is the one updated. For a new item the search normally
        // finds nothing, and a fresh variant is made.
        Json oldVariant;
        for (const Json &variant : m_catalog.variants()) {
            if (field(variant, "itemId") == id) {
                oldVariant = variant;
                break;
            }
        }
        Json variant = oldVariant.is_object() ? oldVariant : Json::object();
        // Typed values overwrite their keys and other keys survive: {"watts": "150", "note": "a"}
        // with 200 typed becomes {"watts": "200", "note": "a"}.
        Json mergedSpec = field(variant, "spec").is_object() ? field(variant, "spec") : Json::object();
        for (auto it = spec.begin(); it != spec.end(); ++it)
            mergedSpec[it.key()] = it.value();
        // The old sku is kept because assemble() matches variants by sku. A new variant takes its
        // item's id as sku.
        variant["sku"] = orDefault(oldVariant, "sku", id);
        variant["itemId"] = id;
        variant["name"] = jsonText(model);
        variant["unit"] = orDefault(oldVariant, "unit", shape.unit);
        variant["spec"] = std::move(mergedSpec);
        variant["active"] = orDefault(oldVariant, "active", true);
        variant["sortOrder"] = orDefault(oldVariant, "sortOrder", sortOrder);

        m_madeItems.push_back(std::move(item));
        m_madeVariants.push_back(std::move(variant));
    }

    // Only null leads to the fallback. A stored false is kept, so an item that was switched off
    // stays inactive after an edit.
    static Json orDefault(const Json &row, const char *key, Json fallback) {
        const Json &value = field(row, key);
        return value.is_null() ? fallback : value;
    }

    Json controlModes() const {
        // Dual is stored as all three modes, and catalogEntryForm() folds such a list back to
        // "dual".
        if (m_form.controlMode == QLatin1String("dual")) return Json::array({"sync", "async", "dual"});
        return Json::array({jsonText(m_form.controlMode)});
    }

    CustomQuoteCatalog assemble() const {
        Json brands = Json::array();
        // The old brand row goes when nothing outside the entry uses it, unless the typed name is
        // still that brand's name. After a rename the row is added again below with the same id
        // and the new name. After a switch to another existing brand it is gone for good, since no
        // item refers to it.
        const bool dropOld = m_oldBrandFree && !(m_namedBrand && *m_namedBrand == m_oldBrand);
        for (const Json &brand : m_catalog.brands())
            if (!(dropOld && field(brand, "id") == m_oldBrand)) brands.push_back(brand);
        if (!m_namedBrand) {
            // A renamed brand takes over the sort order of its old row; a brand with a fresh id
            // finds no row and gets 10000.
            Json sortOrder = 10000;
            for (const Json &brand : m_catalog.brands()) {
                if (field(brand, "id") == m_brandId) {
                    if (!field(brand, "sortOrder").is_null()) sortOrder = field(brand, "sortOrder");
                    break;
                }
            }
            Json row = Json::object();
            row["id"] = m_brandId;
            row["name"] = jsonText(m_brandName);
            row["sortOrder"] = sortOrder;
            brands.push_back(std::move(row));
        }
        // m_oldIds holds item ids while variants are matched by sku, so moving old items is
        // switched on for the items list only.
        return withLists(m_catalog, {{"brands", brands},
                                     {"items", placeRows(m_catalog.items(), m_madeItems, "id", true)},
                                     {"variants", placeRows(m_catalog.variants(), m_madeVariants, "sku", false)}});
    }

    // `rows` with each row that a made row shares its key with replaced in
    // place, the old items that nothing replaced moved to the chosen brand,
    // and the made rows that replaced nothing after them.
    Json placeRows(const Json &rows, const Json &made, const char *keyField, bool moveOldItems) const {
        std::unordered_map<std::string, std::size_t> madeAt;
        for (std::size_t i = 0; i < made.size(); ++i)
            madeAt.emplace(keyOf(field(made[i], keyField)), i);
        // Marks the made rows that replaced something, so that the last loop appends just the
        // rest.
        std::vector<bool> placed(made.size(), false);
        Json result = Json::array();
        for (const Json &row : rows) {
            const std::string key = keyOf(field(row, keyField));
            if (const auto it = madeAt.find(key); it != madeAt.end()) {
                result.push_back(made[it->second]);
                placed[it->second] = true;
            } else if (moveOldItems && m_oldIds.count(key)) {
                // Reached, for example, by the second receiver of a brand: the form edits the
                // first, and this one just follows it to the chosen brand. Otherwise it would
                // still point at a brand that assemble() may have dropped.
                Json moved = row;
                moved["brandId"] = m_brandId;
                result.push_back(std::move(moved));
            } else {
                result.push_back(row);
            }
        }
        for (std::size_t i = 0; i < made.size(); ++i)
            if (!placed[i]) result.push_back(made[i]);
        return result;
    }

    // References to the arguments of buildCatalogEntry(), which outlive the builder. The old items
    // below are the builder's own copy.
    const CustomQuoteCatalog &m_catalog;
    const CatalogEntryForm &m_form;
    FormReader m_read;
    const std::function<QString()> &m_newId;
    Json m_oldItems;
    std::unordered_set<std::string> m_oldIds;
    // The catalog's items that are not part of the edited entry; clashes and the use of the old
    // brand are judged by these.
    Json m_otherItems = Json::array();
    QString m_brandName;
    // The id of an existing brand with the typed name. Empty means assemble() has to add a brand
    // row.
    std::optional<Json> m_namedBrand;
    Json m_oldBrand;
    // True when the entry had a brand and no item outside the entry uses it. It stays false for a
    // new entry.
    bool m_oldBrandFree = false;
    Json m_brandId;
    Json m_madeItems = Json::array();
    Json m_madeVariants = Json::array();
};

CustomQuoteCatalog buildTier(const CustomQuoteCatalog &catalog, const std::optional<CatalogEntry> &entry,
                             const CatalogEntryForm &form) {
    const qint64 tier = FormReader(form).integer(kTierLabel, 32);
    std::vector<std::int64_t> tiers = catalog.loadTiers();
    // The old tier is removed before the duplicate test, so saving it unchanged succeeds. With
    // tiers 5 and 12, editing 12 to 7 leaves 5, then gives 5 and 7.
    if (entry && entry->tier) tiers.erase(std::remove(tiers.begin(), tiers.end(), *entry->tier), tiers.end());
    // These four are refused whether or not the stored list contains them.
    const bool builtIn = tier == 4 || tier == 6 || tier == 8 || tier == 10;
    if (builtIn || std::find(tiers.begin(), tiers.end(), tier) != tiers.end())
        throw CheckFailed{QStringLiteral("该带载数量已存在。"), kTierLabel};
    tiers.push_back(tier);
    std::sort(tiers.begin(), tiers.end());
    Json data = catalog.data();
    data["loadTiers"] = tiers;
    return CustomQuoteCatalog(std::move(data));
}

QString specText(const Json &value) {
    // A string is returned without JSON quotes. Other values are dumped on one line, so the number
    // 64 becomes "64"; invalid UTF-8 is replaced instead of throwing.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

QString catalogKindLabel(CatalogKind kind) {
    switch (kind) {
    case CatalogKind::Module: return QStringLiteral("模组型号");
    case CatalogKind::Load: return QStringLiteral("电源带载数量");
    case CatalogKind::Control: return QStringLiteral("控制系统品牌");
    case CatalogKind::Power: break;
    }
    return QStringLiteral("开关电源");
}

QString catalogKindCaption(CatalogKind kind) {
    switch (kind) {
    case CatalogKind::Module: return QStringLiteral("模组");
    case CatalogKind::Load: return QStringLiteral("电源带载");
    case CatalogKind::Control: return QStringLiteral("控制系统");
    case CatalogKind::Power: break;
    }
    return QStringLiteral("开关电源");
}

bool catalogKindIncludes(CatalogKind kind, const Json &item) {
    const Json &itemKind = field(item, "kind");
    switch (kind) {
    case CatalogKind::Module: return itemKind == "module";
    // Tiers are plain numbers in the catalog, not item rows, so no item belongs to this kind.
    case CatalogKind::Load: return false;
    case CatalogKind::Control: return itemKind == "receiver" || itemKind == "processor";
    case CatalogKind::Power: break;
    }
    return itemKind == "power";
}

// Load gives one entry per tier, Module and Power one per item, and Control one per brand with its
// receivers and processors together.
QList<CatalogEntry> catalogEntries(const CustomQuoteCatalog &catalog, CatalogKind kind) {
    QList<CatalogEntry> entries;
    if (kind == CatalogKind::Load) {
        for (const std::int64_t tier : catalog.loadTiers())
            entries.append({QStringLiteral("带 %1 张模组").arg(tier), std::nullopt, Json::array(), tier});
        return entries;
    }
    const Json brands = catalog.brands();
    if (kind != CatalogKind::Control) {
        for (const Json &item : catalog.items()) {
            if (!catalogKindIncludes(kind, item)) continue;
            const QString model = textOf(item, "model");
            entries.append(
                {model, brandName(brands, field(item, "brandId")).value_or(model), Json::array({item}), std::nullopt});
        }
        return entries;
    }
    // Maps a brand to an index, not a reference, because appending to the list may move its
    // entries.
    std::unordered_map<std::string, qsizetype> byBrand;
    for (const Json &item : catalog.items()) {
        if (!catalogKindIncludes(kind, item)) continue;
        const Json &brandId = field(item, "brandId");
        // entries.size() is the index the new entry is about to get. For items of brands A, B, A
        // this stores A at 0 and B at 1, and the third item finds 0 and joins the first entry.
        const auto [it, added] = byBrand.emplace(keyOf(brandId), entries.size());
        if (added)
            entries.append({brandName(brands, brandId).value_or(textOf(item, "model")), std::nullopt, Json::array(),
                            std::nullopt});
        entries[it->second].items.push_back(item);
    }
    // A second pass, because the detail joins the models of all items in the group.
    for (CatalogEntry &entry : entries) {
        QStringList models;
        for (const Json &item : entry.items)
            models << textOf(item, "model");
        entry.detail = models.join(QStringLiteral(" · "));
    }
    return entries;
}

CustomQuoteCatalog catalogWithoutEntry(const CustomQuoteCatalog &catalog, const CatalogEntry &entry) {
    std::unordered_set<std::string> deleted;
    // Brands of the deleted items. Those that a remaining item still uses are taken out below, and
    // the rest are removed with the entry.
    std::unordered_set<std::string> candidates;
    for (const Json &item : CustomQuoteCatalog::rows(entry.items)) {
        deleted.insert(keyOf(field(item, "id")));
        candidates.insert(keyOf(field(item, "brandId")));
    }
    const Json items = rowsWithout(catalog.items(), "id", deleted);
    for (const Json &item : items)
        candidates.erase(keyOf(field(item, "brandId")));
    std::vector<std::int64_t> tiers = catalog.loadTiers();
    // A Load entry has no items, so the sets above stay empty and this is its only change. For
    // other entries the tiers are written back as they were.
    if (entry.tier) tiers.erase(std::remove(tiers.begin(), tiers.end(), *entry.tier), tiers.end());
    return withLists(catalog, {{"items", items},
                               {"brands", rowsWithout(catalog.brands(), "id", candidates)},
                               {"variants", rowsWithout(catalog.variants(), "itemId", deleted)},
                               {"loadTiers", tiers}});
}

// The order here is for display; checks follow the shape's order. With several bad fields the one
// reported may not be the topmost: a module's 功率（W） is checked before 接口类型 but listed after it.
QList<CatalogFormRow> catalogFormRows(CatalogKind kind) {
    using Type = CatalogFormRow::Type;
    const auto text = [](const char *label) { return CatalogFormRow{Type::Text, QString::fromUtf8(label)}; };
    const auto number = [](const char *label) { return CatalogFormRow{Type::Numeric, QString::fromUtf8(label)}; };
    switch (kind) {
    case CatalogKind::Load: return {number("每台电源带载张数")};
    case CatalogKind::Module:
        return {text("品牌名称"),     text("型号"),         {Type::ProductType, QStringLiteral("产品类型")},
                number("宽度（mm）"), number("高度（mm）"), number("横向像素"),
                number("纵向像素"),   text("接口类型"),     number("功率（W）"),
                number("电压（V）")};
    case CatalogKind::Control:
        return {text("品牌名称"),
                text("接收卡型号"),
                text("接口类型"),
                number("接收卡最大模组列数"),
                number("接收卡最大模组行数"),
                number("接收卡最大宽度（像素）"),
                number("接收卡最大高度（像素）"),
                number("接收卡最大带载像素"),
                {Type::Divider, QString()},
                text("处理器型号"),
                {Type::ControlMode, QStringLiteral("控制方式")},
                number("网口数量"),
                number("单网口带载像素"),
                number("处理器最大宽度（像素）"),
                number("处理器最大高度（像素）"),
                number("处理器最大带载像素")};
    case CatalogKind::Power: break;
    }
    return {text("品牌名称"), text("型号"), number("功率（W）"), number("电压（V）")};
}

QList<std::pair<QString, QString>> catalogProductTypes() {
    return {{QStringLiteral("indoor"), QStringLiteral("室内")},
            {QStringLiteral("outdoor"), QStringLiteral("户外")},
            {QStringLiteral("flex"), QStringLiteral("柔性")},
            {QStringLiteral("cob"), QStringLiteral("COB")}};
}

// controlModes() widens "dual" to a list of three; the other two codes are stored as a list of
// one.
QList<std::pair<QString, QString>> catalogControlModes() {
    return {{QStringLiteral("sync"), QStringLiteral("同步")},
            {QStringLiteral("async"), QStringLiteral("异步")},
            {QStringLiteral("dual"), QStringLiteral("双模")}};
}

CatalogEntryForm catalogEntryForm(const CustomQuoteCatalog &catalog, const std::optional<CatalogEntry> &entry) {
    CatalogEntryForm form;
    if (!entry) return form;
    if (entry->tier) {
        form.texts.insert(kTierLabel, QString::number(*entry->tier));
        return form;
    }
    const Json items = CustomQuoteCatalog::rows(entry->items);
    if (items.empty()) return form;
    // The first brand row with the matching id decides. If it has no name, the brand field stays
    // blank.
    for (const Json &brand : catalog.brands()) {
        if (field(brand, "id") == field(items[0], "brandId")) {
            if (auto name = jsonfields::textAt(brand, "name")) form.texts.insert(kBrandLabel, *name);
            break;
        }
    }
    // Takes the first item of each kind, the same one that firstOld() picks when the form is
    // saved, so the texts shown belong to the row that will be replaced.
    QSet<QString> seen;
    const Json variants = catalog.variants();
    for (const Json &item : items) {
        const QString kind = textOf(item, "kind");
        if (seen.contains(kind)) continue;
        seen.insert(kind);
        Json spec = Json::object();
        // Stops at the first variant of the item, as add() does. If its spec is not an object, the
        // spec fields stay blank.
        for (const Json &variant : variants) {
            if (field(variant, "itemId") == field(item, "id")) {
                if (field(variant, "spec").is_object()) spec = field(variant, "spec");
                break;
            }
        }
        const ItemShape &shape = shapeOf(field(item, "kind"));
        form.texts.insert(QString::fromUtf8(shape.modelLabel), textOf(item, "model"));
        if (kind == QLatin1String("module"))
            if (auto type = jsonfields::textAt(item, "typeId")) form.productType = *type;
        if (kind == QLatin1String("processor")) {
            // Reverses controlModes(): ["sync", "async", "dual"] gives "dual" and ["async"] gives
            // "async". A missing or empty list leaves the form's default.
            const Json &modes = field(spec, "controlModes");
            if (modes.is_array() &&
                (modes.size() > 1 || std::find(modes.begin(), modes.end(), Json("dual")) != modes.end()))
                form.controlMode = QStringLiteral("dual");
            else if (modes.is_array() && !modes.empty() && modes[0].is_string())
                form.controlMode = QString::fromStdString(modes[0].get<std::string>());
        }
        for (const SpecField &specField : shape.spec) {
            const Json &value = field(spec, specField.key);
            // A missing value leaves its field blank, and the user must fill it in before the
            // entry can be saved.
            if (!value.is_null()) form.texts.insert(QString::fromUtf8(specField.label), specText(value));
        }
    }
    return form;
}

QString newLocalCatalogId() { return QStringLiteral("local-") + CloudProject::newId(); }

// newId must give a different id at each call: a new Control entry with a new brand calls it three
// times, for the brand, the receiver and the processor.
CatalogEntryResult buildCatalogEntry(const CustomQuoteCatalog &catalog, CatalogKind kind,
                                     const std::optional<CatalogEntry> &entry, const CatalogEntryForm &form,
                                     const std::function<QString()> &newId) {
    // CheckFailed alone becomes a failure result; other exceptions, such as one from newId, reach
    // the caller.
    try {
        if (kind == CatalogKind::Load) return buildTier(catalog, entry, form);
        return EntryBuilder(catalog, entry, form, newId).build(kind);
    } catch (const CheckFailed &failure) {
        return CatalogEntryFailure{failure.message, failure.field};
    }
}
