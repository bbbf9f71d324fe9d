/*
 * Turns a media file's path into a text record that can be stored, and back into an opened file.
 * create() resolves the path and encodes it with the file's device and inode; open() decodes the
 * record strictly, checks that the file can be read now and compares the identity. A changed
 * identity does not refuse the file but leads to a new bookmark. Each successful open adds a token
 * to m_access, which stays there until close() gets that token.
 */
#include "runner/media_bookmarks.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <sys/stat.h>

namespace {

constexpr int kFormat = 1;
constexpr qsizetype kMaxBookmarkBytes = 64 * 1024;

struct FileIdentity {
    qint64 device = 0;
    qint64 inode = 0;
};

std::optional<FileIdentity> identityOf(const QString &path) {
    struct stat info{};
    // stat follows symbolic links, so the identity is that of the target; directories, devices and
    // missing files have none.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<qint64>(info.st_dev), static_cast<qint64>(info.st_ino)};
}

QString encode(const QString &path, const FileIdentity &id) {
    // The identity numbers are stored as text because a JSON number read as a double is exact only
    // up to 2^53.
    QJsonObject record{{QStringLiteral("v"), kFormat},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("dev"), QString::number(id.device)},
                       {QStringLiteral("ino"), QString::number(id.inode)}};
    return QString::fromLatin1(QJsonDocument(record).toJson(QJsonDocument::Compact).toBase64());
}

QString newToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

MediaBookmarks::MediaBookmarks(TokenSource tokens) : m_tokens(tokens ? std::move(tokens) : TokenSource(newToken)) {}

std::optional<QString> MediaBookmarks::create(const QString &path) const {
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isReadable()) return std::nullopt;
    const auto id = identityOf(canonical);
    if (!id) return std::nullopt;
    return encode(canonical, *id);
}

std::optional<MediaBookmarks::Opened> MediaBookmarks::open(const QString &bookmark) {
    if (bookmark.isEmpty() || bookmark.size() > kMaxBookmarkBytes) return std::nullopt;
    const QByteArray text = bookmark.toLatin1();
    if (QString::fromLatin1(text) != bookmark) return std::nullopt;  // not ASCII
    // The bytes are encoded again and compared with the input: "YQ" would stand for "a", which
    // encodes as "YQ==", so the unpadded form is refused.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Strict: the padded standard form, no line breaks; anything else fails.
    if (!decoded || decoded.decoded.toBase64() != text) return std::nullopt;

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject record = doc.object();
    // The default of -1 makes a record with a missing or non-numeric version fail too.
    if (record.value(QStringLiteral("v")).toInt(-1) != kFormat) return std::nullopt;
    const QString path = record.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) return std::nullopt;

    const auto now = identityOf(path);
    if (!now || !QFileInfo(path).isReadable()) return std::nullopt;
    // Permission bits can promise more than the system grants, so the file is really opened once.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) return std::nullopt;
    probe.close();

    bool devOk = false;
    bool inoOk = false;
    const qint64 device = record.value(QStringLiteral("dev")).toString().toLongLong(&devOk);
    const qint64 inode = record.value(QStringLiteral("ino")).toString().toLongLong(&inoOk);
    // A missing or malformed number counts as stale, not as a failure, since the path itself has
    // already passed.
    const bool stale = !devOk || !inoOk || device != now->device || inode != now->inode;

    Opened opened;
    opened.path = path;
    // Draws again while the token is in use, so opening one file twice gives two tokens that are
    // closed separately. A custom source must therefore come up with an unused value in the end.
    do {
        opened.token = m_tokens();
    } while (m_access.contains(opened.token));
    // If create() returns nothing here, the opening still succeeds, just without a replacement.
    if (stale) opened.refreshedBookmark = create(path);
    m_access.insert(opened.token, path);
    return opened;
}

void MediaBookmarks::close(const QString &token) { m_access.remove(token); }
