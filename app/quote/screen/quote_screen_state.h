#pragma once

// The quotation workspace's one state object, without widgets: the form,
// the equipment and accessory choices, the optional services, the installed
// catalog, the computed result, the save in progress and the history. The
// view shows what it holds after every changed() and forwards the user's
// edits; the state runs the loads and actions and says what to show
// through notice().
//
// Its members are split by concern over several files:
//   quote_screen_state.cpp      life cycle, busy runner, edits, account sync
//   quote_screen_catalog.cpp    loading, caching, installing, reconciling the catalog
//   quote_screen_form.cpp       the screen-settings form and module matching
//   quote_screen_equipment.cpp  equipment items and accessories
//   quote_screen_options.cpp    optional services and custom items
//   quote_screen_save.cpp       toolbar actions, save, local draft and new quote
//   quote_screen_history.cpp    the quote history
//   quote_screen_export.cpp     PNG and Excel export, drawing hand-over
//
// Late answers apply only while the state lives (its task scope), their
// generation counter is unchanged and, where an account matters, the
// signed-in user is still the one they started for.
#include "app/async/busy_runner.h"
#include "app/async/task_runner.h"
#include "app/cloud/export_draft.h"
#include "app/quote/custom_quote_catalog.h"
#include "app/quote/screen/quote_export.h"
#include "app/quote/screen/quote_history.h"
#include "app/quote/screen/quote_tables.h"
#include "app/quote/sheet/quote_report.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CloudProjects;
class RecordStorage;

// A failure of the workspace's own checks, carrying the finished Chinese
// message that is shown unchanged.
class QuoteFormatError : public std::exception {
public:
    explicit QuoteFormatError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message the workspace shows for a failure: an engine code is first a
// service code of status 400; a known code wins over the status.
QString quoteErrorMessage(const std::exception_ptr &error);

// The three texts of one fixed optional service, as typed or refilled.
using ServiceFields = quote_history::ServiceTexts;

// One selected-accessory entry of the accessory field.
struct AccessoryOption {
    QString kind;
    QString label;
    bool selected = false;
};

class QuoteScreenState : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    // Asks the user for one of several variants, given the dialog title and
    // the (sku, name) pairs; none when the dialog closes without a choice.
    using VariantChooser =
        std::function<QCoro::Task<std::optional<QString>>(QString title, QList<quote::Choice> variants)>;

    static constexpr const char kPublicOwner[] = "public";
    static constexpr const char kCatalogKind[] = "quote-catalog-production";
    static constexpr const char kQuoteKind[] = "quote-production";

    explicit QuoteScreenState(CloudProjects *cloud, QObject *parent = nullptr);
    ~QuoteScreenState() override;

    CloudProjects *cloud() const { return m_cloud; }
    // The signed-in account as the cloud client has it now.
    std::optional<QString> signedInUser() const;

    // ---- life cycle (the screen's configuration) ----

    // The first configuration: records the account and, when active,
    // schedules the catalog load and then the history load after this frame.
    void initialise(bool active, CustomQuoteCatalogPtr customCatalog);
    // A later configuration: syncs the account, reconciles a new custom
    // catalog and, when the tool is (again) shown or the account changed
    // while shown, schedules the history load and then the catalog load.
    void configure(bool active, CustomQuoteCatalogPtr customCatalog);
    bool isActive() const { return m_active; }
    const CustomQuoteCatalogPtr &customCatalog() const { return m_customCatalog; }

    void setVariantChooser(VariantChooser chooser) { m_chooseVariant = std::move(chooser); }
    // Replaces the history load that the configuration starts after the
    // frame (the cache-first loadHistory); empty restores it.
    void setHistoryLoader(std::function<void()> loader) { m_loadHistory = std::move(loader); }

    // ---- workspace routines ----

    // Runs one user action under the busy flag, unless one runs already
    // (then nothing happens). The action gets the result generation taken
    // at its start; its failure is shown only while that is unchanged.
    using Action = std::function<QCoro::Task<>(int generation)>;
    bool run(Action action);
    void showNotice(const QString &message, bool error = false);
    // One user edit: applies `change`, marks the form edited and drops the
    // computed result.
    void edit(const std::function<void()> &change);
    void invalidate();
    void syncAccount();
    [[nodiscard]] QCoro::Task<> restoreQuoteSession();

