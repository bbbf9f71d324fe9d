/*
 * Plans which power supply feeds which modules of a screen and draws that plan as a page of lines,
 * boxes and texts. computePower checks the settings and cuts the module grid into groups, one per
 * supply; renderPower then has layoutPowerGroup place a symbol for each group and route its
 * branches. The routes travel as short path texts, which routeSegments parses back into lines. The
 * functions share no mutable state: each works from the model it is given, and powerGrid is
 * computed anew from that model so that layout and drawing agree on coordinates.
 */
#include "app/drawing/power.h"

#include "app/drawing/drawing_error.h"
#include "app/drawing/number_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace drawing {

namespace {

const QString kPowerText = QStringLiteral("#26384d");
const QString kGridGrey = QStringLiteral("#969696");
const QString kBranchPurple = QStringLiteral("#db19e9");
const QString kSupplyGreen = QStringLiteral("#228822");

// NaN and infinity fail here as well as zero and negatives, so a form field that could not be read
// and arrived as NaN is refused.
bool finitePositive(double value) { return std::isfinite(value) && value > 0; }

// The whole token has to be a number: "12a" gives nothing rather than 12. from_chars ignores the
// locale, so the decimal separator is a point on every system.
std::optional<double> readNumber(const QString &token) {
    const QByteArray bytes = token.toLatin1();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

// The command text goes directly in front of the number. A single blank as command therefore adds
// the second coordinate after an "M".
void appendPoint(QString &route, const char *command, double value) {
    route += QLatin1String(command);
    route += QString::fromStdString(shortestText(value));
}

}  // namespace

PowerInfo computePower(const DrawModel &model) {
    const DrawParams &p = model.params;
    // These checks come first because moduleWatts is used as a divisor below.
    for (double value : {p.moduleWatts, p.supplyWatts, p.voltage, p.loadPercent}) {
        if (!finitePositive(value)) throw FormatError(QStringLiteral("电源配置参数须大于 0。"));
    }
    if (p.loadPercent > 100 || p.modulesPerSupply < 1 || p.modulesPerSupply > 32)
        throw FormatError(QStringLiteral("负载比例不超过 100%，每台电源最多带载数为 1–32 的整数。"));
    if (p.powerGroupColumns < 1 || p.powerGroupColumns > 3)
        throw FormatError(QStringLiteral("每组横向最多列数应为1–3的整数。"));
    // In floating point, so that a huge supply or a tiny module never reaches
    // an integer conversion: the result is capped by modulesPerSupply (<= 32).
    const double affordable = std::floor(p.supplyWatts * p.loadPercent / 100 / p.moduleWatts);
    // The smaller of the requested count and what the power allows. A 200 W supply at 80 % has 160
    // W to give; modules of 30 W make that floor(5.33) = 5, even if 8 per supply were asked for.
    const double perSupply = std::min(static_cast<double>(p.modulesPerSupply), affordable);
    // Reached when one module needs more than the usable power: 30 W at 80 % leaves 24 W, too
    // little for a 25 W module. Past this line perSupply is at least 1, which the grouping loop
    // needs in order to advance.
    if (!(perSupply >= 1)) throw FormatError(QStringLiteral("当前电源可用功率不足以带载一个模组，请调整电源配置。"));

    PowerInfo info;
    info.perSupply = static_cast<int>(perSupply);
    const int cols = p.cols;
    const int rows = p.rows;
    // The screen is cut into vertical bands and no group crosses a band's edge, so a group is at
    // most powerGroupColumns wide. With 8 columns and 3 per band the bands are columns 0–2, 3–5
    // and 6–7.
    for (int bandLeft = 0; bandLeft < cols; bandLeft += p.powerGroupColumns) {
        const int bandRight = std::min(cols, bandLeft + p.powerGroupColumns) - 1;
        std::vector<int> snake;
        snake.reserve(static_cast<size_t>((bandRight - bandLeft + 1) * rows));
        for (int r = 0; r < rows; ++r) {
            // Even rows run left to right and odd rows back, so that consecutive entries are
            // neighbours on the screen. A band of three columns on a screen of three columns and
            // two rows gives 0, 1, 2, 5, 4, 3.
            if (r % 2 == 0) {
                for (int c = bandLeft; c <= bandRight; ++c)
                    snake.push_back(r * cols + c);
            } else {
                for (int c = bandRight; c >= bandLeft; --c)
                    snake.push_back(r * cols + c);
            }
        }
        // Each band is cut separately and its last group takes what is left: 24 modules at 5 per
        // supply give groups of 5, 5, 5, 5 and 4.
        for (size_t start = 0; start < snake.size(); start += static_cast<size_t>(info.perSupply)) {
            const size_t end = std::min(snake.size(), start + static_cast<size_t>(info.perSupply));
            info.groups.emplace_back(snake.begin() + static_cast<long>(start), snake.begin() + static_cast<long>(end));
        }
        ++info.bandCount;
    }
    info.totalModuleWatts = static_cast<double>(cols) * rows * p.moduleWatts;
    // Counts the full rating of each supply; loadPercent limits the grouping but does not reduce
    // this total.
    info.totalSupplyWatts = static_cast<double>(info.groups.size()) * p.supplyWatts;
    return info;
}

PowerGrid powerGrid(const DrawModel &model) {
    PowerGrid grid;
    // The two minimums apply separately, so small modules can lose their proportions: 320 × 160
    // gives cells of 96 × 48, but 100 × 100 gives 48 × 40.
    grid.cellW = std::max(48.0, 0.3 * model.modW);
    grid.cellH = std::max(40.0, 0.3 * model.modH);
    grid.gridW = model.params.cols * grid.cellW;
    grid.gridH = model.params.rows * grid.cellH;
    // A wide grid keeps 60 units free on either side; a narrow one is centred on a page of 1080.
    grid.pageW = std::max(1080.0, grid.gridW + 120);
    // 120 units above the grid for the three heading lines and 120 below it for the three footer
    // lines in renderPower.
    grid.pageH = 240 + grid.gridH;
    grid.left = (grid.pageW - grid.gridW) / 2;
    grid.top = 120;
    return grid;
}

std::vector<PowerBranch> powerBranches(const std::vector<int> &group, int cols) {
    std::vector<PowerBranch> branches;
    if (group.empty() || cols < 1) return branches;
    std::set<int> columns;
    for (int module : group)
        columns.insert(module % cols);

    // The set iterates in ascending order, so k = 0 is the leftmost column. Two columns become
    // "left" and "right"; with three, the middle one is "upper".
    if (columns.size() >= 2) {
        size_t k = 0;
        for (int column : columns) {
            PowerBranch branch;
            if (k == 0) {
                branch.side = QStringLiteral("left");
            } else if (columns.size() == 3 && k == 1) {
                branch.side = QStringLiteral("upper");
            } else {
                branch.side = QStringLiteral("right");
            }
            for (int module : group) {
                if (module % cols == column) branch.modules.push_back(module);
            }
            // Indices within one column grow downwards, so after sorting the front is the top
            // module and the back the bottom one. layoutPowerGroup takes them as the two ends of
            // the trunk.
            std::sort(branch.modules.begin(), branch.modules.end());
            branches.push_back(std::move(branch));
            ++k;
        }
        return branches;
    }

    // One column: up to three consecutive runs in wiring order.
    const size_t n = group.size();
    // Rounds up at each step, so earlier runs are never shorter than later ones: 7 modules split
    // into 3, 2 and 2, and 2 modules into 1, 1 and 0.
    const size_t first = (n + 2) / 3;
    const size_t second = (n - first + 1) / 2;
    const size_t parts[3] = {first, second, n - first - second};
    const QString sides[3] = {QStringLiteral("upper"), QStringLiteral("left"), QStringLiteral("right")};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // Groups of one or two modules leave runs empty; the layout reads front() and back() of
        // every branch, so none may be empty.
        if (parts[i] == 0) continue;
        PowerBranch branch;
        branch.side = sides[i];
        branch.modules.assign(group.begin() + static_cast<long>(at), group.begin() + static_cast<long>(at + parts[i]));
        at += parts[i];
        branches.push_back(std::move(branch));
    }
    return branches;
}

