// The quote history: the cache-first list, pin, unpin and delete, the
// snapshot of a saved quote with its own Excel export, and the refill of the
// form from a saved quote.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/screen/quote_draft.h"
#include "app/quote/screen/quote_history.h"
#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"
#include "app/services/record_storage.h"

#include <QTimer>

using quote::member;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

// Loads, changes, opens and refills from the saved quotes of the signed-in account. A load shows
// cached rows first and then asks the service, while historyGeneration tells an overtaken load to
// drop its answer. Opening a row fetches the quote and shows it as a snapshot, from which it can
// be exported or put back into the form. The account can change during any wait, so the steps
// compare the remembered owner with the current user before they touch the state. Whoever raises
// historyGeneration also has to settle historyRequested, since the overtaken load leaves that flag
// alone.
const QString kHistoryRecord = QStringLiteral("history");

// A load that another load, an account change or the state's end overtook.
struct HistorySuperseded {};

std::string utf8(const QString &text) { return text.toStdString(); }

// Takes both arguments by value, so the coroutine itself owns them while it is suspended.
QCoro::Task<> writeHistory(RecordStorage storage, Json record) {
    co_await storage.write(kHistoryRecord, std::move(record));
}

// The rows of our own local record, when they still read as a list answer.
std::optional<Json> cachedRows(const RecordStorage::Record &record) {
    // The rows are wrapped like a service answer so that the same parser checks them. A record it
    // refuses counts as no cache, and the load goes on to the service.
    const Json *rows = record ? member(*record, "rows") : nullptr;
    if (!rows) return std::nullopt;
    try {
        return quote_history::rowsFrom(Json{{"quotes", *rows}});
    } catch (const CloudFormatError &) {
        return std::nullopt;
    }
}

}  // namespace

void QuoteScreenState::runHistoryLoader() {
    // A loader that has been set replaces the built-in one; otherwise the cache-first load runs.
    if (m_loadHistory)
        m_loadHistory();
    else
        m_tasks.start(loadHistory(false), "Could not load the quote history: ");
}

// Forced, so it skips the cache and starts even while another load is pending, which it then
// overtakes.
void QuoteScreenState::reloadHistory() { m_tasks.start(loadHistory(true), "Could not load the quote history: "); }

QCoro::Task<> QuoteScreenState::loadHistory(bool force) {
    const std::optional<QString> signedIn = signedInUser();
    if (!signedIn || !m_cloud) co_return;
    // An ordinary load gives way to one that is already running.
    if (!force && historyRequested) co_return;
    const QString owner = *signedIn;
    historyRequested = true;
    // The number held here stays behind as soon as anything else raises the counter, and that is
    // how this load learns it was overtaken.
    const int generation = ++historyGeneration;
    emit changed();

    // The state may be destroyed during a wait, so current tests this pointer before it reads any
    // member.
    QPointer<QuoteScreenState> self(this);
    const auto current = [self, generation, owner] {
        return self && self->historyGeneration == generation && self->signedInUser() == owner;
    };
    try {
        if (!force) {
            const RecordStorage::Record record = co_await m_tasks.wait(quoteStorage(owner).read(kHistoryRecord));
            const std::optional<quote_save::QuoteSaveRequest> draft = co_await m_tasks.wait(
                quote_save::readDraft(owner));
            // Checked after both reads and before the first write, so the draft and rows of one
            // account cannot appear under another.
            if (!current()) throw HistorySuperseded();
            if (draft) pendingDraft = draft->toRecord();
            const std::optional<Json> cached = cachedRows(record);
            // Cached rows fill an empty list only; rows already shown may be newer.
            if (cached && historyRows.empty()) showHistoryRows(*cached);
            emit changed();
            // A fresh cache needs no request. The exception serves here as a jump to the common
            // ending, not as a sign of being overtaken.
            if (cached && RecordStorage::fresh(record)) throw HistorySuperseded();
        }
        const QStringList path{QStringLiteral("quotes")};
        const Json answer = co_await m_tasks.wait(m_cloud->quoteJson(path, true));
        if (!current()) throw HistorySuperseded();
        // Parsed before anything is assigned, so an answer that fails to parse leaves the shown
        // rows in place.
        showHistoryRows(quote_history::rowsFrom(answer));
        emit changed();
        // Comes after showHistoryRows because it stores historyRows, not the answer.
        cacheHistory(owner);
    } catch (const ScopeEnded &) {
        // Leaves at once, without the closing steps, because the scope that ran this load has
        // ended.
        co_return;
    } catch (const HistorySuperseded &) {
    } catch (...) {
        // A failed list is silent; rows already shown stay.
        if (current()) historyFailed = historyRows.empty();
    }
    if (!self) co_return;
    // Only the newest load may clear the flag. An overtaken one would otherwise mark its successor
    // as finished.
    if (historyGeneration == generation) historyRequested = false;
    emit changed();
}

