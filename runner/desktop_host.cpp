/*
 * Matches the method name of a desktop channel call and passes the work to the appearance sink or
 * the bookmark store. A bookmark that cannot be made or opened still gets a success response, only
 * without a value, so the caller has to check for the missing answer. Only an unknown method or a
 * destroyed window is reported as not implemented.
 */
#include "runner/desktop_host.h"

#include <QVariantMap>

DesktopHost::DesktopHost(QWidget *window, AppearanceSink appearance, MediaBookmarks::TokenSource tokens)
    : m_window(window), m_appearance(std::move(appearance)), m_bookmarks(std::move(tokens)) {}

namespace {
// Takes only a variant that holds a QString; a number, which toString() would convert, counts as
// no text.
std::optional<QString> textArgument(const QVariant &argument) {
    if (argument.typeId() != QMetaType::QString) return std::nullopt;
    return argument.toString();
}
}  // namespace

MethodResponse DesktopHost::handle(const QString &method, const QVariant &argument) {
    if (!m_window) return MethodResponse::notImplemented();

    if (method == QLatin1String("setAppearance")) {
        const QString mode = textArgument(argument).value_or(QString());
        // The match is exact and case-sensitive: "Dark", an empty text or a non-text argument all
        // end up as "system".
        const QString applied = (mode == QLatin1String("light") || mode == QLatin1String("dark"))
                                    ? mode
                                    : QStringLiteral("system");
        if (m_appearance) m_appearance(applied);
        return MethodResponse::success();
    }
    if (method == QLatin1String("createMediaBookmark")) {
        const auto path = textArgument(argument);
        if (!path || path->isEmpty()) return MethodResponse::success();
        const auto bookmark = m_bookmarks.create(*path);
        return MethodResponse::success(bookmark ? QVariant(*bookmark) : QVariant());
    }
    if (method == QLatin1String("openMediaBookmark")) {
        const auto bookmark = textArgument(argument);
        if (!bookmark) return MethodResponse::success();
        const auto opened = m_bookmarks.open(*bookmark);
        if (!opened) return MethodResponse::success();
        QVariantMap answer{{QStringLiteral("path"), opened->path}, {QStringLiteral("token"), opened->token}};
        // The key is there only for a stale bookmark, so its presence tells the caller that a
        // newer one exists.
        if (opened->refreshedBookmark) answer.insert(QStringLiteral("bookmark"), *opened->refreshedBookmark);
        return MethodResponse::success(answer);
    }
    if (method == QLatin1String("closeMediaBookmark")) {
        if (const auto token = textArgument(argument)) m_bookmarks.close(*token);
        return MethodResponse::success();
    }
    return MethodResponse::notImplemented();
}

void recordWindowAppearance(QWidget *window, const QString &mode) {
    if (window) window->setProperty("appearance", mode);
}
