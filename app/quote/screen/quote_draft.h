#pragma once

// The save of a priced quote, without widgets or workspace state: the request
// it sends (built once per result and sent unchanged by every retry), the
// local draft record that holds that request from before it is sent until the
// service has answered, and what a failure means for the draft.
//
// The draft lives in the signed-in account's record storage, kind
// "quote-production", name "draft", as {"path", "body", "key"}; a cleared
// draft is {}. Only a request the workspace itself could have made is taken
// back from disk, so a damaged or foreign file can neither send a body to
// another address nor reuse a key that is not ours.
#include "app/services/cloud_projects.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace quote_save {

using Json = nlohmann::ordered_json;

// The id and revision of the saved quote the form edits; the revision is
// none when the service gave none.
using OpenQuote = std::pair<QString, std::optional<QString>>;

inline constexpr char kDraftKind[] = "quote-production";
inline constexpr char kDraftName[] = "draft";

// One save as it goes to the service and as the draft holds it.
struct QuoteSaveRequest {
    QStringList path;  // below "quote/": {"quotes"}, or {"quotes", id, "update"}
    Json body;         // the save body, an object
    QString key;       // the "Idempotency-Key", a lower-case UUID

    // "quotes", or "quotes/" + the id as one percent-encoded segment + "/update".
    QString pathText() const;
    // The draft record {"path", "body", "key"}.
    Json toRecord() const;
    // The record read back: only a "path" of "quotes" or "quotes/<one
    // segment>/update", a "body" object and a lower-case UUID "key" make a
    // request; anything else (a cleared draft {} too) is none.
    static std::optional<QuoteSaveRequest> fromRecord(const Json &record);
    // The body and key as the cloud client sends them.
    QuoteCall call() const;

    friend bool operator==(const QuoteSaveRequest &, const QuoteSaveRequest &) = default;
};

// The fields of the save body, as the workspace holds them.
struct QuoteSaveFields {
    std::optional<OpenQuote> openQuote;  // set: an update of that quote
    QString newQuoteId;                  // the draft id of a new quote (unused for an update)
    Json input;                          // the engine input exactly as computed
    QString calculationHash;
    Json releaseVersion;  // the result's versions.releaseVersion, copied as it is
    QString title;        // as typed; the caller has refused a blank one
    QString contact;
    QString phone;
    QDate quoteDate;
    // The drawing taken over ({"layout", "power", "projectId"}) and the
    // account it was taken under; with the saving account they decide
    // "projectId".
    std::optional<Json> drawing;
    std::optional<QString> drawingAccount;
    QString owner;
};

// {"quotes"} for a new quote, {"quotes", id, "update"} for an update.
QStringList savePath(const std::optional<OpenQuote> &openQuote);

// The save body, keys in this order: "baseRevision" (update only, null
// without a revision) or "id" (new quote only), "input", "calculationHash",
// "releaseVersion", "name", "contact", "phone" (trimmed), "quoteDate", and
// "projectId" only when the drawing carries one and was taken over by the
// saving account.
Json saveBody(const QuoteSaveFields &fields);

// The day the quote carries: the saved quote's date, else the result's time,
// else now, each as a local date.
QDate saveDate(const std::optional<QDateTime> &savedQuoteDate, const std::optional<QDateTime> &resultTime,
               const QDateTime &now = QDateTime::currentDateTime());
// The year in plain decimal, "-", month and day in two digits: "2026-03-07".
QString quoteDateText(const QDate &date);

// A new request: the path for the open quote, the body, and a fresh key from
// CloudProject::newId.
QuoteSaveRequest newSaveRequest(const std::optional<OpenQuote> &openQuote, Json body);

// True for a lower-case 8-4-4-4-12 hexadecimal UUID.
bool isLowerCaseUuid(const QString &text);

// ---- the draft record ----

// Writes the request as the owner's draft and waits for it. The storage keeps
// it in memory whatever the disk does; anything that still goes wrong is
// logged ("Could not save quote draft: …") and the save goes on.
[[nodiscard]] QCoro::Task<> writeDraft(QString owner, QuoteSaveRequest request);
// Writes {} as the owner's draft.
[[nodiscard]] QCoro::Task<> clearDraft(QString owner);
// The owner's unsent draft; none when there is none or it is not usable.
[[nodiscard]] QCoro::Task<std::optional<QuoteSaveRequest>> readDraft(QString owner);

// ---- answers and failures ----

// The stored quote of a save's answer: "quote" must be an object with a text
// "id" and a text, null or absent "revision"; else CloudFormatError.
struct SavedQuote {
    Json record;
    OpenQuote open;
};
SavedQuote savedQuoteFrom(const Json &answer);

// What a failed save or draft retry means for the draft.
enum class DraftFate {
    Clear,  // the service will never take this request: drop the draft
    Keep,   // it may go through later: keep it and offer it again
    Leave,  // not a failure of the service or the network: touch nothing
};
struct SaveFailure {
    DraftFate draft = DraftFate::Leave;
    bool priceChanged = false;  // "PRICE_CHANGED": the next generation reports the new total
};
// "PRICE_CHANGED" and "QUOTE_VERSION_CONFLICT" clear the draft; on a retry
// "QUOTE_NOT_FOUND" does too (the quote it updates was deleted elsewhere).
// Any other refusal, a network, time-out or format failure keeps it.
SaveFailure classifySaveFailure(const std::exception_ptr &error, bool retry);

}  // namespace quote_save