    // ---- catalog (quote_screen_catalog.cpp) ----

    // The installed document merged with the effective custom catalog; none
    // while nothing is installed. Computed at each call.
    std::optional<Json> catalog() const;
    // customCatalog including quoteCustomCatalog.
    CustomQuoteCatalog effectiveCustomCatalog() const;
    Json defaults() const;
    // The tax field of a fresh form: the catalog's default rate, else 0.
    QString defaultTaxText() const;
    static bool supportsCalculation(const Json &document);
    static Json publicForm(const Json &document);
    static bool samePricing(const Json *a, const Json *b);
    static RecordStorage catalogStorage();
    static RecordStorage quoteStorage(const QString &account);

    // Catalog first (after the session restore is started), after the frame.
    void scheduleLoad();
    [[nodiscard]] QCoro::Task<> loadCatalog(bool background = false);
    void installCatalog(Json document);
    void reconcileCustomCatalog(const CustomQuoteCatalogPtr &previous);
    // "刷新目录": a load that shows its failure whatever is installed.
    void refreshCatalog();
    // "刷新目录" may be pressed.
    bool canRefreshCatalog() const { return !busy && !catalogLoading && !catalogLoadRunning; }

    // ---- screen-settings form (quote_screen_form.cpp) ----

    bool formEnabled() const { return !busy && !catalogLoading; }
    // Columns of a grid of `width` whose children are at least `minWidth`.
    static int gridColumns(int width, int maxColumns, int minWidth = 210);

    QList<quote::Choice> moduleTypes() const;
    int moduleTypeIndex() const;
    QList<Json> models() const;
    std::optional<Json> selectedModel() const;
    QList<Json> variants() const;
    QList<quote::Choice> moduleBrands() const;
    QList<quote::Choice> deviceBrands(const QStringList &kinds) const;
    QList<quote::Choice> controlBrands() const;
    QList<quote::Choice> powerBrands() const;
    QList<quote::Choice> modelChoices() const;
    QList<quote::Choice> variantChoices() const;
    QList<qint64> loadTierChoices() const;
    std::optional<qint64> shownLoadTier() const;
    // The locked grid text of a taken-over drawing ("锁定 3 列 × 10 行"); none without one.
    std::optional<QString> lockedGridText() const;
    void matchModule();
    bool matchesDrawing(const Json &variant) const;

    void chooseType(int index);
    void chooseModuleBrand(const QString &value);
    void chooseModel(const QString &value);
    void chooseVariant(const QString &sku);
    void chooseControlBrand(const QString &value);
    void chooseControlMode(const QString &value);
    void choosePowerBrand(const QString &value);
    void chooseLoadTier(qint64 tier);
    void setWidthText(const QString &text);
    void setHeightText(const QString &text);

    // ---- equipment and accessories (quote_screen_equipment.cpp) ----

    // "不选（自备）" (the empty value), then the catalog's items of the kind.
    QList<quote::Choice> equipmentChoicesFor(const QString &kind) const;
    QString equipmentValue(const QString &kind) const;
    void selectEquipmentItem(const QString &kind, const QString &itemId);
    QList<AccessoryOption> accessoryOptions() const;
    // The kinds now selected in the accessory field, in any order.
    void setAccessorySelection(const QStringList &selected);
    std::optional<QString> selectedStructureBorder() const;

    // ---- quote input and preview (quote_screen_input.cpp) ----

    // The engine input of the form as it stands (without "manualPricing");
    // throws QuoteFormatError with the first failing check's message.
    Json input() const;
    Json serviceInput() const;
    // "生成报价": the preview through run().
    void generateQuote();
    [[nodiscard]] QCoro::Task<> generatePreview(int generation);
    // The input's hash without "catalogVersion" (a new catalog version alone
    // changes nothing).
    static QString quoteInputHash(const Json &input);
    // The sheet's validity select: none, or the days already typed, do nothing.
    void changeValidity(std::optional<int> days);
    // "1 天" … "365 天".
    static const QList<quote::Choice> &validityOptions();

    // ---- draft estimate and blocked reasons (quote_screen_estimate.cpp) ----

