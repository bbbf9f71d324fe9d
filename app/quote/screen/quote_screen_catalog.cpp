// The catalog: the cached copy shown at once, the fetched one installed in
// its place, the account's prices kept out of the shared cache, and the
// selections checked again against every new document or custom catalog.
#include "app/quote/screen/quote_screen_state.h"

#include "app/quote/quote_engine.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"
#include "app/services/record_storage.h"

#include <tuple>

using quote::member;
using quote::valueAt;
using Json = nlohmann::ordered_json;

namespace {

// Stored under the public owner, so one copy serves all accounts; loadCatalog strips account
// prices before writing it.
const QString kCatalogRecord = QStringLiteral("catalog");
// Stored per account. It holds a release and its public pricing when the account's prices equal
// the public ones, and is an empty object when they differ.
const QString kPricingRecord = QStringLiteral("public-pricing");

// A load that a newer load, another account or the state's end replaced.
struct Superseded {};

// Only ids with this prefix are checked when the custom catalog changes; other ids are left to
// installCatalog.
bool hasLocalId(const std::optional<QString> &id) { return id && id->startsWith(QStringLiteral("local-")); }

bool offers(const QList<quote::Choice> &choices, const QString &value) {
    for (const quote::Choice &choice : choices)
        if (choice.value == value) return true;
    return false;
}

// The custom rows one quote needs, comparable across catalogs.
std::string selectionKey(const CustomQuoteCatalog &catalog, const QuoteScreenState &state) {
    Json map = Json::object();
    // Both keys being compared are built from the same state, so a difference can only come from
    // the catalogs, not from the form.
    map["selection"] = catalog.forSelection(state.moduleSku, state.controlBrandId, state.powerBrandId);
    try {
        return quoteCalculationHash(map);
    } catch (const std::exception &) {
        // Rows the canonical form refuses (floating numbers) still compare by their text.
        return map.dump();
    }
}

}  // namespace

// Merged afresh on each call and returned by value, so a caller must keep the result alive while
// it holds pointers into it. Empty until a document is installed.
std::optional<Json> QuoteScreenState::catalog() const {
    if (!publicCatalog) return std::nullopt;
    return effectiveCustomCatalog().merge(*publicCatalog);
}

// Combines the configured custom catalog with the quote's own. Both pointers are dereferenced
// unchecked, so neither may be null here.
CustomQuoteCatalog QuoteScreenState::effectiveCustomCatalog() const {
    return m_customCatalog->including(*quoteCustomCatalog);
}

QString QuoteScreenState::defaultTaxText() const {
    return quote::percentText(jsonfields::int64At(defaults(), "taxBps").value_or(0));
}

Json QuoteScreenState::defaults() const {
    // The merge keeps "defaults" as it is, so the installed document's serves.
    const Json *value = publicCatalog ? member(*publicCatalog, "defaults") : nullptr;
    // The result is an object even with no catalog or a malformed "defaults", so callers can look
    // up keys without checking first.
    return value && value->is_object() ? *value : Json::object();
}

// The gate before a document is installed: "models" must be an array and "calculation" an object
// whose schema is 1. Code after it indexes "calculation" directly and relies on this.
bool QuoteScreenState::supportsCalculation(const Json &document) {
    const Json *models = member(document, "models");
    const Json *calculation = member(document, "calculation");
    if (!models || !models->is_array() || !calculation || !calculation->is_object()) return false;
    return jsonfields::int64At(*calculation, "schema") == 1;
}

Json QuoteScreenState::publicForm(const Json &document) {
    Json copy = document;
    // The contains test comes first because operator[] on a mutable object would insert a null
    // "calculation" into the copy.
    if (copy.is_object() && copy.contains("calculation") && copy["calculation"].is_object())
        copy["calculation"].erase("accountPricing");
    return copy;
}

