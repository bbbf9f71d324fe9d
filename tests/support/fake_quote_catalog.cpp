/*
 * Turns the engine's fixture JSON into a workspace document, holds it in shared state and serves
 * it over one GET route. The document is built once at construction; the setters then change the
 * shared state, and the next answer picks the change up. Both the route and answerFor go through
 * the same answer function, which adapts a copy of the document to the caller, so a test can
 * compare what it received with what answerFor returns.
 */
#include "support/fake_quote_catalog.h"

#include <QFile>
#include <QString>

#include <stdexcept>

namespace testing {

using Json = nlohmann::ordered_json;

struct FakeQuoteCatalog::Data {
    // Kept with account prices in place; answer strips or replaces them per call.
    Json document;
    AccountPrices prices = AccountPrices::Special;
    // Empty means the document's own schema value is sent.
    std::optional<int> schema;
};

namespace {

Json engineFixture() {
    // The macro must expand to a string literal, because it is joined with the path at compile
    // time.
    QFile file(QStringLiteral(ZELVANOR_SOURCE_DIR "/tests/quote_engine/fixtures/catalog_basic.json"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture catalog_basic.json");
    return Json::parse(file.readAll().toStdString());
}

QString brandName(const std::string &id) {
    if (id == "ledco") return QStringLiteral("晶彩");
    if (id == "mean") return QStringLiteral("恒源");
    if (id == "nova") return QStringLiteral("星控");
    if (id == "steelco") return QStringLiteral("钢构");
    return QString::fromStdString(id);
}

// The selection rows of an item: its active variants with sku, name and spec.
Json variantsOf(const Json &calculation, const Json &item) {
    Json rows = Json::array();
    for (const Json &variant : calculation["variants"]) {
        // A variant without an "active" field counts as inactive. The keys read with [] must exist
        // in the fixture, since a const Json does not insert missing ones.
        if (variant["itemId"] != item["id"] || !variant.value("active", false)) continue;
        rows.push_back({{"sku", variant["sku"]}, {"name", variant["name"]}, {"spec", variant["spec"]}});
    }
    return rows;
}

}  // namespace

Json FakeQuoteCatalog::workspaceDocument() {
    const Json fixture = engineFixture();
    const Json &calculation = fixture["calculation"];
    const Json &rules = calculation["rules"];
    Json document = Json::object();
    for (const char *key : {"channel", "releaseVersion", "catalogVersion", "priceVersion", "rulesVersion"})
        document[key] = fixture[key];
    document["types"] = Json::array({{{"id", "indoor"}, {"name", "室内"}}, {{"id", "outdoor"}, {"name", "户外"}}});
    Json brands = Json::array();
    for (const Json &id : calculation["brands"])
        brands.push_back({{"id", id}, {"name", brandName(id.get<std::string>()).toStdString()}});
    document["brands"] = brands;
    Json models = Json::array();
    Json options = Json::array();
    for (const Json &item : calculation["items"]) {
        // Inactive items get no row here, though they stay in the calculation part, which is
        // copied whole.
        if (!item.value("active", false)) continue;
        if (item["kind"] == "module") {
            models.push_back({{"id", item["id"]},
                              {"typeId", "indoor"},
                              {"brandId", item["brandId"]},
                              {"name", item["name"]},
                              {"model", "P2"},
                              {"variants", variantsOf(calculation, item)}});
        } else {
            // A separate copy of the rows, so the border written below reaches the option's rows
            // and leaves the calculation's variants as the fixture has them.
            Json variants = variantsOf(calculation, item);
            // The form takes the structure's border from its selection row.
            if (item["kind"] == "structure")
                for (Json &variant : variants)
                    variant["spec"]["borderMm"] = "50";
            options.push_back({{"id", item["id"]},
                               {"kind", item["kind"]},
                               {"brandId", item["brandId"]},
                               {"name", item["name"]},
                               {"variants", variants}});
        }
    }
    document["models"] = models;
    document["options"] = options;
    Json accessories = Json::array();
    for (const Json &accessory : rules["accessories"])
        accessories.push_back({{"kind", accessory["kind"]}, {"enabled", accessory["enabled"]}});
    document["defaults"] = {{"typeId", "indoor"},
                            {"skus", rules["defaultSkus"]},
                            {"controlMode", rules["controlMode"]},
                            {"loadTier", rules["loadTier"]},
                            {"taxBps", rules["taxBps"]},
                            {"spareBps", rules["spareBps"]},
                            {"validityDays", rules["validityDays"]},
                            {"accessories", accessories}};
    document["calculation"] = calculation;
    return document;
}

FakeQuoteCatalog::FakeQuoteCatalog(FakeCloudService &service) : m_data(std::make_shared<Data>()) {
    m_data->document = workspaceDocument();
    FakeCloudService *svc = &service;
    std::shared_ptr<Data> data = m_data;
    // The handler shares ownership of the data, so setters called after installation still take
    // effect. The service is held as a plain pointer and must be alive when the handler runs.
    service.route("GET", QStringLiteral("quote/catalog"), [data, svc](const FakeRequest &request) {
        // Three cases: no token is an anonymous call, a token with a session is signed in, and a
        // token without a session is refused instead of being treated as anonymous.
        if (request.bearer() && !svc->sessionOf(request)) return FakeResponse::unauthenticated();
        return FakeResponse::json(answer(*data, svc->sessionOf(request).has_value()));
    });
}

void FakeQuoteCatalog::setDocument(Json document) { m_data->document = std::move(document); }
Json FakeQuoteCatalog::document() const { return m_data->document; }
void FakeQuoteCatalog::setAccountPrices(AccountPrices prices) { m_data->prices = prices; }
// There is no way back to an empty value: the override also applies to documents set later.
void FakeQuoteCatalog::setSchema(int schema) { m_data->schema = schema; }

Json FakeQuoteCatalog::answerFor(bool signedIn) const { return answer(*m_data, signedIn); }

Json FakeQuoteCatalog::answer(const Data &data, bool signedIn) {
    // Work on a copy, or one anonymous call would erase the account prices for the signed-in calls
    // after it.
    Json document = data.document;
    // A replacement document without a calculation object goes out untouched, so neither the
    // schema nor the price setting applies to it.
    if (!document.contains("calculation") || !document["calculation"].is_object()) return document;
    Json &calculation = document["calculation"];
    if (data.schema) calculation["schema"] = *data.schema;
    if (!signedIn)
        calculation.erase("accountPricing");
    else if (data.prices == AccountPrices::SameAsPublic)
        calculation["accountPricing"] = calculation["publicPricing"];
    return document;
}

}  // namespace testing