    // The screen before generation ("cols", "rows", "modules", "widthMm",
    // "heightMm", "areaM2", and "widthPx"/"heightPx" when known); empty when
    // it cannot be estimated.
    Json draftScreen() const;
    Json draftMaterials(const Json &screen) const;
    // Why the preview actions, and the export actions, are not available; none when they are.
    std::optional<QString> previewBlockedReason() const;
    std::optional<QString> exportBlockedReason() const;
    // Priced for the signed-in account, as a save needs it.
    bool canSave() const;
    // The lines with a quantity and no unit price, in order.
    static Json missingPrices(const Json &lines);
    // The result's control plan, and its receiver partitions (empty when none).
    std::optional<Json> control() const;
    Json partitions() const;

    // ---- the quotation paper (quote_screen_paper.cpp) ----

    // The sheet's values: live from the state, or from a saved quote record.
    // The view adds the editors (editorsShown()).
    // The live sheet's price, tax and markup links call back into the state.
    QuoteReportConfig paper(const std::optional<Json> &snapshot = std::nullopt);
    bool priceEditingAllowed() const { return !busy && !catalogLoading; }
    bool editorsShown() const { return !exportingImage; }
    // The quote date of a saved record: its "quoteDate", else its "createdAt".
    static std::optional<QDate> snapshotDate(const Json &record);
    // Exactly `digits` decimals, then trailing zeros (and the point) removed.
    static QString decimalText(double number, int digits);

    // ---- price overrides and sheet fields (quote_screen_overrides.cpp) ----

