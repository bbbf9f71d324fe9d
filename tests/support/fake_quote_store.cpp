/*
 * Keeps quote records in memory per user and serves them under "quote/quotes": paged list, read,
 * create, update, delete, pin, unpin and export. The handlers and the object's own methods work on
 * one shared Data, so records seeded by a test and records saved over HTTP are the same ones.
 * Requests need a known session, whose user selects the records. Create and update also run
 * through an idempotency check that replays earlier successes, while routes for an existing quote
 * look it up first and hand the live record to their handler. Times, revisions and numbers come
 * from counters in Data, which makes results repeatable.
 */
#include "support/fake_quote_store.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace testing {

using Json = nlohmann::ordered_json;

namespace {

constexpr int kConflict = 409;

FakeResponse refusal(int status, const char *code) { return FakeResponse::error(status, QString::fromLatin1(code)); }

// Missing, null and non-string values all give nullopt, so callers can test fields of an unchecked
// body without an exception.
std::optional<QString> textOf(const Json &object, const char *key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
    return QString::fromStdString(object[key].get<std::string>());
}

// A null "pinnedAt" falls back too, which is how unpinned quotes come to sort as 0.
qint64 integerOr(const Json &object, const char *key, qint64 fallback) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer()) return fallback;
    return object[key].get<qint64>();
}

// "YYYY-MM-DD" naming a real day.
bool isQuoteDate(const QString &text) {
    // The pattern fixes the digit counts and the calendar check rejects impossible days:
    // "2025-2-3" fails the first, "2025-02-30" the second.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

Json row(const Json &quote) {
    // Absent fields become null, so a list row has the same keys whatever the record holds.
    // Content such as input and result is left to the single-quote route.
    Json out = Json::object();
    for (const char *key : {"id", "number", "name", "quoteDate", "createdAt", "updatedAt", "pinnedAt"})
        out[key] = quote.contains(key) ? quote[key] : Json(nullptr);
    return out;
}

// Pinned first, the latest pin first; then the newest; then the higher id.
bool listsBefore(const Json &a, const Json &b) {
    const qint64 pinA = integerOr(a, "pinnedAt", 0);
    const qint64 pinB = integerOr(b, "pinnedAt", 0);
    if (pinA != pinB) return pinA > pinB;
    const qint64 createdA = integerOr(a, "createdAt", 0);
    const qint64 createdB = integerOr(b, "createdAt", 0);
    if (createdA != createdB) return createdA > createdB;
    return textOf(a, "id").value_or(QString()) > textOf(b, "id").value_or(QString());
}

}  // namespace

struct FakeQuoteStore::Data {
    struct Replay {
        QByteArray request;  // method, path and body of the first request with the key
        FakeResponse response;
    };

    // Not owned; the service has to be alive whenever a handler looks up a session.
    FakeCloudService *service = nullptr;
    QMap<QString, QList<Json>> quotes;  // by user id
    QMap<QString, Replay> replays;      // by user id + "\n" + key
    QMap<QString, int> numbers;         // by user id + "\n" + quote date
    int pageSize = 20;
    qint64 now = 1'750'000'000'000;
    // While empty, saves are accepted with whatever releaseVersion they carry, or none.
    std::optional<Json> release;
    ResultMaker makeResult;
    std::optional<QByteArray> exportBytes;
    int revisions = 0;

    // Hands out the current time and moves the clock on, so successive events get rising times and
    // a definite list order. After setNow(5000) a create is stamped 5000 and a pin after it 6000.
    qint64 stamp() {
        const qint64 at = now;
        now += 1000;
        return at;
    }

    // The pointer leads into the user's stored list, so writes through it change the record. Don't
    // keep it across an append to or removal from that list.
    Json *find(const QString &userId, const QString &id) {
        auto it = quotes.find(userId);
        if (it == quotes.end()) return nullptr;
        for (Json &quote : *it)
            if (textOf(quote, "id") == id) return &quote;
        return nullptr;
    }

    // Looks through the quotes of all users: an id held by one user cannot be created by another.
    // Deleting the quote frees it.
    bool taken(const QString &id) const {
        for (const QList<Json> &list : quotes)
            for (const Json &quote : list)
                if (textOf(quote, "id") == id) return true;
        return false;
    }

    QList<Json> listed(const QString &userId) const {
        // Sorts a copy; the stored order stays that of insertion.
        QList<Json> list = quotes.value(userId);
        std::stable_sort(list.begin(), list.end(), listsBefore);
        return list;
    }

