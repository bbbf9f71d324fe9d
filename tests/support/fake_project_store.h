#pragma once

// The project-record endpoints and the quote interface of the fake cloud
// service, installed on a FakeCloudService:
//   GET  projects[?after=c&kind=drawing], projects/video[?after=c]  pages of records
//   GET  projects/{id}, projects/video/{id}                         bytes + "x-project-*" headers
//   PUT  projects/{id}, projects/video/{id}                         store with base version check
//   quote/...                                                       echo of the call, the personal
//                                                                   catalog with revisions, and the
//                                                                   Excel export
// Records belong to the user of the request's session. The list is in the
// store's order: a saved record moves to the front.
#include "support/fake_cloud_service.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace testing {

struct FakeProject {
    QString id;
    QString name;
    qint64 formatVersion = 1;
    qint64 fileVersion = 1;
    QString kind = QStringLiteral("drawing");
    std::optional<qint64> updatedAt;
    QByteArray bytes;

    nlohmann::ordered_json toJson() const;
};

class FakeProjectStore {
public:
    explicit FakeProjectStore(FakeCloudService &service);

    // Seeds a record at the end of the user's list (replacing one with the same id in place).
    void add(const QString &userId, FakeProject project);
    void remove(const QString &userId, const QString &id);
    std::optional<FakeProject> find(const QString &userId, const QString &id) const;
    QList<FakeProject> projects(const QString &userId) const;

    void setPageSize(int size);
    // The update time stored with each PUT.
    void setNow(qint64 now);

    // The personal quote catalog of a user, as the PUTs left it.
    std::optional<nlohmann::ordered_json> personalCatalog(const QString &userId) const;
    // Seeds the personal quote catalog of a user at a revision.
    void setPersonalCatalog(const QString &userId, nlohmann::ordered_json catalog, qint64 revision);
    // The bytes "quote/quotes/{id}/export" answers.
    void setExportBytes(QByteArray bytes);

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};

}  // namespace testing
