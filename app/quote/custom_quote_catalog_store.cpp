// The local file of the custom catalog, used while nobody is signed in.
#include "app/quote/custom_quote_catalog.h"

#include "app/services/regular_file.h"
#include "app/services/stale_staging.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Json = CustomQuoteCatalog::Json;
using Error = CustomQuoteCatalogError;

constexpr int kMaxJsonDepth = 128;

struct Missing {};
using ReadResult = std::variant<Missing, Json, Error>;

std::string textOf(const QString &text) { return text.toStdString(); }

Error fileSystemError(const char *what, const QString &path, const QString &reason) {
    return Error(Error::Kind::FileSystem, std::string(what) + " " + textOf(path) + ": " + textOf(reason));
}

ReadResult readFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return Missing{};
    // A FIFO in the file's place would hold the worker (and the editor
    // waiting for it) in the open for good.
    const std::optional<QByteArray> read = readRegularFile(path, std::numeric_limits<qint64>::max());
    if (!read) return fileSystemError("could not read", path, QStringLiteral("no readable regular file"));
    const QByteArray &bytes = *read;
    // A byte order mark is not JSON text; the parser would skip it silently.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Error(Error::Kind::Format, "the catalog file starts with a byte order mark");
    try {
        Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), [](int depth, Json::parse_event_t, Json &) {
            if (depth > kMaxJsonDepth) throw std::runtime_error("nesting too deep");
            return true;
        });
        // Valid JSON of another shape is as unusable as broken text.
        if (!doc.is_object()) return Error(Error::Kind::Format, "the catalog file holds no JSON object");
        return doc;
    } catch (const std::exception &e) {
        return Error(Error::Kind::Format, std::string("the catalog file is no JSON: ") + e.what());
    }
}

bool syncToDisk(int fd) {
#ifdef __APPLE__
    // fsync on macOS only reaches the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(fd) == 0;
}

// A file that no longer reads may still hold the user's entries: before a
// save replaces it, it is kept beside it as
// "<name>.damaged-<UTC time>.json" (with "-2", "-3"... should that name be
// taken), and nothing ever deletes that copy. When it cannot be kept, the
// save fails instead.
std::optional<Error> keepDamagedFileAside(const QString &target) {
    if (!std::holds_alternative<Error>(readFile(target))) return std::nullopt;
    const QFileInfo info(target);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral(".damaged-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside;
    int error = 0;
    for (int n = 1; n <= 100; ++n) {
        aside = base + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + QStringLiteral(".json");
        // A second name for the same file copies nothing, and the file stays
        // in its place should the save then fail.
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error == EEXIST) continue;
        if (QFile::copy(target, aside)) {  // a file system without links
            error = 0;
            break;
        }
        if (!QFileInfo::exists(aside)) break;
    }
    if (error != 0)
        return fileSystemError("could not keep the damaged catalog aside as", aside,
                               QString::fromLocal8Bit(std::strerror(error)));
    qWarning().noquote() << "Kept the damaged custom quote catalog aside as" << aside;
    return std::nullopt;
}

// Replaces `target` through a staging folder "quote-catalog-…" beside it
// that holds "catalog.json": written, flushed, synced, renamed onto the
// target. The staging folder goes away on success and failure alike (one
// that a killed run left behind, the start-up sweep removes), and a failure
// leaves the earlier target as it was.
std::optional<Error> replaceFile(const QString &target, const QByteArray &bytes) {
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) return fileSystemError("could not create", folder, QStringLiteral("mkpath failed"));
    if (std::optional<Error> kept = keepDamagedFileAside(target)) return kept;
    QTemporaryDir staging(folder + QLatin1Char('/') + QLatin1String(kCatalogStagingFolderPrefix) +
                          QStringLiteral("XXXXXX"));
    if (!staging.isValid())
        return fileSystemError("could not create a staging folder in", folder, staging.errorString());
    const QString staged = staging.filePath(QStringLiteral("catalog.json"));
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly)) return fileSystemError("could not create", staged, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush() || !syncToDisk(file.handle()))
        return fileSystemError("could not write", staged, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError) return fileSystemError("could not write", staged, file.errorString());

    // QFile::rename refuses an existing target; the standard rename replaces
    // it in one step.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(staged).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), error);
    if (error) return fileSystemError("could not replace", target, QString::fromStdString(error.message()));
    // Makes the rename itself durable; nothing the caller could act on fails here.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return std::nullopt;
}

}  // namespace

QString CustomQuoteCatalog::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/custom-quote-catalog.json");
}

QCoro::Task<CustomQuoteCatalogPtr> CustomQuoteCatalog::read() {
    const QString path = filePath();
    ReadResult result = co_await QtConcurrent::run([path] { return readFile(path); });
    if (auto *error = std::get_if<Error>(&result)) throw *error;
    if (auto *data = std::get_if<Json>(&result)) co_return std::make_shared<const CustomQuoteCatalog>(std::move(*data));
    co_return empty();
}

QCoro::Task<> CustomQuoteCatalog::save() const {
    const QString path = filePath();
    // Text from anywhere but QString could hold bytes that are no UTF-8;
    // they are written as U+FFFD instead of failing the whole save.
    const QByteArray bytes = QByteArray::fromStdString(m_data.dump(-1, ' ', false, Json::error_handler_t::replace));
    std::optional<Error> error = co_await QtConcurrent::run([path, bytes] { return replaceFile(path, bytes); });
    if (error) throw *error;
}