PowerLayout layoutPowerGroup(const DrawModel &model, const std::vector<int> &group) {
    const PowerGrid grid = powerGrid(model);
    const int cols = model.params.cols;
    PowerLayout layout;
    if (group.empty()) return layout;
    int minRow = group[0] / cols, maxRow = minRow, minCol = group[0] % cols, maxCol = minCol;
    for (int module : group) {
        minRow = std::min(minRow, module / cols);
        maxRow = std::max(maxRow, module / cols);
        minCol = std::min(minCol, module % cols);
        maxCol = std::max(maxCol, module % cols);
    }
    // The symbol sits at the centre of the group's bounding box, whichever cells of it the group
    // fills. Columns 3 to 5 give (3 + 5 + 1) / 2 = 4.5 cells from the left edge, the middle of
    // column 4.
    layout.x = grid.left + (minCol + maxCol + 1) / 2.0 * grid.cellW;
    layout.y = grid.top + (minRow + maxRow + 1) / 2.0 * grid.cellH;
    const double symbolTop = layout.y - layout.h / 2;
    const bool singleColumn = minCol == maxCol;

    const auto rowCentre = [&](int module) { return grid.top + (module / cols + 0.5) * grid.cellH; };

    std::vector<PowerBranch> branches = powerBranches(group, cols);
    const int n = static_cast<int>(branches.size());
    for (int k = 0; k < n; ++k) {
        PowerBranch &branch = branches[static_cast<size_t>(k)];
        const bool upper = branch.side == QLatin1String("upper");
        const bool left = branch.side == QLatin1String("left");
        // Modules of one branch share a column, so the first one stands for all.
        const int column = branch.modules.front() % cols;
        const double colLeft = grid.left + column * grid.cellW;
        const double firstY = rowCentre(branch.modules.front());
        const double lastY = rowCentre(branch.modules.back());

        double startX = layout.x;
        if (singleColumn) {
            if (left)
                startX -= 3;
            else if (!upper)
                startX += 3;
        } else {
            // Spreads the leads 4 units apart around the symbol's centre: offsets −2 and 2 for two
            // branches, −4, 0 and 4 for three.
            startX += (k - (n - 1) / 2.0) * 4;
        }
        if (singleColumn && upper) {
            branch.trunkX = layout.x;
        } else {
            branch.trunkX = left ? colLeft + 8 : colLeft + grid.cellW - 8;
        }
        const double stagger = singleColumn ? 0 : 5.0 * k;
        // The horizontal run lies at least 6 above both the symbol's top and the first row's
        // centre. With the symbol's top at 154 and that centre at 144, the first branch runs at
        // 138.
        const double runY = std::min(firstY - 6, symbolTop - 6 - stagger);
        // Taps are drawn from here to the trunk. The "upper" trunk of a one-column group runs
        // along the column's centre line, so without the shift its taps would have no length.
        branch.tapX = colLeft + grid.cellW / 2 - (singleColumn && (upper || left) ? 16 : 0);

        QString lead;
        appendPoint(lead, "M", startX);
        appendPoint(lead, " ", symbolTop);
        // This branch needs only one straight line up from the symbol; the minimum keeps it from
        // running down into the symbol when the first module is not above it.
        if (singleColumn && upper) {
            appendPoint(lead, " V", std::min(firstY, symbolTop));
            branch.paths = {lead};
        } else {
            appendPoint(lead, " V", runY);
            appendPoint(lead, " H", branch.trunkX);
            appendPoint(lead, " V", firstY);
            QString trunk;
            appendPoint(trunk, "M", branch.trunkX);
            appendPoint(trunk, " ", firstY);
            appendPoint(trunk, " V", lastY);
            branch.paths = {lead, trunk};
        }
    }
    layout.branches = std::move(branches);
    return layout;
}