    // What the sheet's dialogs answer; the view opens them, tests answer them.
    // A field dialog: (title, text, hint, check) → the accepted text, none when
    // closed; `check` gives the message shown under the field, or none.
    using FieldCheck = std::function<std::optional<QString>(const QString &)>;
    using FieldAsker =
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString text, QString hint, FieldCheck check)>;
    // The amount dialog: (title, text) → fen, kRestoreCatalogPrice, or none.
    static constexpr qint64 kRestoreCatalogPrice = -1;
    using AmountAsker = std::function<QCoro::Task<std::optional<qint64>>(QString title, QString text)>;
    // The missing-prices dialog: the lines → the prices filled in by line key, or none.
    using MissingAsker = std::function<QCoro::Task<std::optional<QMap<QString, qint64>>>(Json lines)>;
    void setFieldAsker(FieldAsker asker) { m_askField = std::move(asker); }
    void setAmountAsker(AmountAsker asker) { m_askAmount = std::move(asker); }
    void setMissingAsker(MissingAsker asker) { m_askMissing = std::move(asker); }

    // Title, contact, phone and date: the result stays, the saved quote goes.
    void editReportDetails(const std::function<void()> &change = {});
    void setTitleText(const QString &text);
    void setContactText(const QString &text);
    void setPhoneText(const QString &text);
    enum class SheetField { Tax, Markup };
    [[nodiscard]] QCoro::Task<> editReportField(SheetField field);
    [[nodiscard]] QCoro::Task<> overrideLine(Json line);
    [[nodiscard]] QCoro::Task<> fillMissingPrices(Json lines);
    // The sheet's links start these.
    void startEditReportField(SheetField field);
    void startOverride(const Json &line);
    void startFillMissingPrices();
    // "填写缺少的单价" is offered.
    bool offersMissingPrices() const;

    // ---- optional services and custom items (quote_screen_options.cpp) ----

    // The section's switches, the custom cards' buttons and "添加自定义项".
    bool optionsLocked() const { return busy || catalogLoading; }
    bool isInserted(const QString &itemId) const { return selectedOptionalIds.contains(itemId); }
    // One option change: marks the form edited, drops the result and, when a
    // result was shown, generates again at once so the paper follows.
    void editOptions(const std::function<void()> &change);
    void setOptionalServicesEnabled(bool enabled);
    void setInserted(const QString &itemId, bool inserted);
    // A service card's texts; a text equal to the stored one changes nothing.
    void setServiceQuantity(const QString &serviceId, const QString &text);
    void setServicePrice(const QString &serviceId, const QString &text);
    void setServiceNotes(const QString &serviceId, const QString &text);
    // A service card's price when it loses focus: empty passes.
    static std::optional<QString> servicePriceError(const QString &text);
    // Removes the item, its insert entry and its price override; no regeneration.
    void removeCustomItem(const QString &itemId);
    std::optional<Json> customItem(const QString &itemId) const;

    // The item dialog's fields as typed.
    struct CustomItemForm {
        QString name;
        bool byArea = false;
        QString quantity = QStringLiteral("1");
        QString unit = QStringLiteral("项");
        QString notes;
        QString price;
    };
    static const QStringList &customUnits();
    // The dialog's preset: the item's fields, or a new item's defaults.
    static CustomItemForm customItemForm(const std::optional<Json> &item);
    // The error line's message (name, then quantity), none when they pass.
    static std::optional<QString> customItemError(const CustomItemForm &form);
    // The price form's message under its field, none when it passes.
    static std::optional<QString> customPriceError(const QString &text);
    // The item a passing form gives, keeping `itemId` or taking a new id.
    static Json customItemFrom(const CustomItemForm &form, const std::optional<QString> &itemId);

    // The item dialog: given the item to edit (none for a new one), the map
    // it confirms, or none when cancelled.
    using CustomItemAsker = std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> item)>;
    void setCustomItemAsker(CustomItemAsker asker) { m_askCustomItem = std::move(asker); }
    // "添加自定义项" (no item) and a card's edit button.
    [[nodiscard]] QCoro::Task<> addCustom(std::optional<Json> item);
    void startAddCustom(const std::optional<Json> &item = std::nullopt);
    // Puts a confirmed item in place of the one with its id, or appends and inserts it.
    void applyCustomItem(const Json &item);

    // ---- questions the view asks (the view opens the dialogs, tests answer them) ----

    // A yes/no dialog: "取消" (outline) and the yes button.
    struct Question {
        QString title;
        QString text;
        QString yesLabel;
        bool destructive = false;  // the yes button in the destructive style, else the default one
    };
    using Confirmer = std::function<QCoro::Task<bool>(Question question)>;
    void setConfirmer(Confirmer confirmer) { m_confirm = std::move(confirmer); }

    // ---- toolbar, save, local draft and new quote (quote_screen_save.cpp) ----

    // The toolbar's controls are locked while an action runs or the first catalog loads.
    bool toolbarLocked() const { return busy || catalogLoading; }
    // "带入绘图": not locked and a catalog is installed.
    bool canBringDrawing() const { return !toolbarLocked() && publicCatalog.has_value(); }
    // The primary action: "已保存" (disabled) once this result is saved, else
    // "保存报价" when it can be saved, else "生成报价".
    enum class PrimaryAction { Saved, Save, Generate };
    PrimaryAction primaryAction() const;
    QString primaryActionLabel() const;
    bool primaryActionEnabled() const { return !toolbarLocked() && publicCatalog && !savedQuote; }
    // Runs what the primary action offers now.
    void runPrimaryAction();

    // "保存报价": the save under the busy flag.
    void saveCurrentQuote();
    // The save of the shown result: the body and key are made once per result;
    // the draft is on disk before the request goes out.
    [[nodiscard]] QCoro::Task<> save(int generation);
    // "提交本地报价草稿": sends the pending draft again under the busy flag.
    void retryQuoteDraft();
    [[nodiscard]] QCoro::Task<> retryDraft(int generation);
    // A refusal after which the service will never take the draft's request
    // ("PRICE_CHANGED", "QUOTE_VERSION_CONFLICT"; on a retry also "QUOTE_NOT_FOUND").
    static bool isStaleDraft(const std::exception_ptr &error, bool retry = false);

    // "新建报价单": asks first when unsaved work would be lost, then resets the form.
    void newQuote();
    [[nodiscard]] QCoro::Task<> startNewQuote();
    // Called just before the form is reset for a new quote: the view takes the
    // keyboard focus away and, after the frame, scrolls the settings into view.
    void setNewQuoteHook(std::function<void()> hook) { m_newQuoteHook = std::move(hook); }
    // "切换为新报价": the next save makes a new quote.
    void detachOpenQuote();
    // "手输尺寸": drops the drawing taken over and matches the module again.
    void useTypedSize();
    // ---- end of save ----

    // ---- quote history (quote_screen_history.cpp) ----

    // The signed-in account's saved quotes; a forced load ignores the local
    // copy and always asks the service. Failures are silent: historyFailed
    // says so only while no rows are shown.
    [[nodiscard]] QCoro::Task<> loadHistory(bool force = true);
    // "重试加载记录": a forced load, detached.
    void reloadHistory();
    // Writes the shown rows as the owner's local history record, detached.
    void cacheHistory(const QString &owner);
    // "delete" (asks first), "pin" or "unpin" of one row, under the busy flag.
    [[nodiscard]] QCoro::Task<> changeHistory(Json row, QString action);
    void startChangeHistory(const Json &row, const QString &action);
    // Pinned rows first (latest pin first), then the newest, then the higher id.
    void sortHistory();
    // Fetches the saved quote under the busy flag, highlights it and shows its
    // snapshot; "编辑" there refills the form.
    void openHistory(const Json &row);
    // Replaces the form by a saved quote (asks first when work would be lost).
    [[nodiscard]] QCoro::Task<> refillHistory(Json quote, QString owner);

    // One open snapshot dialog: the saved quote it shows, the account it was
    // opened for, whether it is still open and whether its export runs.
    struct Snapshot {
        Json quote;
        QString owner;
        bool open = true;
        bool exporting = false;
    };
    using SnapshotPtr = std::shared_ptr<Snapshot>;
    // Shows the snapshot dialog; true when it closed through "编辑".
    using SnapshotShower = std::function<QCoro::Task<bool>(SnapshotPtr snapshot)>;
    void setSnapshotShower(SnapshotShower shower) { m_showSnapshot = std::move(shower); }
    // The dialog's "编辑" may be pressed.
    bool canEditSnapshot() const { return publicCatalog.has_value() && !catalogLoading; }
    // The dialog's "导出 Excel": outside the busy flag; a press while the
    // dialog's export runs, or after the account changed, does nothing.
    void exportSnapshot(const SnapshotPtr &snapshot);
    // ---- end of history ----

    // ---- export and drawing hand-over (quote_screen_export.cpp) ----

    // The drawing tool's hand-over record; throws when its form or power
    // settings do not validate.
    using DrawingSource = std::function<Json()>;
    void setDrawingSource(DrawingSource source) { m_drawingSource = std::move(source); }
    // Where the exported files go: the desktop save dialogs unless replaced.
    void setFileSavers(quote_export::QuoteFileSaver png, quote_export::QuoteFileSaver excel);
    // The width of the paper as the view lays it out; 0 while it is not laid out.
    void setPaperWidthSource(std::function<int()> width) { m_paperWidth = std::move(width); }
    // "导出图片": the paper as a PNG under the title's name, through run().
    void exportImage();
    // The paper as PNG bytes after this frame, without editors or links; none
    // when the result changed meanwhile. Throws "报价表尚未完成绘制，请重试。"
    // while the paper has no size.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> captureReport(int generation);
    // Why "查看接收卡带载图", and "导出 Excel", are not available; none when they are.
    std::optional<QString> receiversBlockedReason() const;
    std::optional<QString> excelBlockedReason() const;
    // "导出 Excel": the service's file of the saved quote, through run().
    void exportExcel();
    // "带入绘图": takes over the drawing tool's layout and power settings and
    // matches a module to its module size.
    void bringDrawing();
    // The first catalog type with a model that fits the drawing becomes the
    // type, without a brand filter; nothing changes when none fits.
    void findDrawingType();
    // ---- end of export ----

    // ---- fields ----

    // Layout and capture
    std::optional<QDateTime> resultTime;
    std::optional<QDateTime> savedQuoteDate;
    bool exportingImage = false;

    // Form texts
    QString widthText = QStringLiteral("3.2");
    QString heightText = QStringLiteral("1.6");
    QString markupText;
    QString validityText;
    QMap<QString, ServiceFields> serviceFields;  // in the order of quote::fixedServiceIds()
    QString taxText = QStringLiteral("0");
    QString titleText = QStringLiteral("LED显示屏报价表");
    QString contactText;
    QString phoneText;

    // Quote content
    QMap<QString, qint64> overrides;
    Json customItems = Json::array();
    QSet<QString> selectedOptionalIds;
    bool optionalServicesEnabled = true;
    QMap<QString, QString> equipmentSkus;
    QMap<QString, QString> equipmentChoices;
    QMap<QString, QString> equipmentItems;
    QMap<QString, bool> accessories;

    // Catalog and result
    std::optional<Json> publicCatalog;
    CustomQuoteCatalogPtr quoteCustomCatalog = CustomQuoteCatalog::empty();
    std::optional<Json> result;
    std::optional<QString> calculationHash;
    std::optional<std::pair<QString, qint64>> priceChange;
    std::optional<Json> resultInput;
    std::optional<Json> savedQuote;
    std::optional<Json> saveBody;
    std::optional<std::pair<QString, std::optional<QString>>> openQuote;

    // History
    Json historyRows = Json::array();
    std::optional<QString> selectedHistoryId;
    bool historyDeselected = false;
    bool historyFailed = false;
    int historyGeneration = 0;

    // Save and selections
    std::optional<QString> idempotencyKey;
    std::optional<QString> moduleTypeId;
    std::optional<QString> moduleBrandId;
    std::optional<QString> moduleModelId;
    std::optional<QString> moduleSku;
    std::optional<QString> controlMode;
    std::optional<QString> controlBrandId;
    std::optional<QString> powerBrandId;
    std::optional<qint64> loadTier;
    std::optional<Json> drawing;
    std::optional<QString> drawingAccount;
    std::optional<QString> resultAccount;

    // Flags and counters
    std::optional<QString> accountId;
    bool catalogLoading = false;
    bool catalogLoadRunning = false;
    int catalogGeneration = 0;
    std::optional<QString> catalogLoadAccount;
    bool busy = false;
    bool sessionRestoreTried = false;
    bool edited = false;
    int resultGeneration = 0;
    ExportDraft draftId;
    std::optional<Json> pendingDraft;
    bool historyRequested = false;

