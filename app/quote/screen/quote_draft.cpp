/*
 * Turns a quote save into a self-contained request of path, body and idempotency key, and keeps it
 * as a draft in the owner's record storage. A draft read back is rebuilt only if all three parts
 * are valid, so a repeated save can carry the same key and body as the first attempt. The answer
 * is then reduced to the saved quote with its id and revision, or the failure to a decision on
 * whether the draft stays.
 */
#include "app/quote/screen/quote_draft.h"

#include "app/services/cloud_error.h"
#include "app/services/cloud_project.h"
#include "app/services/record_storage.h"
#include "app/services/trimmed_text.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>

namespace quote_save {

namespace {

const QString kQuotes = QStringLiteral("quotes");
const QString kUpdate = QStringLiteral("update");

// Absent, null and non-text members all give nullopt, so callers need no type checks of their own.
std::optional<QString> textMember(const Json &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::string utf8(const QString &text) { return text.toStdString(); }

// The segments of a stored path; none unless it is one of the two forms.
std::optional<QStringList> pathSegments(const QString &text) {
    if (text == kQuotes) return QStringList{kQuotes};
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0] != kQuotes || parts[2] != kUpdate) return std::nullopt;
    // Decoded only after the split, so an encoded slash stays inside the id: "quotes/a%2Fb/update"
    // gives the id "a/b" and still has three parts.
    const QString id = QUrl::fromPercentEncoding(parts[1].toUtf8());
    // The client refuses these segments too; a draft that holds one is no request of ours.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
    return QStringList{kQuotes, id, kUpdate};
}

RecordStorage draftStorage(const QString &owner) { return RecordStorage(owner, QString::fromLatin1(kDraftKind)); }

}  // namespace

// The inverse of pathSegments. Encoding the id keeps its slashes from adding segments; a path
// without exactly three segments is written as the plain collection.
QString QuoteSaveRequest::pathText() const {
    if (path.size() != 3) return kQuotes;
    return kQuotes + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(path[1])) + QLatin1Char('/') +
           kUpdate;
}

Json QuoteSaveRequest::toRecord() const {
    Json record = Json::object();
    record["path"] = utf8(pathText());
    record["body"] = body;
    record["key"] = utf8(key);
    return record;
}

// Accepts a record whole or not at all. The empty object that clearDraft writes has no path and
// therefore reads as no draft.
std::optional<QuoteSaveRequest> QuoteSaveRequest::fromRecord(const Json &record) {
    const std::optional<QString> path = textMember(record, "path");
    const std::optional<QString> key = textMember(record, "key");
    if (!path || !key || !isLowerCaseUuid(*key)) return std::nullopt;
    std::optional<QStringList> segments = pathSegments(*path);
    const auto body = record.find("body");
    if (!segments || body == record.end() || !body->is_object()) return std::nullopt;
    return QuoteSaveRequest{std::move(*segments), *body, *key};
}

QuoteCall QuoteSaveRequest::call() const {
    QuoteCall out;
    out.body = body;
    out.idempotencyKey = key;
    return out;
}

QStringList savePath(const std::optional<OpenQuote> &openQuote) {
    if (!openQuote) return {kQuotes};
    return {kQuotes, openQuote->first, kUpdate};
}

Json saveBody(const QuoteSaveFields &fields) {
    Json body = Json::object();
    // An open quote sends the revision it was based on, with an explicit null when none is known;
    // a new one sends its own id instead.
    if (fields.openQuote) {
        const std::optional<QString> &revision = fields.openQuote->second;
        body["baseRevision"] = revision ? Json(utf8(*revision)) : Json(nullptr);
    } else {
        body["id"] = utf8(fields.newQuoteId);
    }
    body["input"] = fields.input;
    body["calculationHash"] = utf8(fields.calculationHash);
    body["releaseVersion"] = fields.releaseVersion;
    body["name"] = utf8(trimmedText(fields.title));
    body["contact"] = utf8(trimmedText(fields.contact));
    body["phone"] = utf8(trimmedText(fields.phone));
    body["quoteDate"] = utf8(quoteDateText(fields.quoteDate));
    // The project link is sent only when the drawing belongs to the account that owns the quote.
    if (fields.drawing && fields.drawingAccount == fields.owner) {
        if (const std::optional<QString> projectId = textMember(*fields.drawing, "projectId"))
            body["projectId"] = utf8(*projectId);
    }
    return body;
}

