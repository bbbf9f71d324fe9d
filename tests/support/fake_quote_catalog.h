#pragma once

// The quote catalog of the fake cloud service: GET "quote/catalog" answers a
// full workspace document (types, brands, models, options, defaults and the
// calculation part) built from the engine's fixture catalog_basic.json, so
// what the workspace shows is what the engine prices.
//   - anonymous calls get the public prices only; calls with a known session
//     also get "accountPricing" (the fixture's own prices, or a copy of the
//     public ones); an unknown token gets 401
//   - the document can be replaced, or sent with another schema
// Install it before FakeProjectStore, whose echo of "quote/{p1}" would
// otherwise answer the same path first.
#include "support/fake_cloud_service.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace testing {

class FakeQuoteCatalog {
public:
    using Json = nlohmann::ordered_json;
    enum class AccountPrices { Special, SameAsPublic };

    explicit FakeQuoteCatalog(FakeCloudService &service);

    // The document as a signed-in account receives it with special prices.
    static Json workspaceDocument();

    // What the next answers are made from (with "accountPricing" in its
    // calculation; anonymous answers leave it out).
    void setDocument(Json document);
    Json document() const;
    void setAccountPrices(AccountPrices prices);
    void setSchema(int schema);
    // The document for a caller, as the route answers it.
    Json answerFor(bool signedIn) const;

private:
    struct Data;
    static Json answer(const Data &data, bool signedIn);
    std::shared_ptr<Data> m_data;
};

}  // namespace testing
