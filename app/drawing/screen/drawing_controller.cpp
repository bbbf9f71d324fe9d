/*
 * Keeps the drawing tool's form as raw texts, together with preset, view, zoom and PNG size, and
 * turns them into a model and a drawn document. Edits change the texts and mark the drawing stale;
 * generate reads them, computes the model and draws the view, then either replaces model and
 * document together or drops both and keeps the message. Exports work on a snapshot, because the
 * state can change or the controller disappear while they wait. captureDrawing and
 * openCloudDrawing write and read the same form as a JSON record, and quoteDrawing hands its
 * values to the quotation tool. Listeners learn of new state through the changed signal.
 */
#include "app/drawing/screen/drawing_controller.h"

#include "app/drawing/drawing_doc.h"
#include "app/drawing/drawing_error.h"
#include "app/drawing/number_format.h"
#include "app/drawing/pdf_export.h"
#include "app/drawing/power.h"
#include "app/services/cloud_projects.h"
#include "app/services/desktop_dialogs.h"
#include "app/services/json_fields.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

namespace drawing {

namespace {

using Json = nlohmann::ordered_json;

const QString kCombined = QStringLiteral("combined");
const QString kPower = QStringLiteral("power");

// These values index the text array, and fieldKeys() lists the keys by the same positions. A field
// added or moved here has to be added or moved there too, or texts are read under the wrong key.
enum Field {
    Cols,
    Rows,
    Gap,
    ModuleWatts,
    SupplyWatts,
    Voltage,
    LoadPercent,
    ModulesPerSupply,
    PowerGroupColumns,
    Mw,
    Mh,
    TubeW,
    TubeH,
    Wt,
    Htubes,
    Vtubes,
    FrameW,
    FrameH,
    WtFrame
};

// Magnitude of a decimal text that does not fit a double: true when it is
// too large (an infinity), false when it is too small (a zero).
bool overflowsUp(const std::string &text) {
    // text: [sign] digits [. digits] [e [sign] digits]
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long long position = 0;  // decimal exponent of the first significant digit, relative to the point
    bool seenPoint = false;
    bool found = false;
    long long leadingZerosAfterPoint = 0;
    long long integerDigits = 0;
    // Finds the power of ten of the first significant digit: 3 for "1234" and −3 for "0.00123".
    // Zeros in front of that digit count only after the point.
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!found) {
            if (c == '0') {
                if (seenPoint) ++leadingZerosAfterPoint;
                continue;
            }
            found = true;
        }
        if (!seenPoint) ++integerDigits;
    }
    // Only zeros before the exponent: the value is zero, whatever the exponent says.
    if (!found) return false;
    position = integerDigits > 0 ? integerDigits - 1 : -(leadingZerosAfterPoint + 1);
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // The cap keeps an exponent of many digits from overflowing the integer. The pattern
            // in parseReal has already made sure that only digits follow here.
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    // The sign is enough, since the function is asked only about values outside the range of a
    // double: "1e400" gives 400 and "1e-400" gives −400.
    return position + exponent > 0;
}

// Accepts decimal and hexadecimal whole numbers, each with an optional sign, and nothing else in
// the text. No result means only "not an integer that fits"; readNumber then tries the text as a
// real.
std::optional<double> parseInteger(const QString &text) {
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral("([+-]?)0[xX]([0-9a-fA-F]+)")));
    if (decimal.match(text).hasMatch()) {
        const std::string s = text.toStdString();
        // from_chars takes a leading minus but not a plus, so the plus is stepped over.
        const char *begin = s.data() + (s[0] == '+' ? 1 : 0);
        long long value = 0;
        const auto result = std::from_chars(begin, s.data() + s.size(), value);
        if (result.ec == std::errc() && result.ptr == s.data() + s.size()) return static_cast<double>(value);
        return std::nullopt;  // too long for an integer: read as a real
    }
    const auto match = hex.match(text);
    if (match.hasMatch()) {
        const std::string digits = match.captured(2).toStdString();
        unsigned long long value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // The magnitude is limited to the signed range before the sign is applied, so "-0x10"
        // gives −16. A longer hexadecimal text gives nothing at all, as parseReal does not accept
        // the "0x" form either.
        if (result.ec != std::errc() || value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        const double v = static_cast<double>(value);
        return match.captured(1) == QLatin1String("-") ? -v : v;
    }
    return std::nullopt;
}

