#pragma once

// An in-memory SecureStore for tests: entries in a map, counters per
// operation, and switches that make each operation fail like an unavailable
// platform store.
#include "app/services/host_plugins.h"

#include <QMap>
#include <QString>

namespace testing {

class MemorySecureStore : public SecureStore {
public:
    QMap<QString, QString> entries;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        if (failReads) throw SecureStoreError("secure store unavailable");
        auto it = entries.constFind(key);
        co_return it == entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++writes;
        if (failWrites) throw SecureStoreError("secure store unavailable");
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        ++removes;
        if (failRemoves) throw SecureStoreError("secure store unavailable");
        entries.remove(key);
        co_return;
    }
};

}  // namespace testing
