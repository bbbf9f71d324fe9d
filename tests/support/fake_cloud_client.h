#pragma once

// A cloud client of the fake service: its options, and a saved session for it
// to restore, as a client leaves it after a sign-in.
#include "app/services/cloud_projects.h"
#include "app/services/saved_session.h"
#include "support/async_test.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"

#include <QTest>

#include <memory>

namespace testing {

// Options of a client of `service` that keeps its session in `store` and,
// with `now`, reads the time from it (ms since the epoch).
inline CloudOptions fakeCloudOptions(const FakeCloudService &service, std::shared_ptr<SecureStore> store,
                                     std::shared_ptr<qint64> now = {}) {
    CloudOptions options;
    options.apiBase = service.apiBase();
    options.secureStore = std::move(store);
    if (now) options.clock = [now] { return *now; };
    return options;
}

// Saves a session of the user, good until `expiresAt`, in `store` where the
// client looks for it; returns its token.
inline QString saveSession(FakeCloudService &service, MemorySecureStore &store, const QString &userId,
                           qint64 expiresAt) {
    const QString token = service.issueToken(userId, expiresAt);
    store.entries.insert(QString::fromLatin1(SavedSession::kKey), SessionRecord{token, expiresAt}.toText());
    return token;
}

// Restores the client's saved session, waiting up to `timeoutMs` for it; true
// when the restore ended without a failure (which still may leave the client
// signed out).
inline bool restoreSession(CloudProjects &client, int timeoutMs = 10000) {
    auto outcome = start(client.restore());
    (void)QTest::qWaitFor([&] { return outcome->done; }, timeoutMs);
    return outcome->done && !outcome->error;
}

}  // namespace testing
