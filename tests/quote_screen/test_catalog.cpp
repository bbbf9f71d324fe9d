// The catalog: the first load blocks, the cache shows at once and keeps no
// account prices, the account's pricing record, unusable documents, what an
// install resets, and the reconcile with a new custom catalog.
#include "quote_screen/quote_harness.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"

#include <QDir>

using quotetest::Harness;
using testing::FakeFault;
using testing::FakeQuoteCatalog;
using Json = nlohmann::ordered_json;

namespace {

// A custom catalog with one module of the user's own brand, and tier 12.
Json ownModuleCatalog() {
    // The item and its only variant share the id "local-module", so a test can pass that text to
    // chooseModel and expect the same text in moduleSku. The module is an indoor one of 320 × 160
    // mm, with sizes given as text.
    return {{"brands", Json::array({{{"id", "local-brand"}, {"name", "自有品牌"}}})},
            {"items", Json::array({{{"id", "local-module"},
                                    {"kind", "module"},
                                    {"brandId", "local-brand"},
                                    {"typeId", "indoor"},
                                    {"name", "自有模组"},
                                    {"model", "自有模组"}}})},
            {"variants", Json::array({{{"sku", "local-module"},
                                       {"itemId", "local-module"},
                                       {"name", "自有模组"},
                                       {"spec", {{"widthMm", "320"}, {"heightMm", "160"}}}}})},
            {"loadTiers", Json::array({12})}};
}

// The fake service matches a fault by method and path, so the catalog faults below are set on this
// path.
const QString kCatalogPath = QStringLiteral("quote/catalog");

// Reads a stored record from disk. An empty read gives a null value and bad JSON a discarded one,
// and neither passes is_object(), so a test can poll the result while the file is still being
// written.
Json readFile(const QString &path) {
    const QByteArray bytes = testing::fileBytes(path);
    if (bytes.isEmpty()) return Json();
    // The last argument turns exceptions off: a half-written file must make the poll try again,
    // not end the test.
    return Json::parse(bytes.toStdString(), nullptr, false);
}

// The storage of the catalog takes no account: this one file serves whoever is signed in, which is
// why the tests below look for account prices in it.
Json catalogFile() { return readFile(QuoteScreenState::catalogStorage().filePath(QStringLiteral("catalog"))); }

// Unlike the catalog file, this record is kept per account, so the id returned by addUser() is
// needed to find it.
Json pricingFile(const QString &account) {
    return readFile(QuoteScreenState::quoteStorage(account).filePath(QStringLiteral("public-pricing")));
}

// No document counts as no account prices. A document without "calculation" throws in at(), so
// pass usable catalogs only.
bool hasAccountPricing(const std::optional<Json> &document) {
    return document && document->at("calculation").contains("accountPricing");
}

// The form catalog under another version, release or price.
Json formCatalogWith(const char *key, const char *value) {
    // Changes a copy, and just one top-level text field. A nested number such as a price has to be
    // edited by the caller on the returned document.
    Json document = quotetest::formCatalog();
    document[key] = value;
    return document;
}

}  // namespace

