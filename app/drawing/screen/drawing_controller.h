#pragma once

// The drawing tool's state without its widgets: the nineteen form texts, the
// preset and mounting, the open sections, the view and zoom, the model and
// document of the last successful generation, the stale flag and error, the
// PNG size, the running export and the cloud association.
//
// The widgets bind to it: they show what it holds after every `changed()`
// and forward the user's edits (never texts the program wrote). Nothing is
// recomputed while the user types; only an explicit generation, a view
// switch, an export or an opened record compute.
#include "app/cloud/export_draft.h"
#include "app/drawing/model.h"
#include "app/drawing/ops.h"
#include "app/services/cloud_project.h"
#include "app/services/cloud_projects.h"
#include "app/services/trimmed_text.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>


namespace drawing {

inline constexpr int kFieldCount = 19;
// The form keys in their fixed order (also the order of the record's "fields").
const std::array<QString, kFieldCount> &fieldKeys();
int fieldIndex(const QString &key);  // -1 for any other text

// The views in toolbar order.
struct ViewInfo {
    QString key;       // "combined", "modules", "steel", "power"
    QString label;     // the view button's text
    QString fileWord;  // the word in export file names
};
const std::array<ViewInfo, 4> &views();
const ViewInfo *viewInfo(const QString &key);

inline const QStringList kPngSizes = {QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("8000")};

inline constexpr int kMinZoom = 50;
inline constexpr int kMaxZoom = 300;
inline constexpr int kZoomStep = 25;

// Marker of an integer field that holds no usable number; validation rejects it.
inline constexpr int kNoInteger = -999999;

// One statistic cell: label, value text and unit (empty: none).
struct Statistic {
    QString label;
    QString value;
    QString unit;
    bool operator==(const Statistic &) const = default;
};

// The twelve structure statistics of a model.
std::vector<Statistic> structureStats(const DrawModel &model);
// The seven power statistics; throws FormatError as computePower does.
std::vector<Statistic> powerStats(const DrawModel &model);
// The two totals: "理论总用钢量" and "折合吨位", values with their units.
std::vector<Statistic> totalStats(const DrawModel &model);

// "LED-" view word "-" mounting "-" cols "x" rows "-" width "x" height "mm".
QString exportBaseName(const DrawModel &model, const QString &view);

// One form text read as a number: an integer (sign, decimal digits or 0x and
// hexadecimal digits), else a decimal real (sign, digits, fraction,
// exponent). Surrounding white space is ignored; anything else is none.
std::optional<double> readNumber(const QString &text);

// The form's texts as parameters. Unreadable integers become kNoInteger and
// unreadable reals NaN, so that validation reports the rule they break; an
// empty vertical-tube count is the automatic count, an unreadable one is
// kNoInteger.
DrawParams readParams(const std::array<QString, kFieldCount> &texts, const QString &preset, bool vertical);

// The drawing hand-over to the quotation tool.
struct DrawingHandOver {
    nlohmann::ordered_json layout;
    nlohmann::ordered_json power;
    std::optional<QString> projectId;
    // {"layout", "power", "projectId" (text or null)}
    nlohmann::ordered_json toJson() const;
};

class DrawingController : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // `cloud` is the process's client, bound here and never rebound. The
    // defaults are filled in and the first drawing generated at once.
    explicit DrawingController(CloudProjects *cloud, QObject *parent = nullptr);
    ~DrawingController() override;

    // ---- State ----
    const QString &fieldText(const QString &key) const;
    const std::array<QString, kFieldCount> &fieldTexts() const { return m_texts; }
    const QString &preset() const { return m_preset; }
    bool vertical() const { return m_vertical; }
    bool advancedOpen() const { return m_advancedOpen; }
    bool powerOpen() const { return m_powerOpen; }
    const QString &view() const { return m_view; }
    int zoom() const { return m_zoom; }
    const std::shared_ptr<const DrawModel> &model() const { return m_model; }
    const DrawDocPtr &doc() const { return m_doc; }
    bool stale() const { return m_stale; }
    const QString &error() const { return m_error; }
    const QString &pngSize() const { return m_pngSize; }
    bool exporting() const { return m_exporting; }
    bool mounted() const { return m_mounted; }
    CloudProjects *cloud() const { return m_cloud; }
    ExportDraft &draft() { return m_draft; }
    const std::optional<CloudProject> &cloudProject() const { return m_cloudProject; }
    const std::optional<QString> &cloudAccount() const { return m_cloudAccount; }