void QuoteScreenState::showHistoryRows(Json rows) {
    // Must run before the move below, which empties rows. After a deliberate deselection the
    // selection is left as it is.
    if (!historyDeselected) selectedHistoryId = quote_history::highlightAfterLoad(rows, selectedHistoryId, false);
    historyRows = std::move(rows);
    historyFailed = false;
}

void QuoteScreenState::cacheHistory(const QString &owner) {
    Json record = Json::object();
    record["time"] = QDateTime::currentMSecsSinceEpoch();
    // Copied now, so later changes to the list do not alter the record while it is being written.
    record["rows"] = historyRows;
    m_tasks.start(writeHistory(quoteStorage(owner), std::move(record)), "Could not cache the quote history: ");
}

// Sorts in place and emits no signal of its own.
void QuoteScreenState::sortHistory() { quote_history::sortRows(historyRows); }

// ---- pin, unpin, delete ----

void QuoteScreenState::startChangeHistory(const Json &row, const QString &action) {
    m_tasks.start(changeHistory(row, action), "Could not change the quote history: ");
}

// row is a copy, since the caller's row may be gone by the time the question is answered.
QCoro::Task<> QuoteScreenState::changeHistory(Json row, QString action) {
    const std::optional<QString> owner = signedInUser();
    const std::optional<QString> id = textAt(row, "id");
    if (!owner || !id) co_return;
    if (action == QStringLiteral("delete")) {
        // Without a way to ask, nothing is deleted. Other actions go ahead unasked.
        if (!m_confirm) co_return;
        const QString name = textAt(row, "name").value_or(QString());
        Question question{QStringLiteral("删除报价记录？"),
                          QStringLiteral("删除后将无法再打开或导出「") + name + QStringLiteral("」。"),
                          QStringLiteral("删除"), true};
        const bool confirmed = co_await m_tasks.wait(m_confirm(std::move(question)));
        // The account may have changed while the question was open, and the answer was given for
        // the earlier one.
        if (!confirmed || signedInUser() != owner) co_return;
    }
    const QString who = *owner;
    const QString which = *id;
    run([this, who, which, action](int) { return applyHistoryChange(who, which, action); });
}

QCoro::Task<> QuoteScreenState::applyHistoryChange(QString owner, QString id, QString action) {
    QuoteCall call;
    call.body = Json::object();
    const QStringList path{QStringLiteral("quotes"), id, action};
    const Json answer = co_await m_tasks.wait(m_cloud->quoteJson(path, true, call));
    if (signedInUser() != owner) co_return;
    // Null stands for not pinned, and it stays so when the answer carries no pinnedAt.
    Json pinnedAt = nullptr;
    if (action != QStringLiteral("delete")) {
        const Json *value = member(answer, "pinnedAt");
        // Thrown before any row changes, so an unusable time leaves the list as it was.
        if (value && !jsonfields::int64Of(*value)) throw CloudFormatError("the pin answer has no usable time");
        if (value) pinnedAt = *value;
    }
    // A list load still under way may have been answered before this change and would bring the
    // old row back, so it is overtaken.
    ++historyGeneration;
    // The overtaken load no longer matches the generation and will not clear this flag. Left set,
    // it would block later ordinary loads.
    historyRequested = false;
    if (action == QStringLiteral("delete")) {
        selectedHistoryId = quote_history::applyDelete(historyRows, id, selectedHistoryId);
        if (openQuote && openQuote->first == id) {
            // The next save makes a new quote with a new id.
            openQuote.reset();
            savedQuote.reset();
            idempotencyKey.reset();
            saveBody.reset();
            draftId.clear();
        }
    } else {
        quote_history::applyPin(historyRows, id, pinnedAt);
    }
    emit changed();
    cacheHistory(owner);
}

// ---- open and snapshot ----

