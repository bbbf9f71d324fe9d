// The project-record calls and the quote interface of CloudProjects.
#include "app/services/cloud_projects.h"

#include "app/services/json_fields.h"

#include <QStringDecoder>

using Json = CloudProjects::Json;

namespace {

// Builds the segments that list, open and save share. Video records sit one level deeper, under
// "projects/video"; the latter two append the id as a further segment.
QStringList recordPath(ProjectKind kind) {
    return kind == ProjectKind::video ? QStringList{QStringLiteral("projects"), QStringLiteral("video")}
                                      : QStringList{QStringLiteral("projects")};
}

// Decimal digits and nothing else (blanks around them aside): versions and
// times count up from zero.
std::optional<qint64> unsignedHeader(const std::optional<QByteArray> &value) {
    if (!value) return std::nullopt;
    const QByteArray text = value->trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Checked before the conversion because toLongLong would accept a sign: "12" gives 12, while
    // "-3" and "+3" both end here as none.
    for (const char c : text) {
        if (!(c >= '0' && c <= '9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Digits alone can still overflow: 9223372036854775807 is accepted, one more is refused
    // instead of wrapping.
    if (!ok) return std::nullopt;
    return number;
}

// The actions run inside the session. Each checks, after the renewal and
// just before sending, that the account it was made for is still the one
// signed in; the check and the send follow each other without a wait.
struct SaveCall {
    // Turns null when the client is destroyed, which can happen while the session is being
    // renewed, so it is tested before each use.
    QPointer<CloudProjects> client;
    // The account at the time of the save. None means nobody was signed in, and the call is then
    // refused as an account change.
    std::optional<QString> owner;
    bool tooLarge = false;
    CloudRequest request;
    QCoro::Task<CloudAnswer> operator()() {
        if (!client) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
        if (!owner || client->userId() != owner)
            throw CloudError(409, QString::fromLatin1(CloudProjects::kProjectAccountChanged));
        // Comes after the account check, so a file that is too large and also belongs to another
        // account reports the account change.
        if (tooLarge) throw CloudError::projectTooLarge();
        // The request is passed on without a move, so this object still holds it if the action is
        // run again.
        return client->request(request);
    }
};

struct CatalogCall {
    QPointer<CloudProjects> client;
    QString owner;
    CloudRequest request;
    QCoro::Task<CloudAnswer> operator()() {
        if (!client) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
        if (client->userId() != owner)
            throw CloudError(409, QString::fromLatin1(CloudProjects::kCustomCatalogAccountChanged));
        return client->request(request);
    }
};

struct ExportCall {
    QPointer<CloudProjects> client;
    QString owner;
    CloudRequest request;
    // run is static and takes its arguments by value, so the waiting coroutine owns copies and
    // does not depend on this object staying alive.
    QCoro::Task<CloudAnswer> operator()() { return run(client, owner, request); }

    static CloudError accountChanged() {
        return CloudError(409, QString::fromLatin1(CloudProjects::kQuoteAccountChanged));
    }
    // A destroyed client counts as signed out here, so an export reports an account change where
    // the other two calls report ClientClosed.
    static bool stillSignedIn(const QPointer<CloudProjects> &client, const QString &owner) {
        return client && client->userId() == owner;
    }
    static QCoro::Task<CloudAnswer> run(QPointer<CloudProjects> client, QString owner, CloudRequest request) {
        if (!stillSignedIn(client, owner)) throw accountChanged();
        // A failure is kept rather than thrown at once, because the account must be compared
        // first: after a switch, the caller gets accountChanged() and not the earlier account's
        // error.
        std::exception_ptr failure;
        CloudAnswer answer;
        try {
            answer = co_await client->request(std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        // Another account by now: nothing of this answer is handed over.
        if (!stillSignedIn(client, owner)) throw accountChanged();
        if (failure) std::rethrow_exception(failure);
        co_return answer;
    }
};

}  // namespace

// ---------------------------------------------------------------- records

QCoro::Task<ProjectPage> CloudProjects::list(std::optional<QString> cursor, ProjectKind kind) {
    CloudRequest request;
    request.path = recordPath(kind);
    // The nextCursor of one page comes back here as "after" to get the following page; the first
    // page is asked for without it.
    if (cursor) request.query.append({QStringLiteral("after"), *cursor});
    // Drawings are picked by a query on the plain path. Video needs no such filter, since its path
    // already names it.
    if (kind == ProjectKind::drawing) request.query.append({QStringLiteral("kind"), QStringLiteral("drawing")});
    CloudAnswer answer = co_await sessionRequest(std::move(request));

    const Json doc = parseObject(answer.body);
    auto projects = doc.find("projects");
    // A missing list is an error and not an empty page, so a malformed answer cannot look like an
    // account without projects.
    if (projects == doc.end() || !projects->is_array()) throw CloudFormatError("answer lacks a \"projects\" list");
    ProjectPage page;
    for (const Json &entry : *projects)
        page.projects.append(CloudProject::fromJson(entry));
    // Absent or null ends the paging; anything but text would end it silently
    // with the list cut short.
    if (auto next = doc.find("nextCursor"); next != doc.end() && !next->is_null()) {
        if (!next->is_string()) throw CloudFormatError("answer has a \"nextCursor\" that is not text");
        // textOf keeps a leading U+FEFF, so the cursor can be sent back exactly as it was
        // received.
        page.nextCursor = jsonfields::textOf(next->get_ref<const std::string &>());
    }
    co_return page;
}

QCoro::Task<ProjectFile> CloudProjects::open(QString id, ProjectKind kind) {
    CloudRequest request;
    request.path = recordPath(kind);
    request.path.append(id);
    CloudAnswer answer = co_await sessionRequest(std::move(request));

    ProjectFile file;
    // The body is the project file itself and is not parsed here. The record's fields come from
    // the headers, except the id, which is the one asked for.
    file.bytes = answer.body;
    file.project.id = id;

    const std::optional<QByteArray> name = answer.header("x-project-name");
    if (!name) throw CloudFormatError("answer lacks \"x-project-name\"");
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes. ConvertInitialBom keeps a leading U+FEFF as part of the name.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Percent decoding gives bytes and only then are they read as UTF-8: "%E5%9B%BE" becomes three
    // bytes and then the one character "图".
    file.project.name = utf8.decode(QByteArray::fromPercentEncoding(*name));
    // decode() converts when its result is assigned to the QString, so the error flag can be asked
    // only after that assignment.
    if (utf8.hasError()) throw CloudFormatError("\"x-project-name\" is not UTF-8");

    const auto format = unsignedHeader(answer.header("x-project-format"));
    // Tests for presence, not value: a format of 0 is accepted, while an absent, blank or negative
    // one is refused.
    if (!format) throw CloudFormatError("answer lacks a non-negative \"x-project-format\"");
    const auto fileVersion = unsignedHeader(answer.header("x-project-file-version"));
    if (!fileVersion) throw CloudFormatError("answer lacks a non-negative \"x-project-file-version\"");
    file.project.formatVersion = *format;
    file.project.fileVersion = *fileVersion;

    // An answer without the kind header is taken as a drawing; a header with an unknown name is
    // refused rather than falling back to this.
    file.project.kind = ProjectKind::drawing;
    if (const auto kindHeader = answer.header("x-project-kind")) {
        const auto parsed = projectKindFromName(QString::fromLatin1(kindHeader->trimmed()));
        if (!parsed) throw CloudFormatError("answer has an unknown \"x-project-kind\"");
        file.project.kind = *parsed;
    }
    // Optional, unlike the two versions: a missing or malformed time leaves the field empty and
    // the file still opens.
    file.project.updatedAt = unsignedHeader(answer.header("x-project-updated-at"));
    co_return file;
}

QCoro::Task<CloudProject> CloudProjects::save(CloudProject project, QByteArray bytes) {
    // The account and the size are taken before any wait, and the size before the bytes are moved
    // away. A file of exactly kMaxAnswerBytes is still sent.
    SaveCall call{this, m_userId, bytes.size() > kMaxAnswerBytes, {}};
    call.request.method = "PUT";
    call.request.path = recordPath(project.kind);
    call.request.path.append(project.id);
    // The name is percent-encoded because header values cannot carry arbitrary text; open()
    // reverses it. The record's fileVersion goes out as the version this save is based on.
    call.request.headers = {
        {"Content-Type", "application/octet-stream"},
        {"X-Project-Name", QUrl::toPercentEncoding(project.name)},
        {"X-Project-Format", QByteArray::number(project.formatVersion)},
        {"X-Project-Base-Version", QByteArray::number(project.fileVersion)},
    };
    // Nothing that large is sent (SaveCall refuses it after the account check).
    if (!call.tooLarge)
        call.request.body = std::move(bytes);
    else
        call.request.body = QByteArray();
    CloudAnswer answer = co_await withSession(std::move(call));
    const Json doc = parseObject(answer.body);
    auto stored = doc.find("project");
    if (stored == doc.end()) throw CloudFormatError("answer lacks a \"project\" object");
    // The caller gets the record from the answer, not the one passed in, so a following save
    // should start from the returned fileVersion.
    co_return CloudProject::fromJson(*stored);
}

// ------------------------------------------------------------------- quotes

QCoro::Task<Json> CloudProjects::quoteJson(QStringList path, bool authenticated, QuoteCall call) {
    CloudRequest request;
    request.path = QStringList{QStringLiteral("quote")} + path;
    // A caller's own "channel" is dropped so that the query carries just one: channel=x&a=1 is
    // sent as a=1&channel=production.
    for (const auto &entry : call.query)
        if (entry.first != QLatin1String("channel")) request.query.append(entry);
    request.query.append({QStringLiteral("channel"), QStringLiteral("production")});
    // A body is what turns the call into a POST; without one the request keeps its default method.
    if (call.body) {
        request.method = "POST";
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = CloudProjects::jsonBytes(*call.body);
    }
    if (call.idempotencyKey)
        request.headers.append(std::pair<QByteArray, QByteArray>("Idempotency-Key", call.idempotencyKey->toUtf8()));
    request.authenticated = authenticated;

    CloudAnswer answer;
    if (authenticated) {
        answer = co_await sessionRequest(std::move(request));
    } else {
        // Sent without the session, so it does not depend on a sign-in. The this-> is needed
        // because the local variable hides the method of the same name.
        answer = co_await this->request(std::move(request));
    }
    co_return parseObject(answer.body);
}

QCoro::Task<Json> CloudProjects::personalQuoteCatalog(QString owner, std::optional<Json> catalog,
                                                      std::optional<qint64> revision) {
    CatalogCall call{this, owner, {}};
    call.request.path = {QStringLiteral("quote"), QStringLiteral("personal-catalog")};
    // With a catalog the call stores it by PUT; without one the same path is requested with the
    // default method and no body.
    if (catalog) {
        Json body = Json::object();
        // A missing revision is sent as an explicit null, so the member is present in either case.
        body["revision"] = revision ? Json(*revision) : Json(nullptr);
        body["catalog"] = *catalog;
        call.request.method = "PUT";
        call.request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        call.request.body = jsonBytes(body);
    }
    CloudAnswer answer = co_await withSession(std::move(call));
    co_return parseObject(answer.body);
}

QCoro::Task<QByteArray> CloudProjects::exportQuote(QString id) {
    // Nobody signed in: refused here, and the (empty) session is left alone.
    if (!m_userId) throw CloudError::unauthenticated();
    // The owner is fixed before the first wait; ExportCall compares it with the signed-in account
    // both before sending and after the answer.
    ExportCall call{this, *m_userId, {}};
    call.request.path = {QStringLiteral("quote"), QStringLiteral("quotes"), id, QStringLiteral("export")};
    call.request.query = {{QStringLiteral("format"), QStringLiteral("xlsx")}};
    call.request.headers = {{"X-LED-Client", "desktop"}};
    CloudAnswer answer = co_await withSession(std::move(call));
    co_return answer.body;
}
