/*
 * Keeps the quote workspace consistent while the account, the custom catalog and the form change
 * under running work. User actions pass through run(), which admits one at a time and notes
 * resultGeneration; runAction() reports a failure only if that number still stands. edit() and
 * invalidate() advance it and drop what was derived from the old form. configure() compares the
 * account before syncAccount() updates it, then schedules loads that start from the event loop.
 * Background tasks belong to m_tasks and end with the object.
 */
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/quote_engine.h"
#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/desktop_dialogs.h"

#include <QHash>
#include <QTimer>

// Rethrows the stored exception to recover its type, then picks the text. A null pointer gets the
// general message.
QString quoteErrorMessage(const std::exception_ptr &error) {
    static const QHash<QString, QString> messages = {
        {QStringLiteral("CALCULATION_UNAVAILABLE"), QStringLiteral("目录暂不支持本地计算，请稍后刷新。")},
        {QStringLiteral("AMOUNT_LIMIT_EXCEEDED"), QStringLiteral("报价金额超出计算范围，请检查数量和单价。")},
        {QStringLiteral("QUOTE_NUMBER_LIMIT"), QStringLiteral("该报价日期的 999 个编号已用完。")},
        {QStringLiteral("INVALID_CUSTOM_CATALOG"), QStringLiteral("自定义品牌或设备规格无法用于当前报价目录。")},
        {QStringLiteral("CATALOG_NOT_PUBLISHED"), QStringLiteral("报价目录尚未发布。")},
        {QStringLiteral("CATALOG_CHANGED"), QStringLiteral("目录或价格已更新，请刷新目录并重新生成。")},
        {QStringLiteral("PRICE_CHANGED"), QStringLiteral("目录或价格已更新，请刷新目录并重新生成。")},
        {QStringLiteral("PRICE_FORBIDDEN"), QStringLiteral("当前账号没有报价权限。")},
        {QStringLiteral("DRAWING_MODULE_MISMATCH"), QStringLiteral("所选规格与绘图模组尺寸不匹配。")},
        {QStringLiteral("QUOTE_NOT_FOUND"), QStringLiteral("报价记录已不存在，请重新选择记录。")},
        {QStringLiteral("QUOTE_ID_TAKEN"), QStringLiteral("这份报价已保存，请从报价记录中打开后继续。")},
        {QStringLiteral("QUOTE_VERSION_CONFLICT"), QStringLiteral("报价已在别处更新，请重新打开记录后编辑。")},
        {QStringLiteral("INVALID_QUOTE_DATE"), QStringLiteral("请选择有效的报价日期。")},
        {QStringLiteral("QUOTE_NOT_READY"), QStringLiteral("报价尚未生成完整金额，无法保存。")},
        {QStringLiteral("INVALID_DIMENSION"), QStringLiteral("尺寸格式无效，请输入正数毫米值。")},
        {QStringLiteral("VARIANT_UNAVAILABLE"), QStringLiteral("该规格已停用或不适用，请重新选择。")},
        {QStringLiteral("INVALID_OVERRIDE"), QStringLiteral("调整的行或金额无效。")},
        {QStringLiteral("CAPACITY_EXCEEDED"), QStringLiteral("屏体超出计算范围，请检查尺寸。")},
    };
    const QString general = QStringLiteral("操作失败，请检查输入后重试。");
    if (!error) return general;
    // A known code wins over the status: 401 with PRICE_FORBIDDEN gives the permission text, 401
    // with an unlisted code asks the user to sign in, and 500 with an unlisted code gives the
    // general text.
    const auto cloudMessage = [&](int status, const QString &code) {
        const auto it = messages.constFind(code);
        if (it != messages.constEnd()) return *it;
        return status == 401 ? QStringLiteral("请登录后重试。") : general;
    };
    try {
        std::rethrow_exception(error);
    } catch (const QuoteCalculationError &e) {
        // Calculation errors carry no HTTP status. Passing 400 keeps an unlisted code from
        // producing the sign-in message.
        return cloudMessage(400, QString::fromStdString(e.code()));
    } catch (const CloudError &e) {
        return cloudMessage(e.status(), e.code());
    } catch (const CloudNetworkError &) {
        return QStringLiteral("网络不可用，请重试。");
    } catch (const CloudTimeoutError &) {
        return QStringLiteral("网络不可用，请重试。");
    } catch (const QuoteFormatError &e) {
        return e.message();
    } catch (const FileWriteError &e) {
        // Said the way the other tools' exports say it.
        return QStringLiteral("导出失败：") + e.message();
    } catch (...) {
        return general;
    }
}

