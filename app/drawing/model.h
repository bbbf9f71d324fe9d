#pragma once

// The drawing tool's parameter record, its module presets, validation and the
// derived structure model. Pure functions of their input.
#include <QString>

#include <array>
#include <optional>

namespace drawing {

// One LED screen as the drawing form describes it. Lengths in millimetres.
struct DrawParams {
    QString preset = QStringLiteral("2");  // "0" ... "15" or "custom"
    bool vertical = false;                 // modules mounted upright (竖装)
    int cols = 22;
    int rows = 24;
    double gap = 50;  // border; < 50 means embedded
    double mw = 320;  // module size as specified
    double mh = 160;
    double tubeW = 40;
    double tubeH = 20;
    double frameW = 50;
    double frameH = 100;
    int htubes = 2;
    std::optional<int> vtubes;  // absent: cols + 1
    double wt = 1;
    double wtFrame = 1;
    double moduleWatts = 15;
    double supplyWatts = 200;
    double voltage = 5;
    double loadPercent = 80;
    int modulesPerSupply = 6;
    int powerGroupColumns = 3;

    DrawParams copy() const { return *this; }
};

struct Preset {
    QString name;
    double pitch;
    double widthMm;
    double heightMm;
    int pixelCols;
    int pixelRows;
};

inline constexpr int kPresetCount = 16;
const std::array<Preset, kPresetCount> &presets();

// The key besides "0" ... "15": the module size is whatever mw and mh hold.
QString customPresetKey();    // "custom"
QString customPresetLabel();  // "自定义模组尺寸"

// The row of a preset key written in canonical decimal ("0" ... "15"), or
// nothing for "custom" and for any other text.
std::optional<int> presetIndex(const QString &key);

struct DrawModel {
    DrawParams params;
    double modW = 0;  // placed module width (mh when vertical)
    double modH = 0;
    double screenW = 0;  // display area
    double screenH = 0;
    double outerW = 0;  // display plus border on every side
    double outerH = 0;
    int vtubeCount = 0;
    bool embedded = false;  // gap < 50: no outer frame
    double span = 0;        // spacing of the vertical tubes
    double tubeLenM = 0;
    double frameLenM = 0;
    double tubeKg = 0;
    double frameKg = 0;
    double totalKg = 0;
    QString resolution;  // e.g. "3784×2064"; "0×0" for "custom"
};

// The empty text when the record passes every rule, else the message of the
// first rule it breaks.
QString validate(const DrawParams &params);

// Validates, then derives the model. Throws FormatError with the validation
// message, or with "模组规格无效。" for a preset key that is neither "custom"
// nor "0" ... "15".
DrawModel computeModel(const DrawParams &params);

}  // namespace drawing
