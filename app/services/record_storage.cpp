#include "app/services/record_storage.h"

#include "app/services/atomic_file.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"
#include "app/services/regular_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QtDebug>

#include <filesystem>
#include <system_error>

namespace {

constexpr int kMaxJsonDepth = 128;
// No record is larger than what the service itself answers with.
constexpr qint64 kMaxRecordBytes = CloudProjects::kMaxAnswerBytes;

struct Settings {
    std::optional<QString> root;
    QHash<QString, RecordStorage::Record> cache;
};

Settings &settings() {
    static Settings instance;
    return instance;
}

// Kinds and names are the program's own words; anything that could leave
// the owner's folder is refused all the same.
bool isPlainPart(const QString &part) {
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
           !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && !part.contains(QChar(0));
}

std::optional<RecordStorage::Json> parseObject(const QByteArray &bytes) {
    using Json = RecordStorage::Json;
    try {
        Json doc = jsonfields::parseCapped(bytes, kMaxJsonDepth);
        if (!doc.is_object()) return std::nullopt;
        return doc;
    } catch (const jsonfields::Unreadable &) {
        return std::nullopt;
    }
}

}  // namespace

RecordStorage::RecordStorage(QString owner, QString kind)
    : m_folderKey(encodeOwner(owner) + QLatin1Char('/') + kind), m_kind(std::move(kind)) {}

RecordStorage::RecordStorage(QString owner, ProjectKind kind)
    : RecordStorage(std::move(owner), projectKindName(kind)) {}

QString RecordStorage::encodeOwner(const QString &owner) {
    return QString::fromLatin1(owner.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString RecordStorage::root() {
    if (settings().root) return *settings().root;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void RecordStorage::setRootOverride(std::optional<QString> root) {
    settings().root = std::move(root);
    settings().cache.clear();
}

void RecordStorage::clearCache() { settings().cache.clear(); }

QString RecordStorage::filePath(const QString &name) const {
    return root() + QStringLiteral("/records/") + m_folderKey + QLatin1Char('/') + name + QStringLiteral(".json");
}

QString RecordStorage::cacheKey(const QString &name) const { return m_folderKey + QLatin1Char('/') + name; }

QCoro::Task<RecordStorage::Record> RecordStorage::read(QString name) const {
    const QString key = cacheKey(name);
    if (auto it = settings().cache.constFind(key); it != settings().cache.cend()) co_return *it;
    if (!isPlainPart(name) || !isPlainPart(m_kind)) co_return Record{};

    const std::optional<QByteArray> bytes = readRegularFile(filePath(name), kMaxRecordBytes);
    if (!bytes) co_return Record{};
    std::optional<Json> object = parseObject(*bytes);
    if (!object) co_return Record{};

    // A write that landed meanwhile wins over what the disk held.
    if (auto it = settings().cache.constFind(key); it != settings().cache.cend()) co_return *it;
    Record record = std::make_shared<const Json>(std::move(*object));
    settings().cache.insert(key, record);
    co_return record;
}

QCoro::Task<RecordStorage::Record> RecordStorage::write(QString name, Json object) const {
    const bool strict = name == QLatin1String(kPending);
    const QString key = cacheKey(name);
    Record record = std::make_shared<const Json>(std::move(object));
    if (!strict) settings().cache.insert(key, record);

    AtomicWriteResult written{QStringLiteral("not a plain record name")};
    if (isPlainPart(name) && isPlainPart(m_kind)) {
        QByteArray text;
        try {
            text = QByteArray::fromStdString(record->dump());
            written = writeFileAtomically(filePath(name), text);
        } catch (const std::exception &) {
            written = {QStringLiteral("text that is not UTF-8")};  // nothing is written
        }
    }
    if (!written) {
        if (strict) throw RecordStorageError("could not write the pending record");
        qDebug().noquote() << "Could not write local record:" << name << written.error;
        co_return record;
    }
    if (strict) settings().cache.insert(key, record);
    co_return record;
}

bool RecordStorage::exists(const QString &name) const {
    if (!isPlainPart(name) || !isPlainPart(m_kind)) return false;
    const QFileInfo info(filePath(name));
    return info.exists() || info.isSymLink();
}

QCoro::Task<> RecordStorage::clearPending() const {
    const QString name = QString::fromLatin1(kPending);
    if (!isPlainPart(m_kind)) {
        settings().cache.remove(cacheKey(name));
        co_return;  // such a record was never written
    }
    std::error_code error;
    // A missing file is no failure; anything left in its place is.
    std::filesystem::remove(std::filesystem::path(QFile::encodeName(filePath(name)).toStdString()), error);
    // A file where a folder should be means there is no record below it either.
    if (error && error != std::errc::not_a_directory) throw RecordStorageError("could not delete the pending record");
    settings().cache.remove(cacheKey(name));
    co_return;
}

bool RecordStorage::fresh(const Json *object, qint64 nowMs) {
    if (!object) return false;
    const std::optional<qint64> time = jsonfields::int64At(*object, "time");
    if (!time) return false;  // not an integer, or beyond int64 either way
    qint64 age = 0;
    if (__builtin_sub_overflow(nowMs, *time, &age)) return false;
    // A time far ahead is a clock that was set back: trusting it would keep
    // the cached list for good.
    return age < kFreshMs && age >= -kFreshMs;
}

bool RecordStorage::fresh(const Record &object) { return fresh(object.get(), QDateTime::currentMSecsSinceEpoch()); }