std::vector<QLineF> routeSegments(const QString &route) {
    QString spaced;
    spaced.reserve(route.size() + 16);
    for (QChar c : route) {
        // Separates a command letter from the number attached to it, so that "M200.0 154.0" splits
        // into three tokens.
        if (c == QLatin1Char('M') || c == QLatin1Char('V') || c == QLatin1Char('H')) {
            spaced += QLatin1Char(' ');
            spaced += c;
            spaced += QLatin1Char(' ');
        } else {
            spaced += c;
        }
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = spaced.trimmed().split(blanks, Qt::SkipEmptyParts);
    std::vector<QLineF> segments;
    QPointF current;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens[i];
        if (token == QLatin1String("M") && i + 2 < tokens.size()) {
            const auto x = readNumber(tokens[i + 1]);
            const auto y = readNumber(tokens[i + 2]);
            if (x && y) {
                current = QPointF(*x, *y);
                // The numbers are skipped only once both were read. Otherwise the loop goes on
                // with the very next token and the current point stays where it was.
                i += 2;
            }
        } else if ((token == QLatin1String("V") || token == QLatin1String("H")) && i + 1 < tokens.size()) {
            if (const auto value = readNumber(tokens[i + 1])) {
                // "V" keeps x and "H" keeps y. "M200 154 V138 H68 V144" gives (200,154)–(200,138),
                // (200,138)–(68,138) and (68,138)–(68,144).
                const QPointF next = token == QLatin1String("V") ? QPointF(current.x(), *value)
                                                                 : QPointF(*value, current.y());
                segments.emplace_back(current, next);
                current = next;
                i += 1;
            }
        }
    }
    return segments;
}

