#pragma once

// Keeps access to user-chosen media files between runs. This platform has no
// security-scoped bookmarks, so a bookmark is standard padded base64 of a small
// record naming the file: its canonical absolute path plus the device and inode
// it had, so that a file replaced at the same path is noticed as stale.
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class MediaBookmarks {
public:
    struct Opened {
        QString path;
        QString token;
        std::optional<QString> refreshedBookmark;  // set when the stored one was stale
    };

    using TokenSource = std::function<QString()>;
    explicit MediaBookmarks(TokenSource tokens = {});

    // Base64 bookmark of an existing readable file; none for an empty path or
    // a file that cannot be bookmarked.
    std::optional<QString> create(const QString &path) const;
    // Resolves a bookmark, checks the file is readable and registers a fresh token.
    std::optional<Opened> open(const QString &bookmark);
    // Forgets the token; unknown tokens change nothing.
    void close(const QString &token);

    int openCount() const { return static_cast<int>(m_access.size()); }
    bool isOpen(const QString &token) const { return m_access.contains(token); }

private:
    TokenSource m_tokens;
    QHash<QString, QString> m_access;  // token -> path
};
