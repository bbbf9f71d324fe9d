/*
 * Checks a drawing record and derives sizes, tube lengths, weights and pixel resolution from it.
 * computeModel calls validate first and throws its message, so the arithmetic after it can rely on
 * the checked ranges. A numbered preset supplies just the pixel counts; the module size is taken
 * from mw and mh in either case. The preset table is constant and is the one thing kept between
 * calls.
 */
#include "app/drawing/model.h"

#include "app/drawing/drawing_error.h"

#include <algorithm>
#include <cmath>

namespace drawing {

namespace {

bool inIntRange(int value, int low, int high) { return value >= low && value <= high; }

bool sizeOk(double value) { return std::isfinite(value) && value > 0 && value <= 10000; }

// Steel density 7850 kg/m³: kilograms per mm² of section per metre of tube.
constexpr double kSteelKgPerMm2M = 0.00785;

double hollowTubeKg(double wall, double w, double h, double lengthM) {
    return 2 * wall * (w + h - 2 * wall) * kSteelKgPerMm2M * lengthM;
}

}  // namespace

const std::array<Preset, kPresetCount> &presets() {
    // The row number is the preset key, so inserting or moving a row would change the meaning of
    // existing keys. Add new rows at the end and raise kPresetCount with them.
    static const std::array<Preset, kPresetCount> table = {{
        {QStringLiteral("P1.25 — 320×160mm"), 1.25, 320, 160, 256, 128},
        {QStringLiteral("P1.5 — 320×160mm"), 1.5, 320, 160, 208, 104},
        {QStringLiteral("P1.86 — 320×160mm"), 1.86, 320, 160, 172, 86},
        {QStringLiteral("P2.0 — 320×160mm"), 2.0, 320, 160, 160, 80},
        {QStringLiteral("P2.0 — 256×128mm"), 2.0, 256, 128, 128, 64},
        {QStringLiteral("P2.5 — 320×160mm"), 2.5, 320, 160, 128, 64},
        {QStringLiteral("P3.0 — 192×192mm"), 3.0, 192, 192, 64, 64},
        {QStringLiteral("P4.0 — 256×128mm"), 4.0, 256, 128, 64, 32},
        {QStringLiteral("P4.0 — 256×256mm"), 4.0, 256, 256, 64, 64},
        {QStringLiteral("P0.9 — 600×337.5mm（箱体）"), 0.9, 600, 337.5, 640, 360},
        {QStringLiteral("P1.25 — 600×337.5mm（箱体）"), 1.25, 600, 337.5, 480, 270},
        {QStringLiteral("P1.56 — 600×337.5mm（箱体）"), 1.56, 600, 337.5, 384, 216},
        {QStringLiteral("P1.8 — 600×337.5mm（箱体）"), 1.8, 600, 337.5, 320, 180},
        {QStringLiteral("P4.75 单双色 — 304×152mm"), 4.75, 304, 152, 64, 32},
        {QStringLiteral("租赁屏模组 — 250×250mm"), 3.91, 250, 250, 64, 64},
        {QStringLiteral("压铸铝箱体 — 640×480mm"), 2.5, 640, 480, 256, 192},
    }};
    return table;
}

QString customPresetKey() { return QStringLiteral("custom"); }

QString customPresetLabel() { return QStringLiteral("自定义模组尺寸"); }

std::optional<int> presetIndex(const QString &key) {
    // Two characters at most keep the sum below 100, so it cannot overflow.
    if (key.isEmpty() || key.size() > 2) return std::nullopt;
    // Refuses "07", so that each row has a single spelling; "0" alone passes.
    if (key.size() == 2 && key[0] == QLatin1Char('0')) return std::nullopt;
    int value = 0;
    for (QChar c : key) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value >= kPresetCount) return std::nullopt;
    return value;
}