void QuoteScreenState::openHistory(const Json &row) {
    const std::optional<QString> owner = signedInUser();
    const std::optional<QString> id = textAt(row, "id");
    if (!owner || !id || !m_cloud) return;
    const QString who = *owner;
    const QString which = *id;
    // The lambda holds copies of the owner and id, so it does not depend on the row passed in.
    run([this, who, which](int) { return fetchHistoryQuote(who, which); });
}

QCoro::Task<> QuoteScreenState::fetchHistoryQuote(QString owner, QString id) {
    const QStringList path{QStringLiteral("quotes"), id};
    const Json answer = co_await m_tasks.wait(m_cloud->quoteJson(path, true));
    Json quote = quote_history::openedQuoteFrom(answer);
    if (signedInUser() != owner) co_return;
    // The user has picked a row again, so later loads may once more adjust the highlight.
    historyDeselected = false;
    selectedHistoryId = textAt(quote, "id");
    emit changed();
    // The dialog stays open outside the busy flag: its export does not need it.
    m_tasks.start(showSnapshot(std::move(quote), owner), "Could not show the saved quote: ");
}

QCoro::Task<> QuoteScreenState::showSnapshot(Json quote, QString owner) {
    if (!m_showSnapshot) co_return;
    // Shared with a running export, which can outlast the dialog and reads open to learn whether
    // it is still there.
    auto snapshot = std::make_shared<Snapshot>();
    // A copy, because quote itself is moved into the refill below.
    snapshot->quote = quote;
    snapshot->owner = owner;
    bool edit = false;
    try {
        edit = co_await m_tasks.wait(m_showSnapshot(snapshot));
    } catch (...) {
        // Also closed on failure, so an export still running does not go on to save a file or show
        // a notice for it.
        snapshot->open = false;
        throw;
    }
    snapshot->open = false;
    if (edit && signedInUser() == owner) co_await m_tasks.wait(refillHistory(std::move(quote), owner));
}

void QuoteScreenState::exportSnapshot(const SnapshotPtr &snapshot) {
    // One export per snapshot at a time, and only for the account that opened it.
    if (!snapshot || !snapshot->open || snapshot->exporting || signedInUser() != snapshot->owner || !m_cloud) return;
    snapshot->exporting = true;
    emit changed();
    m_tasks.start(runSnapshotExport(snapshot), "Could not export the saved quote: ");
}