    // One counter serves all users and quotes, so an update hands out a revision that this counter
    // has not produced before.
    QString nextRevision() { return QStringLiteral("rev-%1").arg(++revisions); }

    QString nextNumber(const QString &userId, const QString &date) {
        // A new key starts at 0, so the first quote of a user for 2025-03-07 becomes Q20250307-001
        // and the next Q20250307-002. Numbers of deleted quotes are not reused.
        const int sequence = ++numbers[userId + QLatin1Char('\n') + date];
        return QStringLiteral("Q%1-%2")
            .arg(QString(date).remove(QLatin1Char('-')))
            .arg(sequence, 3, 10, QLatin1Char('0'));
    }

    // The save body's content fields, or the refusal of a malformed body.
    std::optional<FakeResponse> checkContent(const Json &body) const {
        // A name of blanks alone counts as missing. Malformed bodies are refused before the
        // release is compared, so PRICE_CHANGED implies that the content fields were acceptable.
        if (!body.is_object() || !body.contains("input") || !body["input"].is_object() ||
            !textOf(body, "calculationHash") || !textOf(body, "name") || textOf(body, "name")->trimmed().isEmpty())
            return refusal(400, "INVALID_QUOTE");
        if (!isQuoteDate(textOf(body, "quoteDate").value_or(QString()))) return refusal(400, "INVALID_QUOTE_DATE");
        if (release && (!body.contains("releaseVersion") || body["releaseVersion"] != *release))
            return refusal(kConflict, "PRICE_CHANGED");
        return std::nullopt;
    }

    // Call it only after checkContent has passed, because the required keys are read without a
    // check. Optional fields missing from the body are set to null, so an update replaces the
    // whole content instead of merging into it.
    void fillContent(Json &quote, const Json &body) const {
        quote["name"] = body["name"];
        quote["contact"] = body.contains("contact") ? body["contact"] : Json(nullptr);
        quote["phone"] = body.contains("phone") ? body["phone"] : Json(nullptr);
        quote["quoteDate"] = body["quoteDate"];
        quote["projectId"] = body.contains("projectId") ? body["projectId"] : Json(nullptr);
        quote["calculationHash"] = body["calculationHash"];
        quote["releaseVersion"] = body.contains("releaseVersion") ? body["releaseVersion"] : Json(nullptr);
        quote["input"] = body["input"];
        // The result is computed at save time and stored; reads return it as it was then, even if
        // the maker has changed since.
        quote["result"] = makeResult ? makeResult(body["input"])
                                     : Json{{"status", "priced"}, {"calculationHash", body["calculationHash"]}};
    }

    FakeResponse create(const QString &userId, const Json &body) {
        // All refusals come before the counters are touched, so a refused create uses up no
        // revision, number or time.
        if (auto refused = checkContent(body)) return *refused;
        const std::optional<QString> id = textOf(body, "id");
        if (!id || id->isEmpty()) return refusal(400, "INVALID_QUOTE");
        if (taken(*id)) return refusal(kConflict, "QUOTE_ID_TAKEN");
        Json quote = Json::object();
        quote["id"] = body["id"];
        quote["revision"] = nextRevision().toStdString();
        quote["number"] = nextNumber(userId, *textOf(body, "quoteDate")).toStdString();
        fillContent(quote, body);
        quote["createdAt"] = stamp();
        // Copied rather than stamped again, so a fresh quote has equal times and takes one clock
        // step.
        quote["updatedAt"] = quote["createdAt"];
        quote["pinnedAt"] = nullptr;
        quotes[userId].append(quote);
        return FakeResponse::json({{"quote", quote}});
    }

    FakeResponse update(const QString &userId, const QString &id, const Json &body) {
        Json *quote = find(userId, id);
        if (!quote) return refusal(404, "QUOTE_NOT_FOUND");
        if (!body.is_object() || !body.contains("baseRevision")) return refusal(400, "INVALID_QUOTE");
        // Checked before the content, so a stale revision answers 409 even when the rest of the
        // body is malformed.
        if (body["baseRevision"] != (*quote)["revision"]) return refusal(kConflict, "QUOTE_VERSION_CONFLICT");
        if (auto refused = checkContent(body)) return *refused;
        // The id, number, creation time and pin stay. The number therefore keeps its original date
        // even if the update changes quoteDate.
        fillContent(*quote, body);
        (*quote)["revision"] = nextRevision().toStdString();
        (*quote)["updatedAt"] = stamp();
        return FakeResponse::json({{"quote", *quote}});
    }