// Compares what is visible and the price of each sku. Two absent pricings count as the same;
// prices present on one side only count as different.
bool QuoteScreenState::samePricing(const Json *a, const Json *b) {
    const auto part = [](const Json *pricing, const char *key) -> const Json * {
        return pricing ? member(*pricing, key) : nullptr;
    };
    const Json *visibleA = part(a, "visible");
    const Json *visibleB = part(b, "visible");
    if (bool(visibleA) != bool(visibleB) || (visibleA && *visibleA != *visibleB)) return false;
    const Json *pricesA = part(a, "prices");
    const Json *pricesB = part(b, "prices");
    if (!pricesA || !pricesB) return !pricesA && !pricesB;
    if (!pricesA->is_object() || !pricesB->is_object()) return *pricesA == *pricesB;
    if (pricesA->size() != pricesB->size()) return false;
    // Looked up by sku because ordered_json objects compare in key order: {"A":1,"B":2} and
    // {"B":2,"A":1} are unequal to == but the same pricing here. With equal sizes, checking one
    // direction is enough.
    for (const auto &[sku, price] : pricesA->items()) {
        const auto other = pricesB->find(sku);
        if (other == pricesB->end() || *other != price) return false;
    }
    return true;
}

RecordStorage QuoteScreenState::catalogStorage() {
    return RecordStorage(QString::fromLatin1(kPublicOwner), QString::fromLatin1(kCatalogKind));
}

RecordStorage QuoteScreenState::quoteStorage(const QString &account) {
    return RecordStorage(account, QString::fromLatin1(kQuoteKind));
}

namespace {

// The candidate with the account's prices set to the public ones, when the
// account's record says they are the same for this release.
std::optional<Json> withRecordedPricing(const Json &candidate, const RecordStorage::Record &pricing) {
    // Indexing a const object needs the key to exist, so the candidate must have passed
    // supportsCalculation.
    const Json &calculation = candidate["calculation"];
    if (calculation.contains("accountPricing") || !pricing || !pricing->is_object()) return std::nullopt;
    const Json *release = member(*pricing, "releaseVersion");
    // An empty record, written when the account's prices differ from the public ones, has no
    // release and ends here, so public prices are not taken for the account's.
    if (!release || *release != valueAt(candidate, "releaseVersion")) return std::nullopt;
    if (!QuoteScreenState::samePricing(member(*pricing, "publicPricing"), member(calculation, "publicPricing")))
        return std::nullopt;
    Json copy = candidate;
    copy["calculation"]["accountPricing"] = valueAt(calculation, "publicPricing");
    return copy;
}

// The cache writes are not awaited by the load; a failed one is swallowed by
// the store, and the catalog on show stays.
QCoro::Task<> writeRecord(RecordStorage storage, QString name, Json object) {
    // The parameters are taken by value so that the coroutine frame owns them; references to the
    // caller's temporaries would not outlive a suspension.
    co_await storage.write(std::move(name), std::move(object));
}

}  // namespace