QuoteScreenState::QuoteScreenState(CloudProjects *cloud, QObject *parent)
    : QObject(parent), m_cloud(cloud), m_runner(this) {
    resetOptionalServices();
    accountId = signedInUser();
    connect(&m_runner, &BusyRunner::busyChanged, this, [this](bool running) {
        busy = running;
        emit changed();
    });
}

// Ends the tasks in the destructor body, while the members that their coroutines use still exist.
QuoteScreenState::~QuoteScreenState() { m_tasks.end(); }

std::optional<QString> QuoteScreenState::signedInUser() const { return m_cloud ? m_cloud->userId() : std::nullopt; }

void QuoteScreenState::initialise(bool active, CustomQuoteCatalogPtr customCatalog) {
    m_initialised = true;
    m_active = active;
    // A null catalog becomes the empty one, so later code can dereference m_customCatalog without
    // a check.
    m_customCatalog = customCatalog ? std::move(customCatalog) : CustomQuoteCatalog::empty();
    accountId = signedInUser();
    if (active) scheduleLoads(LoadOrder::CatalogThenHistory);
}

void QuoteScreenState::configure(bool active, CustomQuoteCatalogPtr customCatalog) {
    if (!m_initialised) {
        initialise(active, std::move(customCatalog));
        return;
    }
    if (!customCatalog) customCatalog = CustomQuoteCatalog::empty();
    const bool wasActive = m_active;
    // Must be read before syncAccount(), which overwrites accountId and would make this false
    // every time.
    const bool accountChanged = accountId != signedInUser();
    m_active = active;
    syncAccount();
    if (customCatalog != m_customCatalog) {
        // The exchange installs the new catalog first, so reconcileCustomCatalog() can compare the
        // old one with the member.
        const CustomQuoteCatalogPtr previous = std::exchange(m_customCatalog, std::move(customCatalog));
        reconcileCustomCatalog(previous);
    }
    // Staying active under the same account loads nothing. An account change noticed while
    // inactive is covered later, when wasActive is false on the return.
    if (active && (accountChanged || !wasActive)) scheduleLoads(LoadOrder::HistoryThenCatalog);
    emit changed();
}

void QuoteScreenState::scheduleLoads(LoadOrder order) {
    // After the frame in which the tool is shown; the state is the context,
    // so a pending call dies with it.
    QTimer::singleShot(0, this, [this, order] { runScheduledLoads(order); });
}

void QuoteScreenState::runScheduledLoads(LoadOrder order) {
    // The tool may have been hidden between the scheduling and this call.
    if (!m_active) return;
    if (order == LoadOrder::HistoryThenCatalog) runHistoryLoader();
    startCatalogLoad();
    if (order == LoadOrder::CatalogThenHistory) runHistoryLoader();
}

void QuoteScreenState::scheduleLoad() {
    QTimer::singleShot(0, this, [this] {
        if (m_active) startCatalogLoad();
    });
}

void QuoteScreenState::startCatalogLoad() {
    // Started on each load, but sessionRestoreTried lets only the first run do anything.
    m_tasks.start(restoreQuoteSession(), "Could not restore the quote session: ");
    m_tasks.start(loadCatalog(true), "Could not load the quote catalog: ");
}

QCoro::Task<> QuoteScreenState::restoreQuoteSession() {
    if (sessionRestoreTried) co_return;
    // Set before the wait, so a second load can't start another restore while the first is
    // pending. It is also set when a user is already signed in, which means signing out later
    // triggers no restore.
    sessionRestoreTried = true;
    if (signedInUser() || !m_cloud) co_return;
    try {
        co_await m_tasks.wait(m_cloud->restore());
    } catch (const ScopeEnded &) {
        throw;
    } catch (...) {
        // A failed restore leaves the workspace signed out; nothing to show.
    }
}