    // "参数已修改，待生成" while stale, else "已生成".
    QString statusText() const;

    // ---- Form ----
    // A user's edit of one field: marks the drawing stale; "mw" and "mh"
    // first switch the preset to the custom size.
    void editField(const QString &key, const QString &text);
    // A text the program writes (no stale marking, no preset switch).
    void setFieldText(const QString &key, const QString &text);
    void fillDefaults();
    void markDirty();
    // A preset choice; none (a cleared select) counts as "6". Other texts
    // than "custom" and "0" ... "15" are ignored.
    void selectPreset(const std::optional<QString> &key);
    // Mounting tabs: 0 "横装", 1 "竖装".
    int mountingIndex() const { return m_vertical ? 1 : 0; }
    void chooseMounting(int index);
    void setAdvancedOpen(bool open);
    void setPowerOpen(bool open);

    // The form's texts as they stand, read as parameters.
    DrawParams readParams() const;
    // One text read as a number; "vtubes" blank is none.
    std::optional<double> number(const QString &key) const;

    // ---- Generation and views ----
    // Recomputes the model and the current view's document; false (with the
    // message in error()) on failure.
    bool generate();
    void switchView(const QString &view);
    void zoomIn();
    void zoomOut();
    void zoomFit();
    bool canZoomIn() const { return m_zoom < kMaxZoom; }
    bool canZoomOut() const { return m_zoom > kMinZoom; }
    // A PNG size choice; none counts as "4800".
    void setPngSize(const std::optional<QString> &size);

    // ---- Export ----
    // Generates first when needed, then writes the current document through
    // the save dialog and reports the outcome through notice(). It works on
    // the document and model of its start, whatever is edited meanwhile.
    [[nodiscard]] QCoro::Task<> exportDrawing(QString format);

    // ---- Record and hand-over ----
    // The drawing record's bytes; throws FormatError ("绘图参数过长。",
    // "请先修正绘图参数。").
    QByteArray captureDrawing() const;
    // Loads a drawing record, or throws FormatError with the record's message
    // and leaves everything as it was.
    void openCloudDrawing(const QByteArray &bytes);
    void associateProject(const std::optional<QString> &account, const CloudProject &project);
    // The associated record while the same account is signed in.
    std::optional<CloudProject> currentCloudProject() const;
    // The layout and power settings for the quotation tool; throws the
    // validation failure (FormatError) unchanged.
    DrawingHandOver quoteDrawing() const;

    // The screen goes away: later edits and toasts are dropped.
    void dispose();

    static constexpr int kMaxFieldLength = 64;
    static constexpr int kMaxRecordDepth = 16;

signals:
    // The state changed; the widgets refresh once per turn.
    void changed();
    // A toast for the user: the message and whether it is an error.
    void notice(const QString &message, bool error);

private:
    void setFailed(const QString &message);
    static DrawDocPtr drawView(const DrawModel &model, const QString &view);

    QPointer<CloudProjects> m_cloud;
    std::array<QString, kFieldCount> m_texts;
    QString m_preset;
    bool m_vertical = false;
    bool m_advancedOpen = false;
    bool m_powerOpen = false;
    QString m_view = QStringLiteral("combined");
    int m_zoom = 100;
    std::shared_ptr<const DrawModel> m_model;
    DrawDocPtr m_doc;
    bool m_stale = false;
    QString m_error;
    QString m_pngSize = QStringLiteral("4800");
    bool m_exporting = false;
    bool m_mounted = true;
    ExportDraft m_draft;
    std::optional<CloudProject> m_cloudProject;
    std::optional<QString> m_cloudAccount;
};

}  // namespace drawing
