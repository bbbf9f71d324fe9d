// What the sheet shows before generation, and why actions are not offered.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/screen/quote_input_text.h"
#include "app/services/json_fields.h"

using quote::member;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

// Works out from the form state the module grid and the material lines shown before a quote
// exists, and picks the message that explains a blocked action. draftScreen turns the chosen
// module, plus typed sizes or a locked drawing, into a screen object, and draftMaterials takes its
// quantities from that object. The blocked reasons build on one another: the preview checks run
// first, and canSave settles the export case. The remaining readers take control data and unpriced
// lines from the result. Nothing here changes the state.
constexpr qint64 kMaxSide = 1000;
constexpr qint64 kMaxModules = 100000;

// a / b to the nearest integer, an exact half down, at least 1.
qint64 nearest(qint64 a, qint64 b) {
    // b must not be zero. For 4000 / 320 the remainder is 160, and 320 > 320 is false, so the
    // count stays 12; 4001 / 320 gives 13.
    qint64 count = a / b;
    if (2 * (a % b) > b) ++count;
    return std::max<qint64>(count, 1);
}

// Sizes in the spec are millimetres, so six decimal places give whole nanometres: 320 becomes
// 320,000,000. A missing or unreadable size throws, which draftScreen turns into an empty
// estimate.
qint64 moduleNanometres(const Json &spec, const char *key) {
    const Json *value = member(spec, key);
    const std::optional<QString> text = value ? quote::decimalText(*value) : std::nullopt;
    if (!text) throw QuoteFormatError(QStringLiteral("请输入有效的屏体尺寸。"));
    return quote::scaledDimension(*text, 6);
}

}  // namespace

Json QuoteScreenState::draftScreen() const {
    const Json none = Json::object();
    const Json *spec = nullptr;
    // spec points into this list, so the list has to live until the end of the method.
    const QList<Json> rows = variants();
    for (const Json &variant : rows)
        if (moduleSku && textAt(variant, "sku") == moduleSku) spec = member(variant, "spec");
    if (!spec || !spec->is_object()) return none;
    const Json *layout = drawing ? member(*drawing, "layout") : nullptr;
    // In a vertical layout the module lies turned, so its width and height, in millimetres and in
    // pixels, trade places.
    const bool vertical = layout && textAt(*layout, "direction") == QStringLiteral("vertical");
    const char *widthKey = vertical ? "heightMm" : "widthMm";
    const char *heightKey = vertical ? "widthMm" : "heightMm";
    const std::optional<qint64> pixelWidth = jsonfields::int64At(*spec, vertical ? "heightPx" : "widthPx");
    const std::optional<qint64> pixelHeight = jsonfields::int64At(*spec, vertical ? "widthPx" : "heightPx");
    qint64 moduleWidth = 0, moduleHeight = 0, cols = 0, count = 0;
    try {
        moduleWidth = moduleNanometres(*spec, widthKey);
        moduleHeight = moduleNanometres(*spec, heightKey);
        if (drawing) {
            const Json grid = layout ? *layout : Json::object();
            cols = jsonfields::int64At(grid, "cols").value_or(0);
            count = jsonfields::int64At(grid, "rows").value_or(0);
        } else {
            // The typed sizes are metres, so nine decimal places bring them to the same nanometres
            // as the module.
            cols = nearest(quote::scaledDimension(widthText, 9), moduleWidth);
            count = nearest(quote::scaledDimension(heightText, 9), moduleHeight);
        }
    } catch (const QuoteFormatError &) {
        return none;
    }
    // A drawing fixes the module size, so a chosen variant of another size yields no estimate.
    // matchesDrawing expects a variant, hence the wrapper around spec.
    if (drawing) {
        const Json variant = {{"spec", *spec}};
        if (!matchesDrawing(variant)) return none;
    }
    // The side limits are tested before the product, which keeps it small. 400 × 300 passes both
    // side limits but fails on 120,000 modules. Counts missing from a drawing arrive here as 0.
    if (cols < 1 || count < 1 || cols > kMaxSide || count > kMaxSide || cols * count > kMaxModules) return none;
    Json screen = Json::object();
    screen["cols"] = cols;
    screen["rows"] = count;
    screen["modules"] = cols * count;
    screen["widthMm"] = double(moduleWidth * cols) / 1e6;
    screen["heightMm"] = double(moduleHeight * count) / 1e6;
    // Each side becomes metres before multiplying, because a product in square nanometres could
    // overflow qint64.
    screen["areaM2"] = (double(moduleWidth * cols) / 1e9) * (double(moduleHeight * count) / 1e9);
    if (pixelWidth && pixelHeight) {
        screen["widthPx"] = cols * *pixelWidth;
        screen["heightPx"] = count * *pixelHeight;
    }
    return screen;
}