// Runs in two stages: a background load first installs what the cache allows, then every load
// fetches and installs the current document. Each wait is followed by a check that this load still
// counts.
QCoro::Task<> QuoteScreenState::loadCatalog(bool background) {
    const std::optional<QString> account = signedInUser();
    // A second request for the same account leaves the work to the running load. One for another
    // account goes on, and its higher generation supersedes the older load.
    if (catalogLoadRunning && catalogLoadAccount == account) co_return;
    const int generation = ++catalogGeneration;
    catalogLoadAccount = account;
    catalogLoadRunning = true;
    // The loading state is raised only when there is nothing to show; a refresh over an installed
    // catalog leaves it down.
    catalogLoading = !publicCatalog.has_value();
    emit changed();

    QPointer<QuoteScreenState> self(this);
    // Must run after each wait and before members are touched, because the state may be gone, a
    // newer load started or the account changed meanwhile. It captures copies, so the check itself
    // does not need a living state.
    const auto ensureCurrent = [self, generation, account] {
        if (!self || self->catalogGeneration != generation || self->signedInUser() != account) throw Superseded();
    };
    std::exception_ptr failure;
    try {
        if (background) {
            const RecordStorage::Record cached = co_await m_tasks.wait(catalogStorage().read(kCatalogRecord));
            ensureCurrent();
            RecordStorage::Record pricing;
            if (account) {
                pricing = co_await m_tasks.wait(quoteStorage(*account).read(kPricingRecord));
                ensureCurrent();
            }
            // The shared cache never holds an account's prices, whatever the file says.
            const Json candidate = publicCatalog ? *publicCatalog : (cached ? publicForm(*cached) : Json());
            // A catalog already on show takes precedence over the cached one, so it is reinstalled
            // only to gain recorded account prices. Without those, the cached copy is installed
            // only when nothing is on show.
            if (supportsCalculation(candidate)) {
                if (std::optional<Json> priced = withRecordedPricing(candidate, pricing))
                    installCatalog(std::move(*priced));
                else if (!publicCatalog)
                    installCatalog(candidate);
            }
        }
        QuoteCall call;
        call.query = {{QStringLiteral("include"), QStringLiteral("variants")},
                      {QStringLiteral("calculation"), QStringLiteral("1")}};
        const QStringList path{QStringLiteral("catalog")};
        Json document = co_await m_tasks.wait(m_cloud->quoteJson(path, account.has_value(), call));
        ensureCurrent();
        // Thrown before installing or caching, so an unusable answer replaces neither the catalog
        // on show nor the stored copy.
        if (!supportsCalculation(document)) throw QuoteCalculationError("CALCULATION_UNAVAILABLE");
        // Passed as a copy because the document is still read below for both cache records.
        installCatalog(document);
        m_tasks.start(writeRecord(catalogStorage(), kCatalogRecord, publicForm(document)),
                      "Could not cache the quote catalog: ");
        if (account) {
            Json record = Json::object();
            const Json &calculation = document["calculation"];
            // When the prices differ the record stays empty and is still written, replacing an
            // earlier one that said they were equal.
            if (samePricing(member(calculation, "accountPricing"), member(calculation, "publicPricing"))) {
                record["releaseVersion"] = valueAt(document, "releaseVersion");
                record["publicPricing"] = valueAt(calculation, "publicPricing");
            }
            m_tasks.start(writeRecord(quoteStorage(*account), kPricingRecord, std::move(record)),
                          "Could not cache the account's pricing: ");
        }
    } catch (const ScopeEnded &) {
        // Returns at once, without touching the state again.
        co_return;
    } catch (const Superseded &) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    const bool current = catalogGeneration == generation && signedInUser() == account;
    // A failed background load stays silent when a catalog is on show. A requested refresh reports
    // its failure either way, unless another load or account has taken over.
    if (failure && current && (!background || !publicCatalog)) showNotice(quoteErrorMessage(failure), true);
    // Only the generation is tested, not the account: after an account change with no new load,
    // the flags must still be cleared. With a newer load, they belong to that one.
    if (catalogGeneration == generation) {
        catalogLoadRunning = false;
        catalogLoading = false;
        emit changed();
    }
}

void QuoteScreenState::refreshCatalog() {
    // Passing false skips the cache and makes a failure visible even with a catalog on show.
    if (canRefreshCatalog()) m_tasks.start(loadCatalog(false), "Could not refresh the quote catalog: ");
}

