#pragma once

// Remembers on this computer which file each media of a saved project came
// from, so that the project opened again from the cloud finds its files. One
// small JSON file per account, project record and media key under the
// application-support folder's "video_media"; each name is the value in
// URL-safe base64 with its pad characters, so any id gives a valid name.
//
// Each link may carry the host's security-scoped bookmark of the file; the
// bookmark calls go over the desktop channel. Every access opened through a
// bookmark is closed again before withFile() completes.
#include "app/effect/media_loader.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace effect {

struct MediaLink {
    QString path;
    std::optional<QString> bookmark;  // the host's bookmark as base64, if it gave one
    friend bool operator==(const MediaLink &, const MediaLink &) = default;
};

// The host's access to one file opened through its bookmark (internal to
// withFile; public for its template).
struct MediaAccess {
    MediaLink link;  // the resolved path and the (possibly renewed) bookmark
    QString token;
};

class LocalMediaLinks {
public:
    // An empty root means "video_media" in the application-support folder,
    // looked up at each call.
    explicit LocalMediaLinks(QString root = {}) : m_root(std::move(root)) {}

    QString root() const;

    // root/b64(account)/b64(project)/b64(key).json. Throws MediaError (File,
    // "本机素材关联无效。") when a part is empty: an empty name would collapse
    // the path into its parent folder.
    QString file(const QString &account, const QString &project, const QString &key) const;

    // The stored link; none when the file does not exist or its content is
    // not {"path": text, "bookmark": text or null}. A file that cannot be read
    // throws MediaError File, one that is not JSON MediaError Format.
    [[nodiscard]] QCoro::Task<std::optional<MediaLink>> read(QString account, QString project, QString key) const;

    // Stores the link, replacing any earlier one atomically (a reader sees the
    // old file or the new one). Throws MediaError File on failure; nothing is
    // left behind.
    [[nodiscard]] QCoro::Task<> write(QString account, QString project, QString key, MediaLink link) const;

    // A link for a file the user has just chosen, with the host's bookmark;
    // without a host handler or when the host fails, the bookmark is none.
    [[nodiscard]] QCoro::Task<MediaLink> capture(QString path) const;

    // Runs `action` with access to the linked file and yields its result. A
    // link without bookmark is handed over unchanged, without any host call.
    // Otherwise the bookmark is opened through the host ("素材无法读取。" as
    // MediaError File when it cannot be, Platform when the channel fails), the
    // action gets the resolved path and the renewed bookmark if the host gave
    // one, and the access is closed afterwards, also when the action failed
    // (whose failure then propagates). The action lives in this call's frame
    // until it completes, so a capturing lambda is safe here. Name the result
    // type: withFile<Decoded>(link, action).
    template <typename T>
    [[nodiscard]] QCoro::Task<T> withFile(MediaLink link, std::function<QCoro::Task<T>(MediaLink)> action) const;

    // The two host calls of withFile.
    static MediaAccess openAccess(const MediaLink &link);
    static void closeAccess(const QString &token);

private:
    QString m_root;
};

template <typename T>
QCoro::Task<T> LocalMediaLinks::withFile(MediaLink link, std::function<QCoro::Task<T>(MediaLink)> action) const {
    if (!link.bookmark) {
        auto task = action(std::move(link));
        co_return co_await task;
    }
    const MediaAccess access = openAccess(link);
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    try {
        auto task = action(access.link);
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            result.emplace(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        closeAccess(access.token);
    } catch (...) {
        if (!failure) throw;
        // The action's own failure says more than the failed close.
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace effect