signals:
    void changed();
    // A toast to show (the last one is dismissed first).
    void notice(const QString &message, bool error);

private:
    enum class LoadOrder { CatalogThenHistory, HistoryThenCatalog };
    void scheduleLoads(LoadOrder order);
    void runScheduledLoads(LoadOrder order);
    void startCatalogLoad();
    static QCoro::Task<> runAction(QPointer<QuoteScreenState> self, int generation, Action action);
    [[nodiscard]] QCoro::Task<> pickEquipmentItem(int generation, QString kind, QString itemId);
    void applyInstall(Json document);
    // The brand selections the lists no longer offer are reset.
    void dropUnofferedBrands();
    // No custom items; the seven fixed services empty, inserted and switched on.
    void resetOptionalServices();
    void clearAllOverrides() { overrides.clear(); }

    CloudProjects *m_cloud;
    BusyRunner m_runner;
    TaskScope m_tasks;
    bool m_active = false;
    bool m_initialised = false;
    CustomQuoteCatalogPtr m_customCatalog = CustomQuoteCatalog::empty();
    VariantChooser m_chooseVariant;
    FieldAsker m_askField;
    AmountAsker m_askAmount;
    MissingAsker m_askMissing;
    CustomItemAsker m_askCustomItem;
    Confirmer m_confirm;
    // save members
    std::function<void()> m_newQuoteHook;
    void resetForNewQuote();
    // The shown draft of the owner goes (the disk was written already).
    void forgetDraft(const QString &owner);

    // history members
    void runHistoryLoader();
    [[nodiscard]] QCoro::Task<> applyHistoryChange(QString owner, QString id, QString action);
    [[nodiscard]] QCoro::Task<> fetchHistoryQuote(QString owner, QString id);
    [[nodiscard]] QCoro::Task<> showSnapshot(Json quote, QString owner);
    [[nodiscard]] QCoro::Task<> runSnapshotExport(SnapshotPtr snapshot);
    void showHistoryRows(Json rows);
    void applyRefill(const Json &quote, const QString &owner);
    SnapshotShower m_showSnapshot;

    // export members
    [[nodiscard]] QCoro::Task<> writeImage(int generation);
    [[nodiscard]] QCoro::Task<> writeExcel(int generation);
    DrawingSource m_drawingSource;
    std::function<int()> m_paperWidth;
    quote_export::QuoteFileSaver m_savePng = quote_export::savePng;
    quote_export::QuoteFileSaver m_saveExcel = quote_export::saveExcel;

    std::function<void()> m_loadHistory;
};