    // Runs a save or an update once per key: a repeat gets the stored answer.
    FakeResponse idempotent(const FakeRequest &request, const std::function<FakeResponse(const QString &)> &run) {
        // The order matters: the session gives the user the key belongs to, and the stored answers
        // are searched before the operation runs. Otherwise a repeated create would meet its own
        // record and answer QUOTE_ID_TAKEN, and a repeated update would answer
        // QUOTE_VERSION_CONFLICT.
        const std::optional<FakeCloudService::Session> session = service->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        const std::optional<QByteArray> key = request.header("idempotency-key");
        if (!key || key->isEmpty()) return refusal(400, "IDEMPOTENCY_KEY_REQUIRED");
        // Keys are separate per user, so two users may send the same one.
        const QString slot = session->userId + QLatin1Char('\n') + QString::fromUtf8(*key);
        // Path and body are part of the comparison: using a create's key for an update, or for a
        // changed body, gives 422.
        const QByteArray fingerprint = request.method + ' ' + request.path.toUtf8() + '\n' + request.body;
        if (auto it = replays.constFind(slot); it != replays.cend()) {
            if (it->request != fingerprint) return refusal(422, "IDEMPOTENCY_KEY_REUSED");
            // The answer is the one from the first run, even if the quote has since been changed
            // or deleted.
            return it->response;
        }
        FakeResponse response = run(session->userId);
        // A refusal changed nothing, so the same request may try again.
        if (response.status >= 200 && response.status < 300) replays.insert(slot, {fingerprint, response});
        return response;
    }
};

