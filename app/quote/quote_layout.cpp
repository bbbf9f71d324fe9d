// The screen layout: module grid, sizes, pixels and areas.
#include "app/quote/quote_context.h"

namespace quote_engine_detail {

namespace {

constexpr std::int64_t kMaxColumns = 1000;
constexpr std::int64_t kMaxRows = 1000;
// Tighter than the two limits together: 1000 columns allow at most 100 rows.
constexpr std::int64_t kMaxModules = 100000;
// Every whole number up to this one is exact in a double.
constexpr std::int64_t kMaxPixels = 9007199254740991;  // 2^53 - 1

const char *const kInvalid = "INVALID_DIMENSION";

std::int64_t modulePixels(const Json &spec, std::string_view key) {
    const auto value = integerField(spec, key, "module spec");
    // A module of no pixels would divide by zero in the control plans.
    if (value < 1) malformed("module spec \"" + std::string(key) + "\" is not a positive pixel count");
    return value;
}

}  // namespace

// Divides and rounds to the nearest whole count, with at least one module. For a module of 320, a
// target of 480 gives 1 (the remainder 160 is exactly half), 481 gives 2, and 100 gives 1 although
// it rounds to 0. The module must not be zero.
std::int64_t nearestCount(const Big &target, const Big &module) {
    Big count = target / module;
    const Big remainder = target % module;
    // Only more than half a module rounds up: an exact half rounds down.
    if (2 * remainder > module) count += 1;
    return count < 1 ? 1 : saturate(count);
}

// The steps depend on each other: the direction fixes the module's size, the size the grid, and
// the grid the pixels and areas. The map is filled last from the finished fields.
Screen layoutScreen(const Json &layout, const Json &moduleSpec) {
    Screen screen;

    std::string direction = "horizontal";
    if (hasKey(layout, "direction")) {
        const auto &value = layout.at("direction");
        if (!value.is_string() || (value != "horizontal" && value != "vertical")) reject(kInvalid);
        direction = value.get<std::string>();
    }
    const bool vertical = direction == "vertical";

    // A vertical module swaps width and height: 320 by 160 counts as 160 wide and 320 high. The
    // pixel counts below must swap under the same condition.
    screen.moduleWidth = decimalValue(member(moduleSpec, vertical ? "heightMm" : "widthMm"), kInvalid);
    screen.moduleHeight = decimalValue(member(moduleSpec, vertical ? "widthMm" : "heightMm"), kInvalid);

    // The layout may state the module size it was drawn for. It is compared with the turned size,
    // so a vertical layout must state it that way round.
    if (const auto *width = member(layout, "moduleWidthMm")) {
        if (decimalValue(width, kInvalid) != screen.moduleWidth) reject("DRAWING_MODULE_MISMATCH");
    }
    if (const auto *height = member(layout, "moduleHeightMm")) {
        if (decimalValue(height, kInvalid) != screen.moduleHeight) reject("DRAWING_MODULE_MISMATCH");
    }

    const auto *mode = member(layout, "mode");
    // Set only for a target size; with a locked grid the target and delta entries of the map stay
    // null.
    std::optional<Big> targetWidth, targetHeight;
    if (mode && *mode == "target_size") {
        targetWidth = decimalValue(member(layout, "widthMm"), kInvalid);
        targetHeight = decimalValue(member(layout, "heightMm"), kInvalid);
        screen.cols = nearestCount(*targetWidth, screen.moduleWidth);
        screen.rows = nearestCount(*targetHeight, screen.moduleHeight);
    } else if (mode && *mode == "locked_grid") {
        screen.cols = boundedInteger(member(layout, "cols"), 1, kMaxColumns, kInvalid);
        screen.rows = boundedInteger(member(layout, "rows"), 1, kMaxRows, kInvalid);
    } else {
        reject(kInvalid);
    }

    // Bounds before any product: cols and rows are then small.
    if (screen.cols > kMaxColumns || screen.rows > kMaxRows || screen.cols * screen.rows > kMaxModules)
        reject("CAPACITY_EXCEEDED");
    screen.modules = screen.cols * screen.rows;

    screen.width = screen.moduleWidth * screen.cols;
    screen.height = screen.moduleHeight * screen.rows;

    if (const auto *border = member(layout, "borderMm")) screen.border = decimalValue(border, kInvalid, true);

    const auto specWidthPx = modulePixels(moduleSpec, "widthPx");
    const auto specHeightPx = modulePixels(moduleSpec, "heightPx");
    screen.moduleWidthPx = vertical ? specHeightPx : specWidthPx;
    screen.moduleHeightPx = vertical ? specWidthPx : specHeightPx;

    // Pixel counts from the catalog are unbounded 64-bit values: multiply
    // exactly and test the limit before narrowing.
    const Big widthPx = Big(screen.cols) * screen.moduleWidthPx;
    const Big heightPx = Big(screen.rows) * screen.moduleHeightPx;
    const Big totalPixels = widthPx * heightPx;
    if (totalPixels > kMaxPixels) reject("CAPACITY_EXCEEDED");
    // Each side has at least one pixel, so neither exceeds the total, which has just been held to
    // kMaxPixels and fits 64 bits.
    screen.widthPx = widthPx.convert_to<std::int64_t>();
    screen.heightPx = heightPx.convert_to<std::int64_t>();
    screen.totalPixels = totalPixels.convert_to<std::int64_t>();

    screen.areaText = asDecimal(screen.width * screen.height, 18);
    if (screen.border) {
        // The border runs along both edges, so 1000 with a border of 50 becomes 1100.
        const Big outerWidth = screen.width + 2 * *screen.border;
        const Big outerHeight = screen.height + 2 * *screen.border;
        screen.structureAreaText = asDecimal(outerWidth * outerHeight, 18);
    }

    auto &map = screen.map;
    map = Json::object();
    map["cols"] = screen.cols;
    map["rows"] = screen.rows;
    map["modules"] = screen.modules;
    map["direction"] = direction;
    map["moduleWidthMm"] = asDecimal(screen.moduleWidth);
    map["moduleHeightMm"] = asDecimal(screen.moduleHeight);
    map["moduleWidthPx"] = screen.moduleWidthPx;
    map["moduleHeightPx"] = screen.moduleHeightPx;
    map["widthPx"] = screen.widthPx;
    map["heightPx"] = screen.heightPx;
    map["totalPixels"] = screen.totalPixels;
    map["widthMm"] = asDecimal(screen.width);
    map["heightMm"] = asDecimal(screen.height);
    map["areaM2"] = screen.areaText;
    // Values that do not apply are written as null, so the map has the same keys for every layout.
    map["borderMm"] = screen.border ? Json(asDecimal(*screen.border)) : Json(nullptr);
    map["structureAreaM2"] = screen.structureAreaText ? Json(*screen.structureAreaText) : Json(nullptr);
    map["targetWidthMm"] = targetWidth ? Json(asDecimal(*targetWidth)) : Json(nullptr);
    map["targetHeightMm"] = targetHeight ? Json(asDecimal(*targetHeight)) : Json(nullptr);
    // Built size minus target: a target of 1000 with modules of 320 gives 3 modules, 960, and a
    // delta of -40.
    map["widthDeltaMm"] = targetWidth ? Json(asDecimal(screen.width - *targetWidth)) : Json(nullptr);
    map["heightDeltaMm"] = targetHeight ? Json(asDecimal(screen.height - *targetHeight)) : Json(nullptr);
    return screen;
}

}  // namespace quote_engine_detail