// Each test builds its own Harness. With open(true) the state loads the catalog itself, from the
// cache and the fake service; with open(false) nothing is loaded, and the test installs documents
// by hand to look at the reconcile alone.
class QuoteCatalogTest : public QObject {
    Q_OBJECT

private slots:
    void firstLoadBlocksUntilTheFetchAndANetworkFailureUnblocks() {
        Harness h;
        // The delay before the drop leaves time to see the blocked form, and the repeat keeps a
        // second request from succeeding.
        h.service.fault("GET", kCatalogPath, FakeFault::dropped().after(300).repeat(-1));
        QuoteScreenState &state = h.open(true);
        // Loading has to be seen as true first. Waiting straight away for false could pass before
        // the load had begun.
        QTRY_VERIFY(state.catalogLoading);
        QVERIFY(!state.formEnabled());
        QTRY_VERIFY(!state.catalogLoading);
        QVERIFY(!state.publicCatalog);
        // One failed load gives one notice, however many requests it took.
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices.first().message, QStringLiteral("网络不可用，请重试。"));
        QVERIFY(h.notices.first().error);
    }

    void cacheHoldsThePublicFormAndTheAccountsPricingRecord_data() {
        QTest::addColumn<bool>("samePrices");
        QTest::newRow("account prices equal the public ones") << true;
        QTest::newRow("special account prices") << false;
    }
    void cacheHoldsThePublicFormAndTheAccountsPricingRecord() {
        QFETCH(bool, samePrices);
        Harness h;
        // Set before the sign-in and the load, so that the first answer already carries these
        // prices.
        h.catalog.setAccountPrices(samePrices ? FakeQuoteCatalog::AccountPrices::SameAsPublic
                                              : FakeQuoteCatalog::AccountPrices::Special);
        const QString user = h.addUser();
        QVERIFY(h.signIn());
        QuoteScreenState &state = h.open(true);
        QVERIFY(h.settled());
        // Signed in, the installed document has account prices. Waiting for them makes sure the
        // files checked next come from the account's answer.
        QTRY_VERIFY(hasAccountPricing(state.publicCatalog));
        // The file may be written after the install, so its arrival is polled.
        QTRY_VERIFY(catalogFile().is_object());
        const Json cached = catalogFile();
        // The account's prices are taken out before the shared file is written, while the copy in
        // memory keeps them.
        QVERIFY(!cached["calculation"].contains("accountPricing"));
        QCOMPARE_JSON(cached["calculation"]["publicPricing"],
                      state.publicCatalog->at("calculation").at("publicPricing"));
        // Wait for the record as well: the restart below depends on it being on disk.
        QTRY_VERIFY(pricingFile(user).is_object());
        const Json pricing = pricingFile(user);
        if (samePrices) {
            // Equal prices are recorded as the release and the public prices they were equal to.
            // Special prices leave an empty object, so the record itself gives none of them away.
            QCOMPARE_JSON(pricing["releaseVersion"], Json("2024.06"));
            QCOMPARE_JSON(pricing["publicPricing"], cached["calculation"]["publicPricing"]);
        } else {
            QCOMPARE_JSON(pricing, Json::object());
        }

        // The next start shows the cached copy before the fetch: with the
        // account's prices only when the record says they are the public ones.
        RecordStorage::clearCache();
        // Keeps the fetch running while the cached copy is checked. A quick answer would replace
        // that copy, and catalogLoadRunning would already be false.
        h.service.fault("GET", kCatalogPath, FakeFault::delayed(400));
        QuoteScreenState &next = h.open(true);
        QTRY_VERIFY(next.publicCatalog);
        QVERIFY(next.catalogLoadRunning);
        // The shared file has no account prices in either row. Where the record vouches for them
        // they are filled in from the public ones, which the next comparison shows; otherwise the
        // cached copy appears without them.
        QCOMPARE(hasAccountPricing(next.publicCatalog), samePrices);
        if (samePrices)
            QCOMPARE_JSON(next.publicCatalog->at("calculation").at("accountPricing"),
                          next.publicCatalog->at("calculation").at("publicPricing"));
        QVERIFY(h.settled());
        // The fetched answer brings the account's prices in both rows, special ones included.
        QVERIFY(hasAccountPricing(next.publicCatalog));
    }

    void restartShowsTheCacheAndStaysSilentUntilARefresh() {
        Harness h;
        QuoteScreenState &first = h.open(true);
        QVERIFY(h.settled());
        QTRY_VERIFY(first.publicCatalog);
        // The first run must have stored its catalog before the restart, or there would be no
        // cache to show.
        QTRY_VERIFY(catalogFile().is_object());

        RecordStorage::clearCache();
        // Set only now, because the first load had to succeed to fill the cache. The delay keeps
        // the load running for the checks below.
        h.service.fault("GET", kCatalogPath, FakeFault::dropped().after(300).repeat(-1));
        QuoteScreenState &state = h.open(true);
        QTRY_VERIFY(state.publicCatalog);
        QVERIFY(!state.catalogLoading);  // blocked only until the cached copy was read
        // The form is free while the fetch goes on behind it: catalogLoading covers the blocking
        // part, catalogLoadRunning the whole load.
        QVERIFY(state.catalogLoadRunning);
        QVERIFY(h.settled());
        // With a cached catalog on screen, the failed fetch at the start is not reported.
        QVERIFY(h.notices.isEmpty());
        QVERIFY(state.publicCatalog);

        // "刷新目录" shows the failure even with a catalog installed.
        QVERIFY(state.canRefreshCatalog());
        // Starts the coroutine and keeps its handle; done turns true when it has finished. This is
        // the load the user asks for, so its failure has to be told.
        auto refresh = testing::start(state.loadCatalog(false));
        QTRY_VERIFY(refresh->done);
        // Exactly one: the silent failure at the start added none to the list.
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices.first().message, QStringLiteral("网络不可用，请重试。"));
        QVERIFY(state.publicCatalog);
    }

    void malformedCacheCountsAsMissing_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The rows break the cache at three depths: text that does not parse, an unsupported
        // schema with a good models list, and the right schema with an object where the list
        // belongs.
        QTest::newRow("not JSON") << QByteArray("{\"models\": [");
        QTest::newRow("schema 2") << QByteArray(R"({"models": [], "calculation": {"schema": 2}})");
        QTest::newRow("models not a list") << QByteArray(R"({"models": {}, "calculation": {"schema": 1}})");
    }
    void malformedCacheCountsAsMissing() {
        QFETCH(QByteArray, bytes);
        Harness h;
        const QString path = QuoteScreenState::catalogStorage().filePath(QStringLiteral("catalog"));
        // A fresh harness may not have the folder yet, so it is made before the file is planted.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(testing::writeFileBytes(path, bytes));
        // Leaves a gap in which the cache has been read and rejected but no fetched catalog has
        // arrived.
        h.service.fault("GET", kCatalogPath, FakeFault::delayed(200));
        QuoteScreenState &state = h.open(true);
        QTRY_VERIFY(state.catalogLoading);
        // Gives the cache read time to finish. The 50 ms have to stay well under the 200 ms of the
        // fetch, or the check below would see the fetched catalog.
        QTest::qWait(50);
        QVERIFY(!state.publicCatalog);  // still waiting for the fetch
        QVERIFY(h.settled());
        QVERIFY(state.publicCatalog);
        // The planted bytes have no version, so this value can only come from the service.
        QCOMPARE_JSON(state.publicCatalog->at("catalogVersion"), Json("c-17"));
    }

    void cachedAccountPricingIsNeverInstalledFromTheSharedCache() {
        Harness h;
        const QString path = QuoteScreenState::catalogStorage().filePath(QStringLiteral("catalog"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Plants a whole workspace document in the shared file, which the normal path strips
        // before writing. Reading has to strip as well, whatever the file holds.
        QVERIFY(testing::writeFileBytes(path, QByteArray::fromStdString(
                                                  testing::FakeQuoteCatalog::workspaceDocument().dump())));
        // No answer ever arrives, so the catalog seen below must come from the planted file.
        h.service.fault("GET", kCatalogPath, FakeFault::hanging());
        QuoteScreenState &state = h.open(true);
        QTRY_VERIFY(state.publicCatalog);
        QVERIFY(!hasAccountPricing(state.publicCatalog));
    }

    void unusableDocumentsAreNotInstalled_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("schema 2") << QStringLiteral("schema");
        QTest::newRow("no models list") << QStringLiteral("models");
    }
    void unusableDocumentsAreNotInstalled() {
        QFETCH(QString, change);
        Harness h;
        QuoteScreenState &state = h.open(true);
        QVERIFY(h.settled());
        QTRY_VERIFY(state.publicCatalog);
        // A copy, not a reference: the refresh could replace the document it is compared with.
        const Json installed = *state.publicCatalog;
        // The schema row changes one setting of the fake; the other row replaces the fake's whole
        // document by one without its models list.
        if (change == QStringLiteral("schema")) {
            h.catalog.setSchema(2);
        } else {
            Json document = h.catalog.document();
            document.erase("models");
            h.catalog.setDocument(document);
        }
        auto refresh = testing::start(state.loadCatalog(false));
        QTRY_VERIFY(refresh->done);
        // The refused document is reported once, and the next check shows that the installed one
        // stayed as it was.
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices.first().message, QStringLiteral("目录暂不支持本地计算，请稍后刷新。"));
        QCOMPARE_JSON(*state.publicCatalog, installed);
        // A first load of such a document installs nothing either.
        RecordStorage::clearCache();
        QuoteScreenState &fresh = h.open(true);
        // Makes sure the second load has begun before settled() is asked to wait for its end.
        QVERIFY(QTest::qWaitFor([&] { return fresh.catalogLoadRunning; }, 2000));
        QVERIFY(h.settled());
        QVERIFY(fresh.publicCatalog);  // from the cache of the earlier usable load
        QCOMPARE_JSON(fresh.publicCatalog->at("catalogVersion"), installed.at("catalogVersion"));
    }

    void installResetsWhatANewCatalogInvalidates() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        // Set before any catalog is installed, to show that the first install does not count as a
        // change of version.
        state.overrides.insert(QStringLiteral("module"), 1);
        state.installCatalog(quotetest::formCatalog());
        QCOMPARE(state.taxText, QStringLiteral("6.5"));  // the first install takes the default tax
        QCOMPARE(state.overrides.size(), 1);             // no earlier version: overrides stay
        QCOMPARE(state.controlMode, std::optional<QString>(QStringLiteral("sync")));
        QCOMPARE(state.loadTier, std::optional<qint64>(8));
        QCOMPARE(state.moduleTypeId, std::optional<QString>(QStringLiteral("indoor")));

        // Puts back what an install may clear: a result, an equipment choice and an override. The
        // result is an empty object because the tests only ask whether there is one.
        const auto withResult = [&state] {
            state.result = Json::object();
            state.equipmentItems.insert(QStringLiteral("cabinet"), QStringLiteral("box"));
            state.overrides.insert(QStringLiteral("module"), 1);
        };
        // The same document again keeps everything.
        withResult();
        // Typed by the user, so no later install may put the default back; it is checked again
        // after the change of version.
        state.taxText = QStringLiteral("9");
        state.installCatalog(quotetest::formCatalog());
        QVERIFY(state.result);
        QCOMPARE(state.equipmentItems.size(), 1);
        QCOMPARE(state.taxText, QStringLiteral("9"));

        // A new release invalidates the result but keeps the choices.
        state.installCatalog(formCatalogWith("releaseVersion", "r-2"));
        // Only releaseVersion differs here. It stands for other prices, so the result goes, while
        // the ids the choices point to are still those of the same catalog version.
        QVERIFY(!state.result);
        QCOMPARE(state.equipmentItems.size(), 1);
        QCOMPARE(state.overrides.size(), 1);

        // Other prices invalidate too.
        withResult();
        // Built on the release already installed, so the price is the only difference and must be
        // what clears the result.
        Json repriced = formCatalogWith("releaseVersion", "r-2");
        repriced["calculation"]["accountPricing"]["prices"]["B-320"] = 91;
        state.installCatalog(repriced);
        QVERIFY(!state.result);

        // A new catalog version clears the equipment choices and the overrides,
        // and with them the result they priced (the paper follows the form).
        withResult();
        // Again one difference at a time: the prices stay, only the version changes.
        Json next = repriced;
        next["catalogVersion"] = "form-2";
        state.installCatalog(next);
        QVERIFY(state.equipmentItems.isEmpty() && state.overrides.isEmpty());
        QVERIFY(!state.result);
        QCOMPARE(state.taxText, QStringLiteral("9"));

        // A new version that leaves the selection as it was keeps the result.
        state.result = Json::object();
        // The equipment choices and overrides are empty by now, so the new version has nothing to
        // clear, and a version change alone does not drop the result.
        next["catalogVersion"] = "form-3";
        state.installCatalog(next);
        QVERIFY(state.result);
    }

    void installDropsAModuleBrandTheCatalogNoLongerOffers() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        state.installCatalog(quotetest::formCatalog());
        state.chooseModuleBrand(QStringLiteral("brand-a"));
        Json document = quotetest::formCatalog();
        // Each erase shifts the list: after index 0 is gone, index 1 is the model that was at
        // index 2. Swapping the two lines would remove another model.
        document["models"].erase(0);
        document["models"].erase(1);  // the outdoor model of brand A
        state.result = Json::object();
        state.installCatalog(document);
        // With no module of brand A left, the brand filter is dropped and the module is chosen
        // afresh, which gives one of another brand.
        QVERIFY(!state.moduleBrandId);
        QCOMPARE(state.moduleSku, std::optional<QString>(QStringLiteral("B-320")));
        QVERIFY(!state.result);  // the module was matched again: the old result priced another one
    }

    void deletingASelectedCustomModuleClearsItsSelection() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        state.installCatalog(quotetest::formCatalog());
        h.setCustomCatalog(ownModuleCatalog());
        state.chooseModuleBrand(QStringLiteral("local-brand"));
        QCOMPARE(state.moduleSku, std::optional<QString>());  // the default module is another brand's
        // Choosing the model also selects its one variant, so the SKU follows at once.
        state.chooseModel(QStringLiteral("local-module"));
        QCOMPARE(state.moduleSku, std::optional<QString>(QStringLiteral("local-module")));
        // The first two depend on the chosen module and have to go with it; the power line does
        // not and must stay.
        for (const char *key : {"module", "spares", "power"})
            state.overrides.insert(QString::fromLatin1(key), 1);
        state.result = Json::object();

        // An empty object takes the whole custom catalog away, and the selected brand, model and
        // variant with it.
        h.setCustomCatalog(Json::object());
        QVERIFY(!state.moduleBrandId);
        QCOMPARE(state.moduleSku, std::optional<QString>(QStringLiteral("B-320")));  // matched again
        QCOMPARE(QStringList(state.overrides.keys()), QStringList({QStringLiteral("power")}));
        QVERIFY(!state.result);
    }

    void deletingAPublicIdFromTheCustomCatalogKeepsTheSelection() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        state.installCatalog(quotetest::formCatalog());
        Json custom = ownModuleCatalog();
        // This custom item reuses an id of the public catalog, the one the default selection
        // points to.
        custom["items"].push_back({{"id", "model-b"},
                                   {"kind", "module"},
                                   {"brandId", "brand-b"},
                                   {"typeId", "indoor"},
                                   {"name", "乙系列"},
                                   {"model", "B2"}});
        h.setCustomCatalog(custom);
        state.overrides.insert(QStringLiteral("module"), 1);
        // The custom item is gone but "model-b" still exists in the public catalog. The id must
        // not be taken for a deleted one, or the selection and its override would be lost.
        h.setCustomCatalog(ownModuleCatalog());
        QCOMPARE(state.moduleModelId, std::optional<QString>(QStringLiteral("model-b")));
        QCOMPARE(state.moduleSku, std::optional<QString>(QStringLiteral("B-320")));
        QCOMPARE(state.overrides.size(), 1);
    }

    void removingTheSelectedCustomLoadTier_data() {
        QTest::addColumn<bool>("quoteOpen");
        QTest::newRow("new quote: back to the default") << false;
        QTest::newRow("saved quote open: kept") << true;
    }
    void removingTheSelectedCustomLoadTier() {
        QFETCH(bool, quoteOpen);
        Harness h;
        QuoteScreenState &state = h.open(false);
        state.installCatalog(quotetest::formCatalog());
        h.setCustomCatalog(ownModuleCatalog());
        state.chooseLoadTier(12);
        state.result = Json::object();
        // Only the id matters here: an open saved quote keeps the choices it was saved with.
        if (quoteOpen) state.openQuote = std::make_pair(QStringLiteral("q-1"), std::optional<QString>());
        // The new list has 14 and no longer 12. Without an open quote the tier falls back to 8,
        // which changes the selection and drops the result; with one, both 12 and the result stay.
        h.setCustomCatalog({{"loadTiers", Json::array({14})}});
        QCOMPARE(state.loadTier, std::optional<qint64>(quoteOpen ? 12 : 8));
        QCOMPARE(state.result.has_value(), quoteOpen);
    }

    void anUnchangedSelectionKeepsTheResult() {
        Harness h;
        QuoteScreenState &state = h.open(false);
        state.installCatalog(quotetest::formCatalog());
        h.setCustomCatalog(ownModuleCatalog());
        state.result = Json::object();
        Json other = ownModuleCatalog();
        // The selected tier is still the default 8, so adding 16 does not touch anything the
        // result was priced from.
        other["loadTiers"] = Json::array({12, 16});
        h.setCustomCatalog(other);  // a new object, the same rows for this selection
        QVERIFY(state.result);
    }
};

// The moc include that follows is needed because a Q_OBJECT class defined in a .cpp file has no
// header for moc to work on.
REGISTER_TEST(QuoteCatalogTest)
#include "test_catalog.moc"