FakeQuoteStore::FakeQuoteStore(FakeCloudService &service) : m_data(std::make_shared<Data>()) {
    m_data->service = &service;
    std::shared_ptr<Data> data = m_data;

    // A handler for the quote named in the path, of the session's user.
    using QuoteHandler = std::function<FakeResponse(const FakeRequest &, Json &quote, const QString &userId)>;
    // Wraps a handler with the checks shared by the single-quote routes: 401 without a session,
    // then 404 when this user has no such quote, which includes ids of other users. The handler
    // receives a reference to the stored record, so its assignments persist.
    auto withQuote = [data](QuoteHandler handler) {
        return [data, handler](const FakeRequest &request) {
            const std::optional<FakeCloudService::Session> session = data->service->sessionOf(request);
            if (!session) return FakeResponse::unauthenticated();
            Json *quote = data->find(session->userId, request.params.value(QStringLiteral("id")));
            if (!quote) return refusal(404, "QUOTE_NOT_FOUND");
            return handler(request, *quote, session->userId);
        };
    };

    service.route("GET", QStringLiteral("quote/quotes"), [data](const FakeRequest &request) {
        const std::optional<FakeCloudService::Session> session = data->service->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        const QList<Json> list = data->listed(session->userId);
        qsizetype offset = 0;
        if (auto after = request.queryValue(QStringLiteral("after"))) {
            bool ok = false;
            // Without the leading "c", ok stays false and the cursor is refused below, just like
            // one with a bad number. An offset equal to the list size is allowed and gives an
            // empty page.
            offset = after->startsWith(QLatin1Char('c')) ? after->mid(1).toLongLong(&ok) : 0;
            if (!ok || offset < 0 || offset > list.size()) return refusal(400, "BAD_CURSOR");
        }
        const qsizetype end = std::min<qsizetype>(list.size(), offset + data->pageSize);
        Json rows = Json::array();
        for (qsizetype i = offset; i < end; ++i)
            rows.push_back(row(list[i]));
        Json body = Json::object();
        body["quotes"] = rows;
        // The cursor is the offset of the next row. With 45 quotes and pages of 20, the answers
        // carry "c20", then "c40", then none. Since it counts positions in the current order, a
        // quote pinned or added between two calls shifts the rows.
        if (end < list.size()) body["nextCursor"] = QStringLiteral("c%1").arg(end).toStdString();
        return FakeResponse::json(body);
    });

    service.route("GET", QStringLiteral("quote/quotes/{id}"),
                  withQuote([](const FakeRequest &, Json &quote, const QString &) {
                      return FakeResponse::json({{"quote", quote}});
                  }));

    service.route("POST", QStringLiteral("quote/quotes"), [data](const FakeRequest &request) {
        // The owner comes from the session, not from the body.
        return data->idempotent(request, [&](const QString &userId) { return data->create(userId, request.json()); });
    });

    service.route("POST", QStringLiteral("quote/quotes/{id}/update"), [data](const FakeRequest &request) {
        return data->idempotent(request, [&](const QString &userId) {
            return data->update(userId, request.params.value(QStringLiteral("id")), request.json());
        });
    });

    service.route("POST", QStringLiteral("quote/quotes/{id}/delete"),
                  withQuote([data](const FakeRequest &, Json &quote, const QString &userId) {
                      // Copy the id first: the quote reference points into the list that removeIf
                      // is about to rearrange.
                      const std::optional<QString> id = textOf(quote, "id");
                      data->quotes[userId].removeIf([&](const Json &other) { return textOf(other, "id") == id; });
                      return FakeResponse::json(Json::object());
                  }));

    service.route("POST", QStringLiteral("quote/quotes/{id}/pin"),
                  withQuote([data](const FakeRequest &, Json &quote, const QString &) {
                      // Pinning again takes a new stamp and so moves the quote ahead of earlier
                      // pins. Revision and updatedAt stay, so a pin does not make a pending
                      // update's baseRevision stale.
                      quote["pinnedAt"] = data->stamp();
                      return FakeResponse::json({{"pinnedAt", quote["pinnedAt"]}});
                  }));

    service.route("POST", QStringLiteral("quote/quotes/{id}/unpin"),
                  withQuote([](const FakeRequest &, Json &quote, const QString &) {
                      quote["pinnedAt"] = nullptr;
                      return FakeResponse::json({{"pinnedAt", nullptr}});
                  }));

    service.route("GET", QStringLiteral("quote/quotes/{id}/export"),
                  withQuote([data](const FakeRequest &request, Json &quote, const QString &) {
                      if (request.queryValue(QStringLiteral("format")) != QStringLiteral("xlsx"))
                          return refusal(400, "UNSUPPORTED_FORMAT");
                      if (request.header("x-led-client") != QByteArray("desktop"))
                          return refusal(400, "UNSUPPORTED_CLIENT");
                      // Without set bytes the content depends on the id, for example "PKq1" for
                      // quote "q1", so a test can tell which quote was exported.
                      const QByteArray bytes = data->exportBytes.value_or(
                          "PK" + textOf(quote, "id").value_or(QString()).toUtf8());
                      return FakeResponse::bytes(bytes, 200,
                                                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
                  }));
}

void FakeQuoteStore::add(const QString &userId, Json quote) {
    // Defaults are filled in first and the seed's fields laid over them, so a test names just what
    // it cares about and can still fix the revision, number or pin. The seed must be a JSON
    // object. A revision and a clock step are used up even when the seed brings its own.
    Json full = Json::object();
    full["id"] = quote.value("id", Json(nullptr));
    full["revision"] = m_data->nextRevision().toStdString();
    full["number"] = nullptr;
    for (const char *key : {"name", "contact", "phone", "quoteDate", "projectId", "calculationHash", "releaseVersion"})
        full[key] = nullptr;
    full["input"] = Json::object();
    full["result"] = Json::object();
    full["createdAt"] = m_data->stamp();
    full["updatedAt"] = full["createdAt"];
    full["pinnedAt"] = nullptr;
    for (auto it = quote.begin(); it != quote.end(); ++it)
        full[it.key()] = it.value();
    // A seed with a known id replaces that record in its place. One without a text id matches
    // nothing and is appended each time. Other users' lists are not searched here, unlike in
    // create.
    const QString id = textOf(full, "id").value_or(QString());
    if (Json *existing = m_data->find(userId, id))
        *existing = std::move(full);
    else
        m_data->quotes[userId].append(std::move(full));
}

std::optional<Json> FakeQuoteStore::quote(const QString &userId, const QString &id) const {
    // Returns a copy, which does not follow later changes in the store.
    if (const Json *found = m_data->find(userId, id)) return *found;
    return std::nullopt;
}

QList<Json> FakeQuoteStore::quotes(const QString &userId) const { return m_data->listed(userId); }

// At least 1: with a size of 0 a page would end where it began and hand out the same cursor again,
// so a client reading to the end would never finish.
void FakeQuoteStore::setPageSize(int size) { m_data->pageSize = std::max(1, size); }

void FakeQuoteStore::setNow(qint64 now) { m_data->now = now; }

// Passing nullopt turns the release comparison off again.
void FakeQuoteStore::setCurrentRelease(std::optional<Json> release) { m_data->release = std::move(release); }

void FakeQuoteStore::setResultMaker(ResultMaker maker) { m_data->makeResult = std::move(maker); }

void FakeQuoteStore::setExportBytes(QByteArray bytes) { m_data->exportBytes = std::move(bytes); }

}  // namespace testing
