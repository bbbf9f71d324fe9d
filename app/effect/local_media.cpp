/*
 * Keeps one small JSON file per account, project and key that links to a media file on this
 * machine, and opens that media through the desktop host. A link made by capture is stored by
 * write and found again by read; openAccess then trades its bookmark for a path and a token, which
 * closeAccess hands back. File access in read and write runs on a worker thread, and failures come
 * back as values that the coroutine turns into MediaError. Host calls run directly on the calling
 * thread.
 */
#include "app/effect/local_media.h"

#include "app/services/atomic_file.h"
#include "app/services/json_fields.h"
#include "app/services/method_channel.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <variant>

namespace effect {

namespace {

using Json = nlohmann::ordered_json;

// A link file is a few hundred bytes; anything far larger is not ours.
constexpr qint64 kMaxLinkFileBytes = 1 << 20;
// A link is one flat object, so this leaves room to spare; the nesting check and the parser share
// the bound.
constexpr int kMaxLinkJsonDepth = 8;

QString invalidKeyMessage() { return QStringLiteral("本机素材关联无效。"); }
QString unreadableLinkMessage() { return QStringLiteral("本机素材关联无法读取。"); }
QString malformedLinkMessage() { return QStringLiteral("本机素材关联格式无效。"); }
QString unwritableLinkMessage() { return QStringLiteral("本机素材关联无法保存。"); }
QString unreachableMediaMessage() { return QStringLiteral("素材无法读取。"); }

// Encoding keeps separators and dots in a value out of the path: "a/b" becomes "YS9i". Changing
// the encoding would leave links already on disk unfindable.
QString fileNamePart(const QString &value) {
    return QString::fromLatin1(value.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// Accepts strings only, without QVariant's conversions, so a number or a missing map entry gives
// nullopt.
std::optional<QString> textOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

// What a worker found in a link file.
struct ReadOutcome {
    // At most one of the two is set; neither means there is no usable link, which is not a
    // failure.
    std::optional<MediaLink> link;
    std::optional<MediaError> error;
};

// A missing file, too deep nesting or unexpected fields give an empty outcome, while a file that
// can't be opened, is too large or doesn't parse gives an error.
ReadOutcome readLinkFile(const QString &path) {
    ReadOutcome out;
    QFile file(path);
    if (!file.exists()) return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.error.emplace(MediaError::Kind::File, unreadableLinkMessage());
        return out;
    }
    // Checked before readAll so that an oversized file is never loaded into memory.
    if (file.size() > kMaxLinkFileBytes) {
        out.error.emplace(MediaError::Kind::Format, malformedLinkMessage());
        return out;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error state must be checked before
    // the bytes are parsed.
    if (file.error() != QFileDevice::NoError) {
        out.error.emplace(MediaError::Kind::File, unreadableLinkMessage());
        return out;
    }
    // Nested deeper than a link can be: no link of ours, read as none.
    if (!jsonfields::nestsAtMost(bytes.constData(), bytes.constData() + bytes.size(), kMaxLinkJsonDepth)) return out;
    Json doc;
    try {
        doc = jsonfields::parseCapped(bytes, kMaxLinkJsonDepth);
    } catch (const jsonfields::Unreadable &) {
        out.error.emplace(MediaError::Kind::Format, malformedLinkMessage());
        return out;
    }
    if (!doc.is_object()) return out;
    const auto pathIt = doc.find("path");
    const auto bookmarkIt = doc.find("bookmark");
    // Both fields must be present: {"path": "x"} alone reads as no link, while a null bookmark
    // beside it is valid.
    if (pathIt == doc.end() || !pathIt->is_string() || bookmarkIt == doc.end() ||
        !(bookmarkIt->is_string() || bookmarkIt->is_null()))
        return out;
    MediaLink link;
    link.path = jsonfields::textOf(pathIt->get_ref<const std::string &>());
    if (bookmarkIt->is_string()) link.bookmark = jsonfields::textOf(bookmarkIt->get_ref<const std::string &>());
    out.link = std::move(link);
    return out;
}

}  // namespace

QString LocalMediaLinks::root() const {
    if (!m_root.isEmpty()) return m_root;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/video_media");
}

QString LocalMediaLinks::file(const QString &account, const QString &project, const QString &key) const {
    // An empty part would encode to an empty name and blur the account/project/key levels, so it
    // is refused before any path is built. Parts "a", "b", "c" give YQ==/Yg==/Yw==.json under the
    // root.
    if (account.isEmpty() || project.isEmpty() || key.isEmpty())
        throw MediaError(MediaError::Kind::File, invalidKeyMessage());
    return root() + QLatin1Char('/') + fileNamePart(account) + QLatin1Char('/') + fileNamePart(project) +
           QLatin1Char('/') + fileNamePart(key) + QStringLiteral(".json");
}

// The arguments are taken by value because the coroutine may outlive the caller's strings, and the
// worker captures only the finished path, not this object.
QCoro::Task<std::optional<MediaLink>> LocalMediaLinks::read(QString account, QString project, QString key) const {
    const QString path = file(account, project, key);
    auto future = QtConcurrent::run([path] { return readLinkFile(path); });
    ReadOutcome outcome = co_await future;
    if (outcome.error) throw *outcome.error;
    co_return outcome.link;
}

QCoro::Task<> LocalMediaLinks::write(QString account, QString project, QString key, MediaLink link) const {
    const QString target = file(account, project, key);
    Json doc = Json::object();
    doc["path"] = link.path.toStdString();
    // The null is written out because readLinkFile treats a file without this field as no link.
    doc["bookmark"] = link.bookmark ? Json(link.bookmark->toStdString()) : Json(nullptr);
    const QByteArray bytes = QByteArray::fromStdString(doc.dump());
    auto future = QtConcurrent::run([target, bytes] { return writeFileAtomically(target, bytes); });
    const AtomicWriteResult written = co_await future;
    if (!written) {
        // The detailed cause goes only to the log; the caller gets the general message.
        qDebug().noquote() << "Could not write the media link:" << written.error;
        throw MediaError(MediaError::Kind::File, unwritableLinkMessage());
    }
}

QCoro::Task<MediaLink> LocalMediaLinks::capture(QString path) const {
    MediaLink link{path, std::nullopt};
    const MethodResponse answer = desktopChannel().invokeHost(QStringLiteral("createMediaBookmark"), path);
    // No host handler, or the host failed: the link works by its path alone.
    if (!answer.isSuccess() || answer.value.isNull()) co_return link;
    const auto bookmark = textOf(answer.value);
    if (!bookmark) throw MediaError(MediaError::Kind::Platform, unreachableMediaMessage());
    // An empty bookmark counts as none, so the link keeps only its path.
    if (!bookmark->isEmpty()) link.bookmark = *bookmark;
    co_return link;
}

MediaAccess LocalMediaLinks::openAccess(const MediaLink &link) {
    // A link without a bookmark is sent as an empty string; link.path is not passed to the host.
    const QString bookmark = link.bookmark.value_or(QString());
    const MethodResponse answer = desktopChannel().invokeHost(QStringLiteral("openMediaBookmark"), bookmark);
    if (!answer.isSuccess()) throw MediaError(MediaError::Kind::Platform, unreachableMediaMessage());
    if (answer.value.isNull()) throw MediaError(MediaError::Kind::File, unreachableMediaMessage());
    QVariantMap map;
    if (answer.value.typeId() == QMetaType::QVariantMap)
        map = answer.value.toMap();
    else if (answer.value.typeId() == QMetaType::QVariantHash)
        for (const auto &[name, value] : answer.value.toHash().asKeyValueRange())
            map.insert(name, value);
    else
        throw MediaError(MediaError::Kind::Platform, unreachableMediaMessage());
    const auto path = textOf(map.value(QStringLiteral("path")));
    const auto token = textOf(map.value(QStringLiteral("token")));
    // The token is checked before the path, since without one there is nothing to close.
    if (!token || token->isEmpty()) throw MediaError(MediaError::Kind::Platform, unreachableMediaMessage());
    if (!path || path->isEmpty()) {
        closeAccess(*token);  // opened, but unusable: give it back
        throw MediaError(MediaError::Kind::Platform, unreachableMediaMessage());
    }
    MediaAccess access;
    access.token = *token;
    access.link.path = *path;
    const auto renewed = textOf(map.value(QStringLiteral("bookmark")));
    // The host may renew the bookmark; otherwise the old one is carried over. Nothing is saved
    // here, so a caller that wants to keep the renewed link must pass it to write.
    access.link.bookmark = (renewed && !renewed->isEmpty()) ? renewed : link.bookmark;
    return access;
}

// Takes the token from a successful openAccess, whose caller is responsible for closing it.
void LocalMediaLinks::closeAccess(const QString &token) {
    const MethodResponse answer = desktopChannel().invokeHost(QStringLiteral("closeMediaBookmark"), token);
    if (!answer.isSuccess()) throw MediaError(MediaError::Kind::Platform, QStringLiteral("素材访问无法关闭。"));
}

}  // namespace effect
