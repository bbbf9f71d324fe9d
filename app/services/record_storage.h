#pragma once

// Small JSON records on the local disk, one file per owner, kind and name:
//   <application support>/records/<owner in base64url>/<kind>/<name>.json
// with one memory cache for the whole process. Only the pending upload
// ("pending") insists that its write reached the disk; every other record is
// a cache whose loss costs a reload.
//
// The calls are coroutines so that callers treat them as waits (and guard
// after them); the disk work itself runs on the calling (UI) thread.
#include "app/services/cloud_project.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

class RecordStorage {
public:
    using Json = nlohmann::ordered_json;
    // The process shares one object per record: readers get the very object
    // that was written or read first, never a copy. Null means none.
    using Record = std::shared_ptr<const Json>;

    static constexpr const char kPending[] = "pending";
    static constexpr qint64 kFreshMs = 120000;

    RecordStorage(QString owner, QString kind);
    RecordStorage(QString owner, ProjectKind kind);

    // The owner's UTF-8 bytes in base64url with "=" padding, "/", the kind.
    const QString &folderKey() const { return m_folderKey; }
    // The record's file.
    QString filePath(const QString &name) const;

    // The cached object, else the file's (then cached). A missing, unreadable
    // or malformed file (not a JSON object) gives null and is not cached, so
    // the next read tries the disk again; so does anything that is not a
    // regular file (never opened for a blocking read) and a file larger than
    // the service's answer cap. Never throws.
    [[nodiscard]] QCoro::Task<Record> read(QString name) const;

    // Every name but "pending": cached first, then written; a failed write is
    // swallowed (the process keeps seeing the new object).
    // "pending": written first and cached only once the file is in place; a
    // failure throws RecordStorageError and leaves cache and file as they were.
    // Returns the object as the cache now shares it.
    [[nodiscard]] QCoro::Task<Record> write(QString name, Json object) const;

    // Whether the record's file is there, readable or not (a read that gives
    // null may still have found a file it could not use).
    bool exists(const QString &name) const;

    // Deletes the "pending" file (a missing file is fine) and forgets its
    // cache entry. Throws RecordStorageError when the file stays.
    [[nodiscard]] QCoro::Task<> clearPending() const;

    // True when the object's "time" is an integer and nowMs − time < 2 min,
    // and the time lies at most 2 min ahead of nowMs (a clock set back).
    static bool fresh(const Json *object, qint64 nowMs);
    static bool fresh(const Record &object, qint64 nowMs) { return fresh(object.get(), nowMs); }
    static bool fresh(const Record &object);  // against the system clock

    // ---- process-wide settings ----
    // The folder that holds "records": the application-support folder
    // (QStandardPaths::AppDataLocation) unless overridden. Setting it also
    // empties the cache.
    static QString root();
    static void setRootOverride(std::optional<QString> root);
    // Forgets every cached record (tests start each case with a cold cache).
    static void clearCache();

    // base64url with padding of the UTF-8 text.
    static QString encodeOwner(const QString &owner);

private:
    QString cacheKey(const QString &name) const;

    QString m_folderKey;
    QString m_kind;
};

class RecordStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
