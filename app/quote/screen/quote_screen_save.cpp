// The toolbar's actions, the save of a priced quote through the local draft,
// the retry of that draft and the new-quote reset.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/screen/quote_draft.h"
#include "app/quote/screen/quote_tables.h"
#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"

using quote_save::DraftFate;
using quote_save::QuoteSaveRequest;
using Json = nlohmann::ordered_json;

namespace {

// The request goes out and the draft on disk follows the answer whether or
// not the workspace is still there to hear it: cleared once the service took
// the request or will never take it, kept otherwise. A save's answer is read
// before the draft goes, so an answer that does not read keeps it.
QCoro::Task<std::optional<quote_save::SavedQuote>> submit(CloudProjects *cloud, QString owner, QuoteSaveRequest request,
                                                          bool retry) {
    // The failure is held here because a coroutine can't co_await inside a catch handler, and the
    // draft must be cleared before the error is rethrown.
    std::exception_ptr failure;
    std::optional<quote_save::SavedQuote> saved;
    try {
        const QStringList path = request.path;
        const QuoteCall call = request.call();
        const Json answer = co_await cloud->quoteJson(path, true, call);
        // Only a first save reads the answer. A retry returns nullopt even on success, so its
        // caller learns the outcome from whether this throws.
        if (!retry) saved = quote_save::savedQuoteFrom(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || QuoteScreenState::isStaleDraft(failure, retry)) co_await quote_save::clearDraft(owner);
    if (failure) std::rethrow_exception(failure);
    co_return saved;
}

// A missing summary or total gives nullopt, and save() then records no price change.
std::optional<qint64> totalFen(const Json &result) {
    const Json *summary = quote::member(result, "summary");
    return summary ? jsonfields::int64At(*summary, "totalFen") : std::nullopt;
}

}  // namespace

// ---- toolbar ----

QuoteScreenState::PrimaryAction QuoteScreenState::primaryAction() const {
    // Saved is tested first, so it wins even when canSave() would agree. invalidate() resets
    // savedQuote, so an edit moves the button off Saved.
    if (savedQuote) return PrimaryAction::Saved;
    return canSave() ? PrimaryAction::Save : PrimaryAction::Generate;
}

QString QuoteScreenState::primaryActionLabel() const {
    switch (primaryAction()) {
    case PrimaryAction::Saved: return QStringLiteral("已保存");
    case PrimaryAction::Save: return QStringLiteral("保存报价");
    case PrimaryAction::Generate: break;
    }
    return QStringLiteral("生成报价");
}

void QuoteScreenState::runPrimaryAction() {
    if (!primaryActionEnabled()) return;
    // Save alone is told apart here. Whatever else passes primaryActionEnabled() generates the
    // quote.
    if (primaryAction() == PrimaryAction::Save)
        saveCurrentQuote();
    else
        generateQuote();
}

void QuoteScreenState::detachOpenQuote() {
    if (toolbarLocked() || !openQuote) return;
    // Going through edit() also drops saveBody and idempotencyKey. The next save then builds a
    // body with a new quote id instead of sending the one made for the open quote.
    edit([this] { openQuote.reset(); });
}

void QuoteScreenState::useTypedSize() {
    if (toolbarLocked() || !drawing) return;
    edit([this] {
        // The drawing has to go before matchModule() runs, so that matching starts from a form
        // without it.
        drawing.reset();
        matchModule();
    });
}

// ---- save ----

void QuoteScreenState::saveCurrentQuote() {
    run([this](int generation) { return save(generation); });
}

// Runs in three stages: build the request once, put it on disk, then send it. Each wait can
// outlive the account or the result, so the signed-in user is compared again after each, and
// generation decides whether the outcome still belongs to what is on screen.
QCoro::Task<> QuoteScreenState::save(int generation) {
    if (!result || !resultInput || !calculationHash || savedQuote) co_return;
    const std::optional<QString> owner = resultAccount;
    // The owner comes from the account recorded with the result, not from whoever is signed in
    // now, so a result priced under one account can't be saved under another.
    if (!owner || owner != signedInUser()) throw CloudError::unauthenticated();
    if (titleText.trimmed().isEmpty()) throw QuoteFormatError(QStringLiteral("请输入报价单标题。"));
    // The body and its key survive a failed attempt. A second press after a network error sends
    // the same body under the same idempotencyKey, while an edit in between resets both through
    // invalidate().
    if (!saveBody) {
        quote_save::QuoteSaveFields fields;
        fields.openQuote = openQuote;
        // A new id is needed only when no stored quote is open. invalidate() leaves draftId alone,
        // so pricing again doesn't discard it.
        if (!openQuote) fields.newQuoteId = draftId.idFor(owner);
        fields.input = *resultInput;
        fields.calculationHash = *calculationHash;
        const Json *versions = quote::member(*result, "versions");
        fields.releaseVersion = versions ? quote::valueAt(*versions, "releaseVersion") : Json(nullptr);
        fields.title = titleText;
        fields.contact = contactText;
        fields.phone = phoneText;
        fields.quoteDate = quote_save::saveDate(savedQuoteDate, resultTime);
        fields.drawing = drawing;
        fields.drawingAccount = drawingAccount;
        fields.owner = *owner;
        saveBody = quote_save::saveBody(fields);
    }
    if (!idempotencyKey) idempotencyKey = CloudProject::newId();
    const QuoteSaveRequest request{quote_save::savePath(openQuote), *saveBody, *idempotencyKey};
    // Taken now: by the time the service answers, the result may be gone.
    const QString inputHash = quoteInputHash(*resultInput);
    const std::optional<qint64> total = totalFen(*result);

    // The draft is written before anything is sent, so a request cut off midway can still be
    // retried. If the write throws, nothing goes out.
    co_await m_tasks.wait(quote_save::writeDraft(*owner, request));
    // If the account changed during the write, the request is not sent and the draft stays on disk
    // under its owner.
    if (signedInUser() != owner) co_return;

    std::optional<quote_save::SavedQuote> saved;
    try {
        saved = co_await m_tasks.wait(submit(m_cloud, *owner, request, false));
    } catch (const ScopeEnded &) {
        // This has to come before the general handler, which reads members that may no longer
        // exist once the scope has ended.
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // This is the same classification that submit() applied to the file on disk, so the copy
        // in memory meets the same fate.
        const quote_save::SaveFailure fate = quote_save::classifySaveFailure(failure, false);
        const bool sameOwner = signedInUser() == owner;
        if (fate.draft == DraftFate::Clear) forgetDraft(*owner);
        // The pair ties the old total to the input it was priced for. Without a readable total,
        // priceChange keeps its earlier value.
        if (sameOwner && fate.priceChanged && total) priceChange = std::make_pair(inputHash, *total);
        if (sameOwner && fate.draft == DraftFate::Keep) {
            // retryDraft() rebuilds its request from this record, so the retry doesn't depend on
            // the form, which may be edited by then.
            pendingDraft = request.toRecord();
            emit changed();
        }
        // runAction() turns this into a notice, unless the result was invalidated in the meantime.
        throw;
    }
    forgetDraft(*owner);
    if (signedInUser() != owner) co_return;
    // The service holds the quote now, whatever happened to the result meanwhile:
    // the next save must update it rather than make the same id again.
    openQuote = saved->open;
    // From here openQuote identifies the quote, and a later detached copy must not reuse the id
    // just stored.
    draftId.clear();
    // If the save began at generation 7 and an edit made it 8, the quote is open but the form
    // differs from what was stored. It is then not marked as saved, and no notice is shown.
    if (resultGeneration == generation) {
        savedQuote = saved->record;
        historyDeselected = false;
        selectedHistoryId = saved->open.first;
    }
    emit changed();
    if (resultGeneration == generation) showNotice(QStringLiteral("报价已保存"));
    co_await loadHistory(true);
}

void QuoteScreenState::retryQuoteDraft() {
    run([this](int generation) { return retryDraft(generation); });
}

// The generation goes unused because the draft is complete in itself and is sent whatever the
// current result is.
QCoro::Task<> QuoteScreenState::retryDraft(int) {
    const std::optional<QString> owner = signedInUser();
    if (!owner || !pendingDraft) co_return;
    const std::optional<QuoteSaveRequest> request = QuoteSaveRequest::fromRecord(*pendingDraft);
    if (!request) {
        // Nothing the workspace could have sent: there is nothing to retry.
        pendingDraft.reset();
        emit changed();
        co_return;
    }
    try {
        // The returned value is empty for a retry, so openQuote and savedQuote stay as they are
        // and the stored quote shows up through the history reload below.
        co_await m_tasks.wait(submit(m_cloud, *owner, *request, true));
    } catch (const ScopeEnded &) {
        throw;
    } catch (...) {
        if (isStaleDraft(std::current_exception(), true)) forgetDraft(*owner);
        throw;
    }
    forgetDraft(*owner);
    if (signedInUser() != owner) co_return;
    showNotice(QStringLiteral("报价已保存"));
    co_await loadHistory(true);
}

bool QuoteScreenState::isStaleDraft(const std::exception_ptr &error, bool retry) {
    return quote_save::classifySaveFailure(error, retry).draft == DraftFate::Clear;
}

void QuoteScreenState::forgetDraft(const QString &owner) {
    // After an account switch pendingDraft may belong to the new user, so an answer for the old
    // owner must not remove it.
    if (signedInUser() != owner || !pendingDraft) return;
    pendingDraft.reset();
    emit changed();
}

// ---- new quote ----

void QuoteScreenState::newQuote() {
    if (toolbarLocked()) return;
    m_tasks.start(startNewQuote(), "Could not start a new quote: ");
}

QCoro::Task<> QuoteScreenState::startNewQuote() {
    if (toolbarLocked()) co_return;
    // The question is asked only when something would be lost. A saved quote or an untouched form
    // without a result is reset at once.
    if (!savedQuote && (edited || result)) {
        // With no way to ask, the unsaved work is kept and nothing is reset.
        if (!m_confirm) co_return;
        const std::optional<QString> user = signedInUser();
        Question question{QStringLiteral("新建报价单？"), QStringLiteral("当前报价单中未保存的改动将丢失。"),
                          QStringLiteral("新建"), true};
        const bool yes = co_await m_tasks.wait(m_confirm(std::move(question)));
        // Consent given under one account doesn't cover the form of another that signed in while
        // the question was open.
        if (!yes || signedInUser() != user) co_return;
    }
    // The hook runs while the old form is still in place.
    if (m_newQuoteHook) m_newQuoteHook();
    resetForNewQuote();
}

// Leaves pendingDraft alone, so an earlier failed save can still be retried after the form is
// cleared.
void QuoteScreenState::resetForNewQuote() {
    const Json fallback = defaults();
    openQuote.reset();
    quoteCustomCatalog = CustomQuoteCatalog::empty();
    selectedHistoryId.reset();
    historyDeselected = true;
    draftId.clear();
    drawing.reset();
    drawingAccount.reset();
    resultAccount.reset();
    savedQuoteDate.reset();
    edited = false;
    widthText = QStringLiteral("3.2");
    heightText = QStringLiteral("1.6");
    titleText = QStringLiteral("LED显示屏报价表");
    contactText.clear();
    phoneText.clear();
    taxText = defaultTaxText();
    markupText.clear();
    validityText.clear();
    resetOptionalServices();
    overrides.clear();
    equipmentItems.clear();
    equipmentSkus.clear();
    equipmentChoices.clear();
    accessories.clear();
    moduleTypeId = quote::textAt(fallback, "typeId");
    moduleBrandId.reset();
    moduleModelId.reset();
    moduleSku.reset();
    controlMode = quote::textAt(fallback, "controlMode");
    controlBrandId.reset();
    powerBrandId.reset();
    loadTier = jsonfields::int64At(fallback, "loadTier");
    matchModule();
    // Called directly because edit() would set edited again, and the next new quote would then ask
    // about changes nobody made.
    invalidate();
    emit changed();
}
