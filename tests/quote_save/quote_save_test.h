#pragma once

// Shared by the quote save tests: a signed-in client of the fake service with
// its quote store, and a fresh record folder per test.
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"
#include "support/async_test.h"
#include "support/expect_cloud_error.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/fake_quote_store.h"
#include "support/memory_secure_store.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// QCOMPARE cannot print JSON values; this shows the actual one on failure.
#define QCOMPARE_JSON(actual, expected) QVERIFY2((actual) == (expected), nlohmann::ordered_json(actual).dump().c_str())

namespace quotesave {

using Json = nlohmann::ordered_json;

inline constexpr qint64 kHour = 3'600'000;

struct Cloud {
    Cloud()
        : secrets(std::make_shared<testing::MemorySecureStore>()),
          // The record echo goes first: the store's own routes must answer all the same.
          projects(service), quotes(service), client(testing::fakeCloudOptions(service, secrets)) {
        RecordStorage::setRootOverride(folder.path());
    }
    ~Cloud() { RecordStorage::setRootOverride(std::nullopt); }

    // Signs out, adds a user and restores a session of it; returns its id
    // (empty when the restore failed).
    QString signIn(const QString &name = QStringLiteral("alice")) {
        if (client.userId()) {
            auto out = testing::start(client.signOut());
            if (!QTest::qWaitFor([&] { return out->done; }, 10000)) return {};
        }
        const QString id = service.addUser(name).id;
        testing::saveSession(service, *secrets, id, QDateTime::currentMSecsSinceEpoch() + kHour);
        if (!testing::restoreSession(client) || client.userId() != id) return {};
        service.clearLog();
        return id;
    }

    QTemporaryDir folder;
    std::shared_ptr<testing::MemorySecureStore> secrets;
    testing::FakeCloudService service;
    testing::FakeProjectStore projects;
    testing::FakeQuoteStore quotes;
    CloudProjects client;
};

// A save body as the workspace sends it for a new quote.
inline Json newQuoteBody(const QString &id, const char *name = "LED显示屏报价表", const char *release = "r-1") {
    Json body = Json::object();
    body["id"] = id.toStdString();
    body["input"] = {{"moduleSku", "B-320"}, {"layout", {{"mode", "target_size"}, {"widthMm", "3200"}}}};
    body["calculationHash"] = "0f1e";
    body["releaseVersion"] = release;
    body["name"] = name;
    body["contact"] = "";
    body["phone"] = "";
    body["quoteDate"] = "2026-12-26";
    return body;
}

}  // namespace quotesave