Json QuoteScreenState::draftMaterials(const Json &screen) const {
    Json lines = Json::array();
    const Json modules = quote::valueAt(screen, "modules");
    const auto line = [&lines](const char *key, Json fields = Json::object()) {
        Json row = Json::object();
        row["lineKey"] = key;
        for (const auto &[name, value] : fields.items())
            row[name] = value;
        lines.push_back(std::move(row));
    };
    line("module",
         {{"sku", moduleSku ? Json(moduleSku->toStdString()) : Json(nullptr)}, {"unit", "张"}, {"quantity", modules}});
    const Json fallback = defaults();
    // The spares line is dropped only when the loaded catalog sets spareBps to exactly 0; a
    // missing value keeps it.
    if (!publicCatalog || jsonfields::int64At(fallback, "spareBps") != 0) line("spares", {{"unit", "张"}});
    // An unset brand means the default brand and keeps the line. An empty id is the self-supplied
    // choice and removes it.
    if (!powerBrandId || !powerBrandId->isEmpty()) line("power", {{"unit", "台"}});
    for (auto it = equipmentSkus.cbegin(); it != equipmentSkus.cend(); ++it) {
        Json row = Json::object();
        row["lineKey"] = it.key().toStdString();
        row["sku"] = it.value().toStdString();
        row["itemId"] = equipmentItems.value(it.key()).toStdString();
        lines.push_back(std::move(row));
    }
    if (!controlBrandId || !controlBrandId->isEmpty()) {
        line("receiver", {{"unit", "张"}});
        line("processor", {{"unit", "台"}});
    }
    static const char *const kinds[][2] = {
        {"magnet", "套"}, {"ribbon", "条"}, {"network", "根"}, {"power5v", "根"}, {"power220v", "根"}};
    for (const auto &[kind, unit] : kinds) {
        const QString name = QString::fromLatin1(kind);
        // A switch set in the form wins over the catalog default. Before a catalog is loaded,
        // accessories without a switch are listed.
        bool on = !publicCatalog;
        if (accessories.contains(name)) {
            on = accessories.value(name);
        } else {
            for (const Json *row : quote::rowsAt(fallback, "accessories"))
                if (textAt(*row, "kind") == name) on = quote::valueAt(*row, "enabled") == Json(true);
        }
        if (!on) continue;
        Json row = Json::object();
        row["lineKey"] = "accessory:" + std::string(kind);
        row["unit"] = unit;
        // These two kinds are counted one per module; the others are listed without a quantity.
        if (name == QStringLiteral("magnet") || name == QStringLiteral("ribbon")) row["quantity"] = modules;
        lines.push_back(std::move(row));
    }
    return lines;
}

// The first matching reason wins. No reason implies that result is set, which exportBlockedReason
// relies on when it dereferences it.
std::optional<QString> QuoteScreenState::previewBlockedReason() const {
    if (busy) return QStringLiteral("报价正在处理，请稍候。");
    if (catalogLoading) return QStringLiteral("正在加载报价目录，请稍候。");
    if (!publicCatalog) return QStringLiteral("报价目录尚未加载，请点击「刷新目录」。");
    if (!result) return QStringLiteral("请先生成报价。");
    return std::nullopt;
}

bool QuoteScreenState::canSave() const {
    // resultAccount is tested by itself because two unset accounts would also compare equal.
    return result && textAt(*result, "status") == QStringLiteral("priced") && resultAccount &&
           resultAccount == signedInUser();
}

std::optional<QString> QuoteScreenState::exportBlockedReason() const {
    if (std::optional<QString> reason = previewBlockedReason()) return reason;
    const std::optional<QString> user = signedInUser();
    if (!user) return QStringLiteral("请在设置中登录账号，再重新生成报价。");
    if (resultAccount != user) return QStringLiteral("请用当前账号重新生成报价。");
    if (textAt(*result, "priceVisibility") != QStringLiteral("visible"))
        return QStringLiteral("当前账号没有查看报价价格的权限。");
    if (textAt(*result, "status") == QStringLiteral("needs_review"))
        return QStringLiteral("设备或规格未匹配，请检查屏体设置后重新生成报价。");
    if (canSave()) return std::nullopt;
    // Unpriced lines get their own message, since the user can fill those in without generating
    // again.
    if (!missingPrices(quote::valueAt(*result, "items")).empty())
        return QStringLiteral("请先点击「填写缺少的单价」，补全报价金额。");
    return QStringLiteral("报价金额尚未完整，请检查数量和单价后重新生成报价。");
}

Json QuoteScreenState::missingPrices(const Json &lines) {
    Json missing = Json::array();
    if (!lines.is_array()) return missing;
    for (const Json &line : lines) {
        if (!line.is_object()) continue;
        // A line whose quantity is null is not reported, even when its price is null too.
        if (quote::valueAt(line, "unitPriceFen").is_null() && !quote::valueAt(line, "quantity").is_null())
            missing.push_back(line);
    }
    return missing;
}

std::optional<Json> QuoteScreenState::control() const {
    if (!result) return std::nullopt;
    const Json *equipment = member(*result, "equipment");
    const Json *plan = equipment ? member(*equipment, "control") : nullptr;
    return plan && plan->is_object() ? std::optional<Json>(*plan) : std::nullopt;
}

// Yields an empty array at any missing step, so callers can test empty() without checking for a
// plan.
Json QuoteScreenState::partitions() const {
    const std::optional<Json> plan = control();
    const Json *list = plan ? member(*plan, "partitions") : nullptr;
    return list && list->is_array() ? *list : Json::array();
}