std::optional<double> parseReal(const QString &text) {
    // Allows "5.", ".5" and "1e3". Matching first also keeps out "inf" and "nan", which from_chars
    // would accept.
    static const QRegularExpression real(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
    if (!real.match(text).hasMatch()) return std::nullopt;
    const std::string s = text.toStdString();
    const bool negative = s[0] == '-';
    // The sign is taken off here and put back at the end, so that the parser sees only the
    // magnitude.
    const char *begin = s.data() + ((s[0] == '+' || s[0] == '-') ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(begin, s.data() + s.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched when it is out of range, without telling which
        // way, so the text itself decides between infinity and zero.
        value = overflowsUp(s) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

int integerOf(const std::optional<double> &value) {
    // No number and a number that cannot be rounded to an int end in the same marker, so the
    // caller always gets an int and needs no second error path.
    if (!value) return kNoInteger;
    return roundHalfAway(*value).value_or(kNoInteger);
}

// NaN stands for a text that could not be read. Comparisons with it are false, so a check has to
// be written to reject it, as the finite test in computePower does.
double realOf(const std::optional<double> &value) { return value ? *value : std::numeric_limits<double>::quiet_NaN(); }

// Real numbers of the form and the power statistics: shortest round trip,
// a whole number keeping one decimal.
QString realText(double value) { return formatShortest(value); }

bool isView(const QString &key) { return viewInfo(key) != nullptr; }

}  // namespace

// The order is that of the enum Field. The keys are also the names under "fields" in a saved
// record, and openCloudDrawing refuses a record that lacks one of them, so renaming a key shuts
// out records saved before.
const std::array<QString, kFieldCount> &fieldKeys() {
    static const std::array<QString, kFieldCount> keys{
        QStringLiteral("cols"),
        QStringLiteral("rows"),
        QStringLiteral("gap"),
        QStringLiteral("moduleWatts"),
        QStringLiteral("supplyWatts"),
        QStringLiteral("voltage"),
        QStringLiteral("loadPercent"),
        QStringLiteral("modulesPerSupply"),
        QStringLiteral("powerGroupColumns"),
        QStringLiteral("mw"),
        QStringLiteral("mh"),
        QStringLiteral("tubeW"),
        QStringLiteral("tubeH"),
        QStringLiteral("wt"),
        QStringLiteral("htubes"),
        QStringLiteral("vtubes"),
        QStringLiteral("frameW"),
        QStringLiteral("frameH"),
        QStringLiteral("wtFrame"),
    };
    return keys;
}

// Gives −1 for an unknown key; callers test for it before they index the texts.
int fieldIndex(const QString &key) {
    const auto &keys = fieldKeys();
    for (int i = 0; i < kFieldCount; ++i) {
        if (keys[static_cast<size_t>(i)] == key) return i;
    }
    return -1;
}

// The keys are what switchView accepts and what a record stores. The first entry also lends its
// file word to exportBaseName when a view is unknown.
const std::array<ViewInfo, 4> &views() {
    static const std::array<ViewInfo, 4> list{
        ViewInfo{QStringLiteral("combined"), QStringLiteral("完整图"), QStringLiteral("完整图")},
        ViewInfo{QStringLiteral("modules"), QStringLiteral("模组排列图"), QStringLiteral("模组排列图")},
        ViewInfo{QStringLiteral("steel"), QStringLiteral("钢结构图"), QStringLiteral("钢结构图")},
        ViewInfo{QStringLiteral("power"), QStringLiteral("电源连接图"), QStringLiteral("LED电源连接图")},
    };
    return list;
}

// The pointer refers to the static list, so it stays valid after the call; null means an unknown
// key.
const ViewInfo *viewInfo(const QString &key) {
    for (const auto &info : views()) {
        if (info.key == key) return &info;
    }
    return nullptr;
}

// Integers are tried first, which is what lets "0x10" be read as 16. A whole number of twenty
// nines is too long for that and is read as a real. Empty and unreadable texts give the same empty
// result, so a caller that must tell them apart has to look at the text.
std::optional<double> readNumber(const QString &text) {
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty()) return std::nullopt;
    if (auto integer = parseInteger(trimmed)) return integer;
    return parseReal(trimmed);
}

// Reports no mistakes itself: an unreadable integer becomes kNoInteger and an unreadable real NaN.
// Refusing them is left to the calculations that use the parameters.
DrawParams readParams(const std::array<QString, kFieldCount> &texts, const QString &preset, bool vertical) {
    auto num = [&](Field field) { return readNumber(texts[field]); };
    DrawParams p;
    p.preset = preset;
    p.vertical = vertical;
    p.cols = integerOf(num(Cols));
    p.rows = integerOf(num(Rows));
    p.htubes = integerOf(num(Htubes));
    p.modulesPerSupply = integerOf(num(ModulesPerSupply));
    p.powerGroupColumns = integerOf(num(PowerGroupColumns));
    if (trimmedText(texts[Vtubes]).isEmpty()) {
        p.vtubes = std::nullopt;
    } else {
        // A count that cannot be read is a mistake to report, not a request
        // for the automatic count.
        p.vtubes = integerOf(num(Vtubes));
    }
    p.gap = realOf(num(Gap));
    p.mw = realOf(num(Mw));
    p.mh = realOf(num(Mh));
    p.tubeW = realOf(num(TubeW));
    p.tubeH = realOf(num(TubeH));
    p.wt = realOf(num(Wt));
    p.frameW = realOf(num(FrameW));
    p.frameH = realOf(num(FrameH));
    p.wtFrame = realOf(num(WtFrame));
    p.moduleWatts = realOf(num(ModuleWatts));
    p.supplyWatts = realOf(num(SupplyWatts));
    p.voltage = realOf(num(Voltage));
    p.loadPercent = realOf(num(LoadPercent));
    return p;
}

std::vector<Statistic> structureStats(const DrawModel &m) {
    const DrawParams &p = m.params;
    // A custom module size has no resolution to show, so the entry below gets a fixed word and no
    // unit.
    const bool custom = p.preset == customPresetKey();
    const QString times = QStringLiteral("×");
    const QString mm = QStringLiteral("mm");
    return {
        {QStringLiteral("模组排列"),
         QString::number(p.cols) + QStringLiteral(" 列 × ") + QString::number(p.rows) + QStringLiteral(" 行"),
         {}},
        {QStringLiteral("显示区域"), fmt(m.screenW) + times + fmt(m.screenH), mm},
        {QStringLiteral("包框外尺寸"), fmt(m.outerW) + times + fmt(m.outerH), mm},
        {QStringLiteral("整屏分辨率"), custom ? QStringLiteral("自定义尺寸") : m.resolution,
         custom ? QString() : QStringLiteral("px")},
        {QStringLiteral("结构形式"), m.embedded ? QStringLiteral("内嵌式") : QStringLiteral("外框式"), {}},
        {QStringLiteral("管材规格"), fmt(p.tubeW) + times + fmt(p.tubeH), mm},
        {QStringLiteral("竖管 / 横管"),
         QString::number(m.vtubeCount) + QStringLiteral(" / ") + QString::number(p.htubes), QStringLiteral("根")},
        {QStringLiteral("每跨宽度"), fmt(m.span), mm},
        {QStringLiteral("结构管总长"), formatFixed(m.tubeLenM, 2), QStringLiteral("m")},
        {QStringLiteral("结构管重量"), formatFixed(m.tubeKg, 1), QStringLiteral("kg")},
        {QStringLiteral("包边框总长"), formatFixed(m.frameLenM, 2), QStringLiteral("m")},
        {QStringLiteral("包边框重量"), formatFixed(m.frameKg, 1), QStringLiteral("kg")},
    };
}

std::vector<Statistic> powerStats(const DrawModel &m) {
    // Throws FormatError when the power settings are refused. A finished model is no guarantee
    // against that, since generate calls computePower itself only for the power view. Of the two
    // totals below, the supplies' is shown in kW and the modules' in W.
    const PowerInfo info = computePower(m);
    const DrawParams &p = m.params;
    return {
        {QStringLiteral("电源数量"), QString::number(static_cast<qulonglong>(info.groups.size())),
         QStringLiteral("台")},
        {QStringLiteral("横向区域"), QString::number(info.bandCount), QStringLiteral("个")},
        {QStringLiteral("每台实际容量上限"), QString::number(info.perSupply), QStringLiteral("块")},
        {QStringLiteral("每组横向最多"), QString::number(p.powerGroupColumns), QStringLiteral("列")},
        {QStringLiteral("电源额定总功率"), realText(info.totalSupplyWatts / 1000), QStringLiteral("kW")},
        {QStringLiteral("模组标称总功耗"), realText(info.totalModuleWatts), QStringLiteral("W")},
        {QStringLiteral("输出电压"), realText(p.voltage), QStringLiteral("V")},
    };
}

// The unit is part of the value text here, unlike in the other statistics, and the unit member
// stays empty. 1234.56 kg is shown as "1234.6 kg" and "1.235 t".
std::vector<Statistic> totalStats(const DrawModel &m) {
    return {
        {QStringLiteral("理论总用钢量"), formatFixed(m.totalKg, 1) + QStringLiteral(" kg"), {}},
        {QStringLiteral("折合吨位"), formatFixed(m.totalKg / 1000, 3) + QStringLiteral(" t"), {}},
    };
}

// A horizontal screen of 8 × 6 modules measuring 2560 × 960 mm gives "LED-完整图-横装-8x6-2560x960mm"
// for the combined view.
QString exportBaseName(const DrawModel &model, const QString &view) {
    const ViewInfo *info = viewInfo(view);
    const QString word = info ? info->fileWord : views()[0].fileWord;
    return QStringLiteral("LED-") + word + QLatin1Char('-') +
           (model.params.vertical ? QStringLiteral("竖装") : QStringLiteral("横装")) + QLatin1Char('-') +
           QString::number(model.params.cols) + QLatin1Char('x') + QString::number(model.params.rows) +
           QLatin1Char('-') + fmt(model.screenW) + QLatin1Char('x') + fmt(model.screenH) + QStringLiteral("mm");
}

Json DrawingHandOver::toJson() const {
    Json out = Json::object();
    out["layout"] = layout;
    out["power"] = power;
    // The key is present even without a project and then holds null.
    out["projectId"] = projectId ? Json(projectId->toStdString()) : Json(nullptr);
    return out;
}

// ---- DrawingController ----

DrawingController::DrawingController(CloudProjects *cloud, QObject *parent) : QObject(parent), m_cloud(cloud) {
    // The defaults have to be in place before generate, which reads the texts, preset and
    // mounting. Nobody can be connected to changed yet, so an owner has to read the first state
    // after construction.
    fillDefaults();
    generate();
}

DrawingController::~DrawingController() = default;

// Only sets a flag: field edits are ignored from then on and a running export ends without a
// notice. The object itself lives on until it is deleted.
void DrawingController::dispose() { m_mounted = false; }

const QString &DrawingController::fieldText(const QString &key) const {
    // The function returns a reference, so the text for an unknown key must outlive the call.
    static const QString none;
    const int index = fieldIndex(key);
    return index < 0 ? none : m_texts[static_cast<size_t>(index)];
}

QString DrawingController::statusText() const {
    return m_stale ? QStringLiteral("参数已修改，待生成") : QStringLiteral("已生成");
}

// Replaces the text alone. Preset, stale flag and error stay as they are, unlike in editField.
void DrawingController::setFieldText(const QString &key, const QString &text) {
    const int index = fieldIndex(key);
    if (index < 0 || m_texts[static_cast<size_t>(index)] == text) return;
    m_texts[static_cast<size_t>(index)] = text;
    emit changed();
}

void DrawingController::editField(const QString &key, const QString &text) {
    if (!m_mounted) return;
    const int index = fieldIndex(key);
    if (index < 0) return;
    // Stored without comparing, so entering the same text again still marks the drawing as stale
    // through markDirty.
    m_texts[static_cast<size_t>(index)] = text;
    if (index == Mw || index == Mh) {
        // Any typed module size is a custom size, even the preset's own.
        m_preset = customPresetKey();
        emit changed();
    }
    markDirty();
}

void DrawingController::fillDefaults() {
    const DrawParams d;  // the shared defaults
    auto set = [this](Field field, const QString &text) { m_texts[field] = text; };
    set(Cols, QString::number(d.cols));
    set(Rows, QString::number(d.rows));
    set(Gap, realText(d.gap));
    set(ModuleWatts, realText(d.moduleWatts));
    set(SupplyWatts, realText(d.supplyWatts));
    set(Voltage, realText(d.voltage));
    set(LoadPercent, realText(d.loadPercent));
    set(ModulesPerSupply, QString::number(d.modulesPerSupply));
    set(PowerGroupColumns, QString::number(d.powerGroupColumns));
    set(Mw, realText(d.mw));
    set(Mh, realText(d.mh));
    set(TubeW, realText(d.tubeW));
    set(TubeH, realText(d.tubeH));
    set(Wt, realText(d.wt));
    set(Htubes, QString::number(d.htubes));
    set(Vtubes, d.vtubes ? QString::number(*d.vtubes) : QString());
    set(FrameW, realText(d.frameW));
    set(FrameH, realText(d.frameH));
    set(WtFrame, realText(d.wtFrame));
    // The preset is set independently of the module size: Mw and Mh above come from DrawParams,
    // and nothing here looks up the preset's row. A change to one default has to be matched in the
    // other by hand.
    m_preset = QStringLiteral("2");
    m_vertical = false;
    emit changed();
}

// Model and document are kept, so the last drawing remains available while the form is ahead of
// it. The error is cleared because it spoke of the previous texts.
void DrawingController::markDirty() {
    if (!m_mounted) return;
    m_stale = true;
    m_error.clear();
    emit changed();
}

void DrawingController::selectPreset(const std::optional<QString> &choice) {
    // No choice at all falls back to preset "6"; a key that is neither in the table nor the custom
    // one is ignored.
    const QString key = choice.value_or(QStringLiteral("6"));
    const auto index = presetIndex(key);
    if (!index && key != customPresetKey()) return;
    m_preset = key;
    // The custom preset has no row in the table, so the size texts stay as they are and the
    // advanced section opens.
    if (!index) {
        m_advancedOpen = true;
    } else {
        const Preset &row = presets()[static_cast<size_t>(*index)];
        m_texts[Mw] = realText(row.widthMm);
        m_texts[Mh] = realText(row.heightMm);
    }
    m_stale = true;
    m_error.clear();
    emit changed();
}

// Index 1 is vertical and every other index horizontal. Choosing the current mounting again
// returns early and does not make the drawing stale.
void DrawingController::chooseMounting(int index) {
    const bool vertical = index == 1;
    if (vertical == m_vertical) return;
    m_vertical = vertical;
    markDirty();
}

void DrawingController::setAdvancedOpen(bool open) {
    if (m_advancedOpen == open) return;
    m_advancedOpen = open;
    emit changed();
}

void DrawingController::setPowerOpen(bool open) {
    if (m_powerOpen == open) return;
    m_powerOpen = open;
    emit changed();
}

// The qualifier is needed: inside the class, the member of the same name hides the free function.
DrawParams DrawingController::readParams() const { return drawing::readParams(m_texts, m_preset, m_vertical); }

// An unknown key, an empty text and an unreadable one all give no value.
std::optional<double> DrawingController::number(const QString &key) const {
    const int index = fieldIndex(key);
    if (index < 0) return std::nullopt;
    return readNumber(m_texts[static_cast<size_t>(index)]);
}

DrawDocPtr DrawingController::drawView(const DrawModel &model, const QString &view) {
    if (view == kPower) return renderPower(model);
    return renderDrawing(model, view);
}

// Drops the old drawing so that it is not offered beside an error about newer texts. The stale
// flag makes the next view switch or export try again.
void DrawingController::setFailed(const QString &message) {
    m_model.reset();
    m_doc.reset();
    m_stale = true;
    m_error = message;
    emit changed();
}

bool DrawingController::generate() {
    QString failure;
    try {
        // Model and document are built in locals, and the members are assigned only after the last
        // step that can throw.
        auto model = std::make_shared<const DrawModel>(computeModel(readParams()));
        // Called for its checks; the plan itself is discarded and renderPower computes it again.
        if (m_view == kPower) computePower(*model);
        DrawDocPtr doc = drawView(*model, m_view);
        m_model = std::move(model);
        m_doc = std::move(doc);
        m_stale = false;
        m_error.clear();
        emit changed();
        return true;
    } catch (const DrawingError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Both kinds of exception end here with only the text of the message kept. Callers learn of
    // the failure from the return value.
    setFailed(failure);
    return false;
}

void DrawingController::switchView(const QString &view) {
    if (!isView(view)) return;
    m_view = view;
    m_zoom = 100;
    if (view == kPower) m_powerOpen = true;
    // Announces the new view before the drawing exists: at this moment m_doc still belongs to the
    // previous view.
    emit changed();
    // Pending edits are applied on a view switch, since a stale model is computed anew from the
    // form.
    if (m_stale || !m_model) {
        generate();
        return;
    }
    try {
        // The model does not depend on the view, so drawing it again is enough. If that throws,
        // setFailed drops the model too, and the next switch computes it again from the form.
        m_doc = drawView(*m_model, view);
        emit changed();
    } catch (const DrawingError &error) {
        setFailed(error.message());
    } catch (const std::exception &error) {
        setFailed(QString::fromUtf8(error.what()));
    }
}

void DrawingController::zoomIn() {
    // At the upper limit the clamped value equals the current one, and the next line returns
    // without a signal.
    const int next = std::clamp(m_zoom + kZoomStep, kMinZoom, kMaxZoom);
    if (next == m_zoom) return;
    m_zoom = next;
    emit changed();
}

void DrawingController::zoomOut() {
    const int next = std::clamp(m_zoom - kZoomStep, kMinZoom, kMaxZoom);
    if (next == m_zoom) return;
    m_zoom = next;
    emit changed();
}

void DrawingController::zoomFit() {
    if (m_zoom == 100) return;
    m_zoom = 100;
    emit changed();
}

void DrawingController::setPngSize(const std::optional<QString> &size) {
    // No choice means "4800", and a text outside kPngSizes is ignored. exportDrawing turns the
    // stored text into a number without checking it again, so new ways of setting it need the same
    // test.
    const QString value = size.value_or(QStringLiteral("4800"));
    if (!kPngSizes.contains(value) || value == m_pngSize) return;
    m_pngSize = value;
    emit changed();
}

QCoro::Task<> DrawingController::exportDrawing(QString format) {
    // One export at a time. The flag is set below before the first wait, so a second call made
    // while this one is suspended ends here.
    if (m_exporting) co_return;
    if (format != QLatin1String("svg") && format != QLatin1String("png") && format != QLatin1String("pdf")) co_return;
    if (m_stale || !m_model || !m_doc) {
        if (!generate()) co_return;  // the form and the preview say why
    }
    // The export's own snapshot: edits made while it runs never reach the file.
    const DrawDocPtr doc = m_doc;
    const std::shared_ptr<const DrawModel> model = m_model;
    // The name is fixed before the first wait as well, because the view may be switched while the
    // file is being made.
    const QString baseName = exportBaseName(*model, m_view);
    const int longSide = m_pngSize.toInt();
    m_exporting = true;
    emit changed();

    // The controller may be deleted during a wait. After each co_await this pointer has to be
    // tested before a member is touched; the locals above live in the coroutine and stay valid.
    QPointer<DrawingController> self(this);
    QString message;
    bool failed = false;
    try {
        QByteArray bytes;
        if (format == QLatin1String("svg")) {
            bytes = QByteArray::fromStdString(doc->toSvgUtf8());
        } else if (format == QLatin1String("png")) {
            bytes = co_await toPng(doc, longSide);
        } else {
            bytes = co_await renderPdf(doc);
        }
        // Ends before the dialog opens if the controller went away during rendering.
        if (!self) co_return;
        const std::optional<QString> path = co_await saveFileDialog(bytes, format, baseName, false);
        // An empty path means that the user cancelled, which is reported but not counted as a
        // failure.
        message = path ? QStringLiteral("图片已保存：") + *path : QStringLiteral("已取消保存");
    } catch (const DrawingError &error) {
        message = QStringLiteral("导出失败：") + error.message();
        failed = true;
    } catch (const FileWriteError &error) {
        message = QStringLiteral("导出失败：") + error.message();
        failed = true;
    } catch (const std::exception &error) {
        message = QStringLiteral("导出失败：") + QString::fromUtf8(error.what());
        failed = true;
    } catch (...) {
        // Nothing may leave the block as an exception: the flag would stay set and every later
        // export would return at once.
        message = QStringLiteral("导出失败：未知错误");
        failed = true;
    }
    if (!self) co_return;
    m_exporting = false;
    emit changed();
    // After dispose the flag is still reset above, but the notice is held back.
    if (m_mounted) emit notice(message, failed);
}

// ---- Record ----

QByteArray DrawingController::captureDrawing() const {
    std::array<QString, kFieldCount> texts;
    for (int i = 0; i < kFieldCount; ++i) {
        texts[static_cast<size_t>(i)] = trimmedText(m_texts[static_cast<size_t>(i)]);
        // The same limit as in openCloudDrawing, so a text that could not be loaded again is
        // refused when saving.
        if (texts[static_cast<size_t>(i)].size() > kMaxFieldLength) throw FormatError(QStringLiteral("绘图参数过长。"));
    }
    try {
        // The model is computed only to see whether it can be; the result is dropped. It reads the
        // untrimmed texts, which makes no difference as readNumber trims them itself.
        const DrawModel model = computeModel(readParams());
        if (m_view == kPower) computePower(model);
    } catch (const std::exception &) {
        // Replaces the specific reason with one general message.
        throw FormatError(QStringLiteral("请先修正绘图参数。"));
    }
    Json fields = Json::object();
    for (int i = 0; i < kFieldCount; ++i)
        fields[fieldKeys()[static_cast<size_t>(i)].toStdString()] = texts[static_cast<size_t>(i)].toStdString();
    Json record = Json::object();
    record["kind"] = "led-drawing";
    record["preset"] = m_preset.toStdString();
    record["vertical"] = m_vertical;
    record["fields"] = std::move(fields);
    record["view"] = m_view.toStdString();
    record["pngSize"] = m_pngSize.toStdString();
    // Written without indentation. The replace handler substitutes invalid UTF-8 in a text, where
    // the default handler would throw.
    return QByteArray::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void DrawingController::openCloudDrawing(const QByteArray &bytes) {
    const QString unreadable = QStringLiteral("项目文件无法读取。");
    const QString badFormat = QStringLiteral("项目文件格式无效。");
    const QString badPreset = QStringLiteral("项目中的模组规格无效。");
    const QString badFields = QStringLiteral("项目中的绘图参数无效。");

    // Strict UTF-8 JSON: no byte order mark (the parser would skip it),
    // nesting capped (the record is two levels deep).
    Json doc;
    try {
        // Text that cannot be parsed gets its own message, separate from JSON that parses but is
        // no drawing record.
        doc = jsonfields::parseCapped(bytes, kMaxRecordDepth);
    } catch (const jsonfields::Unreadable &) {
        throw FormatError(unreadable);
    }

    // The record's frame.
    if (!doc.is_object()) throw FormatError(badFormat);
    const auto kind = doc.find("kind");
    const auto vertical = doc.find("vertical");
    const auto fields = doc.find("fields");
    // Presence and type are tested before the value is read, because get on a wrong type throws
    // the JSON library's own exception instead of a FormatError.
    if (kind == doc.end() || !kind->is_string() || kind->get<std::string>() != "led-drawing")
        throw FormatError(badFormat);
    if (vertical == doc.end() || !vertical->is_boolean()) throw FormatError(badFormat);
    if (fields == doc.end() || !fields->is_object()) throw FormatError(badFormat);

    // The preset.
    const auto presetIt = doc.find("preset");
    if (presetIt == doc.end() || !presetIt->is_string()) throw FormatError(badPreset);
    const QString preset = jsonfields::textOf(presetIt->get_ref<const std::string &>());
    // Only the name is checked. The module size comes from the record's own Mw and Mh texts, not
    // from the preset's row.
    if (preset != customPresetKey() && !presetIndex(preset)) throw FormatError(badPreset);

    // View and PNG size: unknown values keep the screen's.
    QString view = m_view;
    if (const auto it = doc.find("view"); it != doc.end() && it->is_string()) {
        const QString value = jsonfields::textOf(it->get_ref<const std::string &>());
        if (isView(value)) view = value;
    }
    QString pngSize = m_pngSize;
    if (const auto it = doc.find("pngSize"); it != doc.end() && it->is_string()) {
        const QString value = jsonfields::textOf(it->get_ref<const std::string &>());
        if (kPngSizes.contains(value)) pngSize = value;
    }

    // The nineteen texts.
    std::array<QString, kFieldCount> texts;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto it = fields->find(fieldKeys()[static_cast<size_t>(i)].toStdString());
        // A single missing or non-text field refuses the whole record; no default is filled in.
        if (it == fields->end() || !it->is_string()) throw FormatError(badFields);
        const QString text = jsonfields::textOf(it->get_ref<const std::string &>());
        if (text.size() > kMaxFieldLength) throw FormatError(badFields);
        texts[static_cast<size_t>(i)] = text;
    }

    // 6-8. Compute from the record's texts before anything of the screen
    // changes, so that a failure leaves it exactly as it was.
    const bool upright = vertical->get<bool>();
    std::shared_ptr<const DrawModel> model;
    DrawDocPtr drawn;
    try {
        // The free function is called with the record's values; the member of the same name would
        // read the current form.
        model = std::make_shared<const DrawModel>(computeModel(drawing::readParams(texts, preset, upright)));
        if (view == kPower) computePower(*model);
        drawn = drawView(*model, view);
    } catch (...) {
        // Whatever went wrong is reported as invalid parameters, since the cause lies in the
        // record's values.
        throw FormatError(badFields);
    }

    // One step.
    m_texts = texts;
    m_preset = preset;
    m_vertical = upright;
    m_view = view;
    // A record with the power view opens the power section; one with another view leaves the
    // section as it is.
    if (view == kPower) m_powerOpen = true;
    m_pngSize = pngSize;
    m_model = std::move(model);
    m_doc = std::move(drawn);
    m_stale = false;
    m_error.clear();
    // One signal after all members are set, so listeners never see a mixture of the old and the
    // new record.
    emit changed();
}

// The account is kept beside the project because currentCloudProject returns the project only
// while that same account is signed in. An association without an account therefore never matches.
void DrawingController::associateProject(const std::optional<QString> &account, const CloudProject &project) {
    m_cloudProject = project;
    m_cloudAccount = account;
    m_draft.clear();
}

std::optional<CloudProject> DrawingController::currentCloudProject() const {
    if (!m_cloudProject || !m_cloud) return std::nullopt;
    const std::optional<QString> &user = m_cloud->userId();
    // Nobody signed in: no record applies, whatever it was associated with.
    if (!user || user != m_cloudAccount) return std::nullopt;
    return m_cloudProject;
}

DrawingHandOver DrawingController::quoteDrawing() const {
    // Reads the form rather than m_model, so edits that have not been generated yet count, and the
    // drawing on the screen stays untouched.
    const DrawParams params = readParams();
    const DrawModel model = computeModel(params);
    // Called for its checks in every view, so settings that the power plan refuses throw here
    // instead of being handed over.
    computePower(model);

    DrawingHandOver out;
    out.layout = Json::object();
    out.layout["mode"] = "locked_grid";
    out.layout["cols"] = params.cols;
    out.layout["rows"] = params.rows;
    out.layout["direction"] = params.vertical ? "vertical" : "horizontal";
    out.layout["borderMm"] = decimalText(params.gap).toStdString();
    // The module size comes from the model, not from the typed parameters. Measurements are handed
    // over as decimal texts, counts as numbers.
    out.layout["moduleWidthMm"] = decimalText(model.modW).toStdString();
    out.layout["moduleHeightMm"] = decimalText(model.modH).toStdString();
    out.layout["source"] = "drawing";

    out.power = Json::object();
    out.power["moduleWatts"] = decimalText(params.moduleWatts).toStdString();
    out.power["supplyWatts"] = decimalText(params.supplyWatts).toStdString();
    out.power["voltage"] = decimalText(params.voltage).toStdString();
    // The percentage in hundredths of a percent: 80 gives 8000 and 87.5 gives 8750. computePower
    // has already limited it to above 0 and at most 100.
    out.power["loadBps"] = roundHalfAway(params.loadPercent * 100).value_or(0);
    out.power["modulesPerSupply"] = params.modulesPerSupply;
    out.power["groupColumns"] = params.powerGroupColumns;

    if (const auto project = currentCloudProject()) out.projectId = project->id;
    return out;
}

}  // namespace drawing