QDate saveDate(const std::optional<QDateTime> &savedQuoteDate, const std::optional<QDateTime> &resultTime,
               const QDateTime &now) {
    // The saved date wins over the result's time, and the current time comes last. Conversion to
    // local time precedes taking the date, since 20:00 UTC is already the next day at UTC+8.
    const QDateTime &when = savedQuoteDate ? *savedQuoteDate : resultTime ? *resultTime : now;
    return when.toLocalTime().date();
}

// Pads month and day to two digits, so March 5 ends in "-03-05".
QString quoteDateText(const QDate &date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Draws a fresh key on each call, so a retry has to reuse the stored request instead of building a
// new one here.
QuoteSaveRequest newSaveRequest(const std::optional<OpenQuote> &openQuote, Json body) {
    return QuoteSaveRequest{savePath(openQuote), std::move(body), CloudProject::newId()};
}

bool isLowerCaseUuid(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

QCoro::Task<> writeDraft(QString owner, QuoteSaveRequest request) {
    try {
        co_await draftStorage(owner).write(QString::fromLatin1(kDraftName), request.toRecord());
    } catch (const std::exception &error) {
        // The request still goes out: the draft only guards against losing it.
        qDebug().noquote() << QStringLiteral("Could not save quote draft: ") + QString::fromUtf8(error.what());
    }
}

// Overwrites the record with an empty object. Unlike in writeDraft, a storage error reaches the
// caller.
QCoro::Task<> clearDraft(QString owner) {
    co_await draftStorage(owner).write(QString::fromLatin1(kDraftName), Json::object());
}

QCoro::Task<std::optional<QuoteSaveRequest>> readDraft(QString owner) {
    const RecordStorage::Record record = co_await draftStorage(owner).read(QString::fromLatin1(kDraftName));
    if (!record) co_return std::nullopt;
    co_return QuoteSaveRequest::fromRecord(*record);
}

SavedQuote savedQuoteFrom(const Json &answer) {
    const auto quote = answer.is_object() ? answer.find("quote") : answer.end();
    if (!answer.is_object() || quote == answer.end() || !quote->is_object())
        throw CloudFormatError("the save answer has no quote");
    const std::optional<QString> id = textMember(*quote, "id");
    const auto revision = quote->find("revision");
    // A missing or null revision is accepted and becomes nullopt; any other non-text value is
    // refused.
    const bool revisionUsable = revision == quote->end() || revision->is_null() || revision->is_string();
    if (!id || id->isEmpty() || !revisionUsable) throw CloudFormatError("the saved quote has no usable id or revision");
    return SavedQuote{*quote, {*id, textMember(*quote, "revision")}};
}

// Rethrows the stored exception so that its type selects the branch. A changed price or a version
// conflict clears the draft, while other refusals and connection failures keep it for another
// attempt. QUOTE_NOT_FOUND clears it only on a retry; on a first attempt the draft stays.
SaveFailure classifySaveFailure(const std::exception_ptr &error, bool retry) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &refusal) {
        const QString &code = refusal.code();
        if (code == QLatin1String("PRICE_CHANGED")) return {DraftFate::Clear, true};
        if (code == QLatin1String("QUOTE_VERSION_CONFLICT")) return {DraftFate::Clear, false};
        if (retry && code == QLatin1String("QUOTE_NOT_FOUND")) return {DraftFate::Clear, false};
        return {DraftFate::Keep, false};
    } catch (const CloudFailure &) {
        return {DraftFate::Keep, false};  // network, time-out, an answer that did not read
    } catch (...) {
        return {};
    }
}

}  // namespace quote_save
