#pragma once

// The saved quotes of the fake cloud service, per user of the request's
// session, installed on a FakeCloudService (below "quote/"):
//   GET  quotes[?after=c]           {"quotes": rows, "nextCursor"?}: pinned first (latest pin first),
//                                   then the newest; "nextCursor" while more pages follow
//   GET  quotes/{id}                {"quote": the whole record}
//   POST quotes                     a new quote: the body's "id" (free everywhere, else 409
//                                   QUOTE_ID_TAKEN); needs an "Idempotency-Key"
//   POST quotes/{id}/update         replaces the quote's content when "baseRevision" is its
//                                   revision (else 409 QUOTE_VERSION_CONFLICT); needs a key
//   POST quotes/{id}/delete|pin|unpin   {} / {"pinnedAt": now} / {"pinnedAt": null}
//   GET  quotes/{id}/export?format=xlsx the Excel bytes; needs "X-LED-Client: desktop"
// A quote of no one or of another user is 404 QUOTE_NOT_FOUND.
//
// Idempotency: once a save or update succeeded, a request of the same user
// with the same key gets that answer again without anything being done again;
// the same key with another path or body is 422 IDEMPOTENCY_KEY_REUSED. A
// refusal changes nothing and is not remembered, and a dropped connection
// (FakeFault::dropped) happens before the store sees the request.
//
// Prices: with a current release set, a save or update whose "releaseVersion"
// differs is refused with 409 PRICE_CHANGED. Other refusals are scripted with
// FakeFault on "quote/quotes" or "quote/quotes/{id}/update".
#include "support/fake_cloud_service.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace testing {

class FakeQuoteStore {
public:
    using Json = nlohmann::ordered_json;
    // Makes the "result" a saved quote carries from its "input".
    using ResultMaker = std::function<Json(const Json &input)>;

    explicit FakeQuoteStore(FakeCloudService &service);

    // Seeds a record as the service would hold it (at least "id"; the
    // missing keys of a stored record are filled in) for the user.
    void add(const QString &userId, Json quote);
    std::optional<Json> quote(const QString &userId, const QString &id) const;
    // The user's records in list order.
    QList<Json> quotes(const QString &userId) const;

    void setPageSize(int size);
    // Stamps "createdAt", "updatedAt" and "pinnedAt"; every stamp moves the
    // clock on by one second, so that records made one after another differ.
    void setNow(qint64 now);
    // Saves and updates whose "releaseVersion" differs get 409 PRICE_CHANGED;
    // none (the start) checks nothing.
    void setCurrentRelease(std::optional<Json> release);
    // Default: {"status": "priced", "calculationHash": the body's hash}.
    void setResultMaker(ResultMaker maker);
    // What the export answers; default "PK" followed by the quote's id.
    void setExportBytes(QByteArray bytes);

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};

}  // namespace testing