DrawDocPtr renderPower(const DrawModel &model) {
    // Runs before anything is drawn, so refused settings throw without leaving a partial document.
    const PowerInfo info = computePower(model);
    const PowerGrid grid = powerGrid(model);
    const DrawParams &p = model.params;
    auto doc = std::make_shared<DrawDoc>();
    doc->width = grid.pageW;
    doc->height = grid.pageH;
    const double centre = grid.pageW / 2;
    const auto text = [&](double y, double size, const QString &content) {
        doc->add<TextOp>(centre, y, size, content, kPowerText, QStringLiteral("middle"));
    };
    const QString groups = QString::number(info.groups.size());

    text(34, 23, QStringLiteral("LED 电源连接图 · 整屏模组供电分区"));
    text(62, 14,
         QString::number(p.cols) + QStringLiteral("列 × ") + QString::number(p.rows) + QStringLiteral("行　模组 ") +
             fmt(model.modW) + QStringLiteral("×") + fmt(model.modH) + QStringLiteral("mm　显示区域 ") +
             fmt(model.screenW) + QStringLiteral("×") + fmt(model.screenH) + QStringLiteral("mm"));
    text(88, 14,
         QStringLiteral("指定 ") + QString::number(p.modulesPerSupply) + QStringLiteral("块 / 台　功率限制后最多 ") +
             QString::number(info.perSupply) + QStringLiteral("块 / 台　横向最多 ") +
             QString::number(p.powerGroupColumns) + QStringLiteral("列　电源 ") + groups + QStringLiteral("台 × ") +
             fmt(p.supplyWatts) + QStringLiteral("W"));

    for (int c = 0; c <= p.cols; ++c) {
        const double x = grid.left + c * grid.cellW;
        doc->add<LineOp>(x, grid.top, x, grid.top + grid.gridH, 0.8, kGridGrey);
    }
    for (int r = 0; r <= p.rows; ++r) {
        const double y = grid.top + r * grid.cellH;
        doc->add<LineOp>(grid.left, y, grid.left + grid.gridW, y, 0.8, kGridGrey);
    }

    for (const auto &group : info.groups) {
        const PowerLayout layout = layoutPowerGroup(model, group);
        for (const PowerBranch &branch : layout.branches) {
            for (const QString &route : branch.paths) {
                for (const QLineF &segment : routeSegments(route)) {
                    doc->add<LineOp>(segment.x1(), segment.y1(), segment.x2(), segment.y2(), 1, kBranchPurple);
                }
            }
            for (int module : branch.modules) {
                // The same row formula as rowCentre in layoutPowerGroup; the two must change
                // together or the taps no longer meet the trunks.
                const double y = grid.top + (module / p.cols + 0.5) * grid.cellH;
                doc->add<LineOp>(branch.tapX, y, branch.trunkX, y, 1, kBranchPurple);
            }
        }
        const double left = layout.x - layout.w / 2;
        const double top = layout.y - layout.h / 2;
        doc->add<RectOp>(left, top, layout.w, layout.h, 1.8, kSupplyGreen, QStringLiteral("white"));
        doc->add<RectOp>(left + layout.w * 0.2, top + layout.h * 0.08, layout.w * 0.6, layout.h * 0.84, 0.7,
                         kSupplyGreen);
    }

    text(grid.top + grid.gridH + 32, 16,
         QStringLiteral("电源数量：") + groups + QStringLiteral("台　电源额定总功率：") +
             fmt(info.totalSupplyWatts / 1000) + QStringLiteral("kW　模组标称总功耗：") +
             fmt(info.totalModuleWatts / 1000) + QStringLiteral("kW"));
    // The last two lines are placed from the page's bottom. The grid ends 120 above it, so the
    // footer lines lie 88, 50 and 25 above the bottom.
    text(grid.pageH - 50, 12,
         QStringLiteral("绿色：电源　紫色：按组内模组坐标计算的供电支路（不区分正负极）　DC ") + fmt(p.voltage) +
             QStringLiteral("V"));
    text(grid.pageH - 25, 12,
         QStringLiteral(
             "每组横向不超过3列，功率不足时减小组容量，区域尾组独立配置；电源符号固定大小，线路随实际布局重算。"));
    return doc;
}

}  // namespace drawing