void QuoteScreenState::installCatalog(Json document) {
    // Moving from an optional leaves it engaged with a moved-from value, so publicCatalog must not
    // be read until the new document is assigned below.
    const std::optional<Json> old = std::move(publicCatalog);
    const Json oldVersion = old ? valueAt(*old, "catalogVersion") : Json(nullptr);
    const bool versionChanged = oldVersion != valueAt(document, "catalogVersion");
    const Json *oldCalculation = old ? member(*old, "calculation") : nullptr;
    const Json *newCalculation = member(document, "calculation");
    const auto pricing = [](const Json *calculation, const char *key) {
        return calculation ? member(*calculation, key) : nullptr;
    };
    // Either pricing changing is enough to invalidate, even when release and selection stay the
    // same.
    const bool pricingChanged = !samePricing(pricing(oldCalculation, "publicPricing"),
                                             pricing(newCalculation, "publicPricing")) ||
                                !samePricing(pricing(oldCalculation, "accountPricing"),
                                             pricing(newCalculation, "accountPricing"));
    const bool releaseChanged = (old ? valueAt(*old, "releaseVersion") : Json(nullptr)) !=
                                valueAt(document, "releaseVersion");

    // What the form selects before the catalog reconciles it: a result of
    // another selection would make the paper disagree with the form.
    const auto selection = [this] {
        // make_tuple copies the values, so the snapshot taken before reconciling is unaffected by
        // the edits that follow.
        return std::make_tuple(moduleTypeId, moduleBrandId, moduleModelId, moduleSku, controlMode, loadTier,
                               equipmentItems, equipmentSkus, equipmentChoices, overrides);
    };
    const auto selectedBefore = selection();

    publicCatalog = std::move(document);
    catalogLoading = false;
    const Json fallback = defaults();
    bool typeListed = false;
    for (const Json *type : quote::rowsAt(*publicCatalog, "types"))
        if (moduleTypeId && quote::textAt(*type, "id") == moduleTypeId) typeListed = true;
    // The type is settled before the brand is checked against the choices on offer. A missing or
    // unlisted type takes the default, which may itself be absent.
    if (!typeListed) moduleTypeId = quote::textAt(fallback, "typeId");
    if (moduleBrandId && !offers(moduleBrands(), *moduleBrandId)) moduleBrandId.reset();
    if (!controlMode) controlMode = quote::textAt(fallback, "controlMode");
    if (!loadTier) loadTier = jsonfields::int64At(fallback, "loadTier");
    // Equipment picks do not carry over to another catalog version. Overrides are dropped only if
    // there was an old version, so those set before the first catalog survive.
    if (versionChanged) {
        equipmentItems.clear();
        equipmentSkus.clear();
        equipmentChoices.clear();
        if (!oldVersion.is_null()) overrides.clear();
    }
    // Done only when there was no old version, so a later refresh keeps the tax text in the form.
    if (oldVersion.is_null()) taxText = defaultTaxText();
    // Must come before the comparison below, so that a module it changes also invalidates the
    // result.
    matchModule();
    if (releaseChanged || pricingChanged || selection() != selectedBefore) invalidate();
    emit changed();
}

// Expects m_customCatalog to be the new catalog already, with the replaced one passed in; a null
// previous counts as empty.
void QuoteScreenState::reconcileCustomCatalog(const CustomQuoteCatalogPtr &previous) {
    if (!publicCatalog) return;
    const CustomQuoteCatalogPtr before = previous ? previous : CustomQuoteCatalog::empty();
    // Compared before any selection is reset, so an edited row behind an unchanged selection also
    // counts as a change.
    bool changed = selectionKey(before->including(*quoteCustomCatalog), *this) !=
                   selectionKey(effectiveCustomCatalog(), *this);
    if (hasLocalId(moduleBrandId) && !offers(moduleBrands(), *moduleBrandId)) {
        moduleBrandId.reset();
        changed = true;
    }
    if (hasLocalId(moduleSku) && !offers(variantChoices(), *moduleSku)) {
        moduleModelId.reset();
        moduleSku.reset();
        // Overrides tied to the vanished variant go with it, before matchModule looks for another
        // module.
        overrides.remove(QStringLiteral("module"));
        overrides.remove(QStringLiteral("spares"));
        matchModule();
        changed = true;
    }
    if (hasLocalId(controlBrandId) && !offers(controlBrands(), *controlBrandId)) {
        controlBrandId.reset();
        overrides.remove(QStringLiteral("receiver"));
        overrides.remove(QStringLiteral("processor"));
        changed = true;
    }
    if (hasLocalId(powerBrandId) && !offers(powerBrands(), *powerBrandId)) {
        powerBrandId.reset();
        overrides.remove(QStringLiteral("power"));
        changed = true;
    }
    const auto holds = [](const std::vector<std::int64_t> &tiers, qint64 tier) {
        return std::find(tiers.begin(), tiers.end(), tier) != tiers.end();
    };
    // Resets a tier only if the previous custom catalog listed it and the new one does not: with
    // 500 listed before and gone now, a selected 500 becomes the default. An open quote keeps its
    // tier.
    if (!openQuote && loadTier && holds(before->loadTiers(), *loadTier) &&
        !holds(m_customCatalog->loadTiers(), *loadTier)) {
        loadTier = jsonfields::int64At(defaults(), "loadTier");
        invalidate();
    } else if (changed) {
        invalidate();
    }
}