// Returns false without starting anything if another action is running or the action is empty.
bool QuoteScreenState::run(Action action) {
    if (busy || m_runner.isBusy() || !action) return false;
    const int generation = resultGeneration;
    // The coroutine receives a guarded pointer instead of this, which reads as null if the state
    // is destroyed before the action finishes.
    QPointer<QuoteScreenState> self(this);
    return m_runner.run([self, generation, action] { return runAction(self, generation, action); },
                        "Could not finish the quote action: ");
}

QCoro::Task<> QuoteScreenState::runAction(QPointer<QuoteScreenState> self, int generation, Action action) {
    std::exception_ptr failure;
    try {
        co_await action(generation);
    } catch (const ScopeEnded &) {
        // The workspace is going away, so there is nobody to notify.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure of an action whose result was invalidated meanwhile is stale.
    if (failure && self && self->resultGeneration == generation) self->showNotice(quoteErrorMessage(failure), true);
}

void QuoteScreenState::resetOptionalServices() {
    customItems = Json::array();
    serviceFields.clear();
    selectedOptionalIds.clear();
    for (const QString &id : quote::fixedServiceIds()) {
        serviceFields.insert(id, ServiceFields{});
        // Each fixed service starts out selected with blank fields. Its selection key carries a
        // prefix that serviceFields does not: an id "a" is stored there as "a" and selected as
        // "fixed-a".
        selectedOptionalIds.insert(QStringLiteral("fixed-") + id);
    }
    optionalServicesEnabled = true;
}

void QuoteScreenState::showNotice(const QString &message, bool error) { emit notice(message, error); }

// Applies the change before invalidating, so listeners get one changed() with the new values and
// no old result. An empty function still counts as an edit.
void QuoteScreenState::edit(const std::function<void()> &change) {
    if (change) change();
    edited = true;
    invalidate();
    emit changed();
}

// Advancing the generation tells running actions that their result is out of date. The body and
// key go too, since they describe the old input. openQuote and draftId stay, so the next save
// still targets the same quote. No signal is sent; that is left to the caller.
void QuoteScreenState::invalidate() {
    ++resultGeneration;
    result.reset();
    calculationHash.reset();
    resultTime.reset();
    resultInput.reset();
    savedQuote.reset();
    saveBody.reset();
    idempotencyKey.reset();
}

// Drops what belonged to the previous account but keeps typed fields such as the title and size.
// It emits nothing itself.
void QuoteScreenState::syncAccount() {
    const std::optional<QString> user = signedInUser();
    if (accountId == user) return;
    accountId = user;
    draftId.clear();
    priceChange.reset();
    if (publicCatalog) publicCatalog = publicForm(*publicCatalog);
    // Otherwise the next save would address a quote of the previous account.
    openQuote.reset();
    if (!quoteCustomCatalog->data().empty()) {
        quoteCustomCatalog = CustomQuoteCatalog::empty();
        // Runs after the catalog is emptied, because the brand lists must no longer include its
        // entries when the selections are checked against them.
        dropUnofferedBrands();
        matchModule();
    }
    // Only the copy in memory goes; the draft on disk is left for its owner.
    pendingDraft.reset();
    historyRequested = false;
    historyRows = Json::array();
    selectedHistoryId.reset();
    historyDeselected = false;
    historyFailed = false;
    // Marks history loads begun for the previous account as belonging to an older generation.
    ++historyGeneration;
    clearAllOverrides();
    markupText.clear();
    invalidate();
}

// Resets a selected brand that its list no longer offers. An unset brand stays unset, and no
// replacement is chosen here.
void QuoteScreenState::dropUnofferedBrands() {
    const auto offers = [](const QList<quote::Choice> &choices, const QString &value) {
        for (const quote::Choice &choice : choices)
            if (choice.value == value) return true;
        return false;
    };
    if (moduleBrandId && !offers(moduleBrands(), *moduleBrandId)) moduleBrandId.reset();
    if (controlBrandId && !offers(controlBrands(), *controlBrandId)) controlBrandId.reset();
    if (powerBrandId && !offers(powerBrands(), *powerBrandId)) powerBrandId.reset();
}