QCoro::Task<> QuoteScreenState::runSnapshotExport(SnapshotPtr snapshot) {
    std::exception_ptr failure;
    try {
        const QString id = textAt(snapshot->quote, "id").value_or(QString());
        const QByteArray bytes = co_await m_tasks.wait(m_cloud->exportQuote(id));
        // The download may finish after the dialog has closed or the account has changed; the
        // bytes are then dropped without a file.
        if (snapshot->open && signedInUser() == snapshot->owner) {
            const QString name = quote_export::quoteFileName(textAt(snapshot->quote, "name").value_or(QString()));
            const std::optional<QString> path = co_await m_tasks.wait(m_saveExcel(name, bytes));
            if (snapshot->open && path) showNotice(QStringLiteral("Excel 已导出"));
        }
    } catch (const ScopeEnded &) {
        snapshot->exporting = false;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // An error is shown only while the dialog is open, but the flag below is reset either way so
    // that another export can start.
    if (failure && snapshot->open) showNotice(quoteErrorMessage(failure), true);
    snapshot->exporting = false;
    emit changed();
}

// ---- refill ----

QCoro::Task<> QuoteScreenState::refillHistory(Json quote, QString owner) {
    // Asks only when there are edits or a result to lose; an untouched form is replaced directly.
    if (edited || result) {
        if (!m_confirm) co_return;
        Question question{QStringLiteral("替换当前表单？"),
                          QStringLiteral("编辑这条报价记录会用记录中的数据替换当前表单。"),
                          QStringLiteral("替换并编辑"), false};
        const bool confirmed = co_await m_tasks.wait(m_confirm(std::move(question)));
        if (!confirmed) co_return;
    }
    // applyRefill dereferences publicCatalog, so the catalog is checked here, after the last wait.
    if (signedInUser() != owner || !publicCatalog) co_return;
    applyRefill(quote, owner);
}

namespace {

// The option of each equipment kind whose variants hold the input's sku for
// that kind; a later option of a kind replaces an earlier one.
QMap<QString, QString> foundEquipment(const Json &lookup, const Json &skus) {
    QMap<QString, QString> found;
    for (const Json *option : quote::rowsAt(lookup, "options")) {
        const std::optional<QString> kind = textAt(*option, "kind");
        const std::optional<QString> id = textAt(*option, "id");
        if (!kind || !id) continue;
        // skus is keyed by equipment kind, so a kind the quote did not use is skipped.
        const std::optional<QString> wanted = textAt(skus, utf8(*kind).c_str());
        if (!wanted) continue;
        for (const Json *variant : quote::rowsAt(*option, "variants"))
            if (textAt(*variant, "sku") == wanted) found.insert(*kind, *id);
    }
    return found;
}

// The returned pointer leads into lookup, which must outlive it. The first model holding the sku
// wins, and an unset sku finds none, so it cannot match a variant without one.
const Json *modelWithSku(const Json &lookup, const std::optional<QString> &sku) {
    if (!sku) return nullptr;
    for (const Json *model : quote::rowsAt(lookup, "models"))
        for (const Json *variant : quote::rowsAt(*model, "variants"))
            if (textAt(*variant, "sku") == sku) return model;
    return nullptr;
}

// Entries that are not text are left out, and anything but an object gives an empty map.
QMap<QString, QString> textEntries(const Json *map) {
    QMap<QString, QString> out;
    if (!map || !map->is_object()) return out;
    for (auto it = map->begin(); it != map->end(); ++it)
        if (it->is_string())
            out.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
    return out;
}

// Prefers the quote's own date, taken as local midnight. If that is missing or invalid, the
// creation time in milliseconds is used, and failing both there is no date.
std::optional<QDateTime> savedDate(const Json &quote) {
    if (const std::optional<QString> text = textAt(quote, "quoteDate")) {
        const QDate date = QDate::fromString(*text, Qt::ISODate);
        if (date.isValid()) return QDateTime(date, QTime(0, 0));
    }
    if (const std::optional<qint64> created = jsonfields::int64At(quote, "createdAt"))
        return QDateTime::fromMSecsSinceEpoch(*created);
    return std::nullopt;
}

}  // namespace

void QuoteScreenState::applyRefill(const Json &quote, const QString &owner) {
    const Json input = quote::valueAt(quote, "input");
    const Json resultMap = quote::valueAt(quote, "result");
    const Json layout = quote::valueAt(input, "layout");
    const Json screen = quote::valueAt(resultMap, "screen");
    const std::optional<QString> sku = textAt(input, "moduleSku");
    const Json *ownCatalog = member(input, "customCatalog");
    const CustomQuoteCatalogPtr own = ownCatalog && ownCatalog->is_object()
                                          ? std::make_shared<const CustomQuoteCatalog>(*ownCatalog)
                                          : CustomQuoteCatalog::empty();
    // The quote's own custom catalog joins the lookup, so modules and devices known only to that
    // quote can still be found.
    const Json lookup = m_customCatalog->including(*own).merge(*publicCatalog);
    const Json *model = modelWithSku(lookup, sku);
    const Json defaultsMap = defaults();
    const Json skus = quote::valueAt(input, "equipmentSkus");
    const QMap<QString, QString> found = foundEquipment(lookup, skus);
    const bool locked = textAt(layout, "mode") == QStringLiteral("locked_grid");

    // The lambda captures locals by reference and so relies on edit running it before returning.
    // Looking everything up beforehand leaves only assignments and conversions inside.
    edit([&] {
        quoteCustomCatalog = own;
        draftId.clear();
        openQuote = std::pair(textAt(quote, "id").value_or(QString()), textAt(quote, "revision"));
        // A locked grid is rebuilt as a drawing, so the estimate takes its columns and rows from
        // the saved layout and not from the size texts. Any other quote drops the drawing of the
        // previous form.
        if (locked) {
            const Json *power = member(input, "drawingPower");
            drawing = Json{{"layout", layout},
                           {"power", power ? *power : Json::object()},
                           {"projectId", quote::valueAt(quote, "projectId")}};
            drawingAccount = owner;
        } else {
            drawing.reset();
            drawingAccount.reset();
        }
        const auto size = [&](const char *key) {
            // The layout's size comes first and the calculated screen is the fallback. Saved sizes
            // are millimetres and the form uses metres, so 3840 stands for 3.84 m.
            const Json *value = member(layout, key);
            if (!value) value = member(screen, key);
            return value ? quote_history::metresText(*value) : QString();
        };
        widthText = size("widthMm");
        heightText = size("heightMm");
        moduleTypeId = model ? textAt(*model, "typeId") : std::nullopt;
        if (!moduleTypeId) moduleTypeId = textAt(defaultsMap, "typeId");
        // Left unset so that the brand filter in models() cannot hide the model chosen next.
        moduleBrandId.reset();
        moduleModelId = model ? textAt(*model, "id") : std::nullopt;
        // A module that is no longer found stays unset. matchModule is not called, so the default
        // module does not quietly take its place.
        moduleSku = model ? sku : std::nullopt;
        controlMode = textAt(input, "controlMode");
        if (!controlMode) controlMode = textAt(defaultsMap, "controlMode");
        controlBrandId = textAt(input, "controlBrandId");
        powerBrandId = textAt(input, "powerBrandId");
        loadTier = jsonfields::int64At(input, "loadTier");
        if (!loadTier) loadTier = jsonfields::int64At(defaultsMap, "loadTier");

        equipmentItems = found;
        // Only kinds whose option was found get a sku, which keeps this map in step with
        // equipmentItems.
        equipmentSkus.clear();
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (const auto chosen = textAt(skus, utf8(it.key()).c_str())) equipmentSkus.insert(it.key(), *chosen);
        equipmentChoices = textEntries(member(input, "equipmentChoices"));
        // A specific choice whose device is gone would point at nothing, so it is removed. The
        // loop advances by the iterator erase returns, as the erased one is no longer valid.
        for (auto it = equipmentChoices.begin(); it != equipmentChoices.end();)
            it = it.value() == QStringLiteral("specific") && !found.contains(it.key()) ? equipmentChoices.erase(it)
                                                                                       : std::next(it);
        // Only true or false values are taken over; a kind left out follows the catalog default
        // again in draftMaterials.
        accessories.clear();
        if (const Json *switches = member(input, "accessories"); switches && switches->is_object())
            for (auto it = switches->begin(); it != switches->end(); ++it)
                if (it->is_boolean()) accessories.insert(QString::fromStdString(it.key()), it->get<bool>());
        overrides.clear();
        if (const Json *prices = member(input, "overrides"); prices && prices->is_object())
            for (auto it = prices->begin(); it != prices->end(); ++it)
                if (const auto fen = jsonfields::int64Of(*it)) overrides.insert(QString::fromStdString(it.key()), *fen);

        // Tax falls back to the calculated summary and then to 0. Markup has no fallback, so a
        // missing one leaves its field blank.
        std::optional<qint64> tax = jsonfields::int64At(input, "taxBps");
        if (!tax) tax = jsonfields::int64At(quote::valueAt(resultMap, "summary"), "taxBps");
        taxText = quote::percentText(tax.value_or(0));
        const std::optional<qint64> markup = jsonfields::int64At(input, "markupBps");
        markupText = markup ? quote::percentText(*markup) : QString();
        std::optional<qint64> validity = jsonfields::int64At(input, "validityDays");
        if (!validity) validity = jsonfields::int64At(resultMap, "validityDays");
        validityText = validity ? QString::number(*validity) : QString();
        savedQuoteDate = savedDate(quote);
        titleText = textAt(quote, "name").value_or(QString());
        contactText = textAt(quote, "contact").value_or(QString());
        phoneText = textAt(quote, "phone").value_or(QString());

        const Json *enabled = member(input, "optionalServicesEnabled");
        // On unless the input says false outright; a missing or non-boolean value counts as on.
        optionalServicesEnabled = !(enabled && enabled->is_boolean() && !enabled->get<bool>());
        selectedOptionalIds = quote_history::insertedIdsFrom(input);
        customItems = quote_history::customItemsFrom(input, quote::fixedServiceIds());
        serviceFields = quote_history::serviceTextsFrom(input, quote::fixedServiceIds());
    });
    // Counts the devices the quote asked for. With three skus saved and two found, 2 < 3 brings up
    // the notice even though the module was found.
    const qsizetype wanted = skus.is_object() ? qsizetype(skus.size()) : 0;
    if (!model || found.size() < wanted) showNotice(QStringLiteral("部分原规格已停用，请重新选择模组或设备。"));
}