QString validate(const DrawParams &p) {
    // The order of the checks decides which message is shown when several rules are broken. It
    // also matters for the later ones, which multiply values that have been limited here.
    if (!inIntRange(p.cols, 1, 200) || !inIntRange(p.rows, 1, 200) || !inIntRange(p.htubes, 1, 200))
        return QStringLiteral("行数、列数和横管数应为 1–200 的整数。");
    if (p.vtubes && !inIntRange(*p.vtubes, 1, 200)) return QStringLiteral("竖管数应为 1–200 的整数，或留空自动计算。");
    for (double size : {p.mw, p.mh, p.tubeW, p.tubeH, p.frameW, p.frameH, p.wt, p.wtFrame}) {
        if (!sizeOk(size)) return QStringLiteral("尺寸与壁厚须大于 0，且不超过 10000mm。");
    }
    if (!std::isfinite(p.gap) || p.gap < 0 || p.gap > 2000) return QStringLiteral("包边尺寸应为 0–2000mm。");
    // Twice the wall must stay below the short side so that a hollow remains: a 20 mm side refuses
    // a wall of 10 mm.
    if (!(2 * p.wt < std::min(p.tubeW, p.tubeH)) || !(2 * p.wtFrame < std::min(p.frameW, p.frameH)))
        return QStringLiteral("壁厚必须小于对应管材短边的一半。");

    // Upright mounting swaps the module sides. computeModel repeats this swap and the tube count
    // default, so the two must change together.
    const double modW = p.vertical ? p.mh : p.mw;
    const double modH = p.vertical ? p.mw : p.mh;
    const double screenW = p.cols * modW;
    const double screenH = p.rows * modH;
    if (p.tubeW > std::min(screenW, screenH)) return QStringLiteral("内框管宽不能超过屏体宽或高。");
    const int vtubeCount = p.vtubes ? *p.vtubes : p.cols + 1;
    // Tubes laid side by side must fit the display. Both directions use tubeW, the face that the
    // drawing shows.
    if (vtubeCount * p.tubeW > screenW || p.htubes * p.tubeW > screenH)
        return QStringLiteral("管材排列过密，请减少管数或管宽。");
    // Below a gap of 50 there is no outer frame, so its width does not matter. This limit must
    // agree with the one that sets m.embedded.
    if (p.gap >= 50 && 2 * p.frameW > std::min(screenW + 2 * p.gap, screenH + 2 * p.gap))
        return QStringLiteral("外框管宽超过包框可用尺寸。");
    return {};
}

DrawModel computeModel(const DrawParams &params) {
    const QString message = validate(params);
    if (!message.isEmpty()) throw FormatError(message);

    int pixelCols = 0;
    int pixelRows = 0;
    // validate does not look at the preset, so an unknown key is refused here, before it can index
    // the table.
    if (params.preset != customPresetKey()) {
        const auto index = presetIndex(params.preset);
        if (!index) throw FormatError(QStringLiteral("模组规格无效。"));
        pixelCols = presets()[static_cast<size_t>(*index)].pixelCols;
        pixelRows = presets()[static_cast<size_t>(*index)].pixelRows;
    }

    DrawModel m;
    m.modW = params.vertical ? params.mh : params.mw;
    m.modH = params.vertical ? params.mw : params.mh;
    m.screenW = params.cols * m.modW;
    m.screenH = params.rows * m.modH;
    m.outerW = m.screenW + 2 * params.gap;
    m.outerH = m.screenH + 2 * params.gap;
    m.vtubeCount = params.vtubes ? *params.vtubes : params.cols + 1;
    m.embedded = params.gap < 50;
    // Vertical tubes run the display height and horizontal ones its width, in metres. The default
    // record gives (23 × 3840 + 2 × 7040) / 1000 = 102.4.
    m.tubeLenM = (m.vtubeCount * m.screenH + params.htubes * m.screenW) / 1000;
    // The frame is measured along its outer edges. An embedded screen gets length 0, which also
    // makes its frame weight 0.
    m.frameLenM = m.embedded ? 0 : 2 * (m.outerW + m.outerH) / 1000;
    m.tubeKg = hollowTubeKg(params.wt, params.tubeW, params.tubeH, m.tubeLenM);
    m.frameKg = hollowTubeKg(params.wtFrame, params.frameW, params.frameH, m.frameLenM);
    m.totalKg = m.tubeKg + m.frameKg;

    // Upright modules turn the pixel grid with them.
    const long long across = static_cast<long long>(params.cols) * (params.vertical ? pixelRows : pixelCols);
    const long long down = static_cast<long long>(params.rows) * (params.vertical ? pixelCols : pixelRows);
    // The default record has modules of 172 × 86 pixels, so 22 × 24 of them give "3784×2064", or
    // "1892×4128" when upright.
    m.resolution = QString::number(across) + QStringLiteral("×") + QString::number(down);

    // A single tube has no neighbour, so the whole width stands in and a division by zero is
    // avoided.
    m.span = m.vtubeCount < 2 ? m.screenW : m.screenW / (m.vtubeCount - 1);
    m.params = params.copy();
    return m;
}

}  // namespace drawing
