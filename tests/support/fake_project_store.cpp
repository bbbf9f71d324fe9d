/*
 * Serves saved projects, a personal catalog per user and the "quote/" endpoints as routes on the
 * fake service. The constructor installs the handlers, which find the user through the service's
 * sessions and then work on one shared block of data; the store's own methods read and write the
 * same block, so a test can prepare state before a request and inspect it afterwards. Saves
 * through the routes are guarded by version numbers, while the store's methods write without that
 * check.
 */
#include "support/fake_project_store.h"

#include <QUrl>

namespace testing {

using Json = nlohmann::ordered_json;

struct FakeProjectStore::Data {
    QMap<QString, QList<FakeProject>> records;  // by user id, in list order
    QMap<QString, Json> catalogs;               // by user id
    QMap<QString, qint64> revisions;
    int pageSize = 20;
    qint64 now = 1'750'000'000'000;
    QByteArray exportBytes = "PK-fake-xlsx";

    // Reads through value(), so asking about an unknown user does not create a list; the answer is
    // then -1, as for an unknown id.
    qsizetype indexOf(const QString &userId, const QString &id) const {
        const QList<FakeProject> list = records.value(userId);
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == id) return i;
        return -1;
    }
};

namespace {

// A missing header and one that is no integer both give none ("3" gives 3, "v3" gives none), so a
// caller can refuse both with one test.
std::optional<qint64> integerHeader(const FakeRequest &request, const QByteArray &name) {
    auto value = request.header(name);
    if (!value) return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace

// Leaves out the content bytes, which the GET of a single project delivers. An unset time becomes
// null.
Json FakeProject::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["formatVersion"] = formatVersion;
    out["fileVersion"] = fileVersion;
    out["kind"] = kind.toStdString();
    out["updatedAt"] = updatedAt ? Json(*updatedAt) : Json(nullptr);
    return out;
}

FakeProjectStore::FakeProjectStore(FakeCloudService &service) : m_data(std::make_shared<Data>()) {
    // The handlers hold a share of the data, so they keep working after the store is gone. The
    // service is held by plain pointer, which is enough because it owns the handlers.
    std::shared_ptr<Data> data = m_data;
    FakeCloudService *svc = &service;

    auto listOf = [data, svc](const FakeRequest &request, const QString &kind) {
        auto session = svc->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        // Filtered by kind before paging, so a cursor counts within one kind.
        QList<FakeProject> matching;
        for (const FakeProject &project : data->records.value(session->userId))
            if (project.kind == kind) matching.append(project);
        qsizetype offset = 0;
        if (auto after = request.queryValue(QStringLiteral("after"))) {
            if (!after->startsWith(QLatin1Char('p'))) return FakeResponse::error(400, QStringLiteral("BAD_CURSOR"));
            offset = after->mid(1).toLongLong();
        }
        Json page = Json::array();
        // With 45 matches and a page size of 20, the answers hold entries 0 to 19 with "p20", 20
        // to 39 with "p40", and 40 to 44 without a cursor. An offset past the end gives an empty
        // page. The cursor is a plain position, so a new project of this kind saved between two
        // pages moves the rest by one and repeats an entry.
        const qsizetype end = std::min<qsizetype>(matching.size(), offset + data->pageSize);
        for (qsizetype i = offset; i < end; ++i)
            page.push_back(matching[i].toJson());
        Json body = Json::object();
        body["projects"] = page;
        if (end < matching.size()) body["nextCursor"] = QStringLiteral("p%1").arg(end).toStdString();
        return FakeResponse::json(body);
    };
    service.route("GET", QStringLiteral("projects"),
                  [listOf](const FakeRequest &request) { return listOf(request, QStringLiteral("drawing")); });
    // Two literal segments beat "projects/{id}", so this is not taken for a project with the id
    // "video".
    service.route("GET", QStringLiteral("projects/video"),
                  [listOf](const FakeRequest &request) { return listOf(request, QStringLiteral("video")); });

    auto get = [data, svc](const FakeRequest &request) {
        auto session = svc->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        const qsizetype index = data->indexOf(session->userId, request.params.value(QStringLiteral("id")));
        if (index < 0) return FakeResponse::error(404, QStringLiteral("PROJECT_NOT_FOUND"));
        const FakeProject &project = data->records[session->userId][index];
        FakeResponse response = FakeResponse::bytes(project.bytes);
        // Percent-encoded so that a name with non-ASCII characters fits in a header; the PUT
        // decodes it the same way.
        response.headers.emplaceBack("X-Project-Name", QUrl::toPercentEncoding(project.name));
        response.headers.emplaceBack("X-Project-Format", QByteArray::number(project.formatVersion));
        response.headers.emplaceBack("X-Project-File-Version", QByteArray::number(project.fileVersion));
        response.headers.emplaceBack("X-Project-Kind", project.kind.toUtf8());
        if (project.updatedAt)
            response.headers.emplaceBack("X-Project-Updated-At", QByteArray::number(*project.updatedAt));
        return response;
    };
    service.route("GET", QStringLiteral("projects/{id}"), get);
    service.route("GET", QStringLiteral("projects/video/{id}"), get);

    auto put = [data, svc](const FakeRequest &request, const QString &kind) {
        auto session = svc->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        const auto base = integerHeader(request, "x-project-base-version");
        const auto format = integerHeader(request, "x-project-format");
        const auto name = request.header("x-project-name");
        if (!base || !format || !name) return FakeResponse::error(400, QStringLiteral("BAD_PROJECT_HEADERS"));
        const QString id = request.params.value(QStringLiteral("id"));
        QList<FakeProject> &list = data->records[session->userId];
        const qsizetype index = data->indexOf(session->userId, id);
        FakeProject project;
        if (index >= 0) {
            if (list[index].kind != kind) return FakeResponse::error(409, QStringLiteral("PROJECT_KIND_CONFLICT"));
            // The base version must be the stored one: with version 3 stored, base 3 saves version
            // 4 and base 2 gets a 409. A new project needs base 0 and starts at version 1.
            if (list[index].fileVersion != *base)
                return FakeResponse::error(409, QStringLiteral("PROJECT_VERSION_CONFLICT"));
            // Taken out only after the checks, so a refused save leaves the list alone. The
            // prepend below puts the project back at the front, which lists the latest save first.
            project = list.takeAt(index);
        } else if (*base != 0) {
            return FakeResponse::error(404, QStringLiteral("PROJECT_NOT_FOUND"));
        }
        project.id = id;
        project.name = QUrl::fromPercentEncoding(*name);
        project.formatVersion = *format;
        project.fileVersion = *base + 1;
        project.kind = kind;
        project.updatedAt = data->now;
        project.bytes = request.body;
        list.prepend(project);
        return FakeResponse::json({{"project", project.toJson()}});
    };
    service.route("PUT", QStringLiteral("projects/{id}"),
                  [put](const FakeRequest &request) { return put(request, QStringLiteral("drawing")); });
    service.route("PUT", QStringLiteral("projects/video/{id}"),
                  [put](const FakeRequest &request) { return put(request, QStringLiteral("video")); });

    // ---- quote interface ----
    service.route("GET", QStringLiteral("quote/personal-catalog"), [data, svc](const FakeRequest &request) {
        auto session = svc->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        Json body = Json::object();
        // A user without a catalog gets an empty object and revision 0, the revision that a first
        // save has to name.
        body["catalog"] = data->catalogs.value(session->userId, Json::object());
        body["revision"] = data->revisions.value(session->userId, 0);
        return FakeResponse::json(body);
    });
    service.route("PUT", QStringLiteral("quote/personal-catalog"), [data, svc](const FakeRequest &request) {
        auto session = svc->sessionOf(request);
        if (!session) return FakeResponse::unauthenticated();
        const Json body = request.json();
        if (!body.is_object() || !body.contains("catalog") || !body["catalog"].is_object())
            return FakeResponse::error(400, QStringLiteral("BAD_CATALOG"));
        const qint64 current = data->revisions.value(session->userId, 0);
        const Json &revision = body["revision"];
        const qint64 given = revision.is_number_integer() ? revision.get<qint64>() : 0;
        // Works like the project versions: with revision 2 stored, a save that names 2 stores 3,
        // and one that names 1 is refused and changes nothing.
        if (given != current) return FakeResponse::error(409, QStringLiteral("CUSTOM_CATALOG_STALE"));
        data->catalogs.insert(session->userId, body["catalog"]);
        data->revisions.insert(session->userId, current + 1);
        Json out = Json::object();
        out["catalog"] = body["catalog"];
        out["revision"] = current + 1;
        return FakeResponse::json(out);
    });
    // The id is not looked up; any quote answers with the same bytes. Three literal segments put
    // this ahead of the echo routes below.
    service.route("GET", QStringLiteral("quote/quotes/{id}/export"), [data, svc](const FakeRequest &request) {
        if (!svc->sessionOf(request)) return FakeResponse::unauthenticated();
        return FakeResponse::bytes(data->exportBytes, 200,
                                   "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
    // Everything else below "quote/" answers what it was asked, so the
    // caller's path, query, body and authentication can be checked.
    auto echo = [svc](const FakeRequest &request) {
        Json query = Json::array();
        for (const auto &[key, value] : request.query)
            query.push_back({key.toStdString(), value.toStdString()});
        Json out = Json::object();
        out["method"] = request.method.toStdString();
        out["path"] = request.path.toStdString();
        out["query"] = query;
        out["authenticated"] = svc->sessionOf(request).has_value();
        out["body"] = request.body.isEmpty() ? Json(nullptr) : request.json();
        return FakeResponse::json(out);
    };
    for (const char *method : {"GET", "POST"}) {
        QString pattern = QStringLiteral("quote");
        // Registers "quote/{p1}" up to "quote/{p1}/{p2}/{p3}/{p4}". Each has one literal segment,
        // so the fuller patterns above win; a deeper path gets a 404.
        for (int depth = 1; depth <= 4; ++depth) {
            pattern += QStringLiteral("/{p%1}").arg(depth);
            service.route(method, pattern, echo);
        }
    }
}

void FakeProjectStore::add(const QString &userId, FakeProject project) {
    QList<FakeProject> &list = m_data->records[userId];
    // Looked up before `project` is moved from. An existing entry keeps its place and a new one
    // goes to the end, unlike a PUT, which moves it to the front.
    const qsizetype index = m_data->indexOf(userId, project.id);
    if (index >= 0)
        list[index] = std::move(project);
    else
        list.append(std::move(project));
}

void FakeProjectStore::remove(const QString &userId, const QString &id) {
    const qsizetype index = m_data->indexOf(userId, id);
    if (index >= 0) m_data->records[userId].removeAt(index);
}

std::optional<FakeProject> FakeProjectStore::find(const QString &userId, const QString &id) const {
    const qsizetype index = m_data->indexOf(userId, id);
    if (index < 0) return std::nullopt;
    return m_data->records[userId][index];
}

QList<FakeProject> FakeProjectStore::projects(const QString &userId) const { return m_data->records.value(userId); }

// Handlers read the shared data on each request, so this takes effect from the next one, even
// halfway through a listing.
void FakeProjectStore::setPageSize(int size) { m_data->pageSize = size; }

// Sets the time stamped on later saves; projects already stored keep theirs.
void FakeProjectStore::setNow(qint64 now) { m_data->now = now; }

std::optional<Json> FakeProjectStore::personalCatalog(const QString &userId) const {
    // None tells a user without a catalog from one with an empty catalog, a difference that the
    // GET route does not show.
    auto it = m_data->catalogs.constFind(userId);
    if (it == m_data->catalogs.cend()) return std::nullopt;
    return *it;
}

// Sets the revision along with the catalog: after 5 here, the next PUT has to name 5 and stores 6.
void FakeProjectStore::setPersonalCatalog(const QString &userId, Json catalog, qint64 revision) {
    m_data->catalogs.insert(userId, std::move(catalog));
    m_data->revisions.insert(userId, revision);
}

void FakeProjectStore::setExportBytes(QByteArray bytes) { m_data->exportBytes = std::move(bytes); }

}  // namespace testing
