#pragma once

// Serves the desktop channel on the host's side: appearance switching and the
// media bookmarks. Every call is answered synchronously on the main thread.
#include "app/services/method_channel.h"
#include "runner/media_bookmarks.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class DesktopHost {
public:
    // How "setAppearance" reaches the window: "light", "dark" or "system".
    using AppearanceSink = std::function<void(const QString &mode)>;

    DesktopHost(QWidget *window, AppearanceSink appearance, MediaBookmarks::TokenSource tokens = {});

    MethodResponse handle(const QString &method, const QVariant &argument);
    const MediaBookmarks &bookmarks() const { return m_bookmarks; }

private:
    QPointer<QWidget> m_window;  // weak: a call after the window is gone is not implemented
    AppearanceSink m_appearance;
    MediaBookmarks m_bookmarks;
};

// The window's answer to "setAppearance" here: it records the mode as the
// window's "appearance" property. The frame follows the desktop, and the
// library's theme host alone writes the application palette, so the host
// repaints nothing.
void recordWindowAppearance(QWidget *window, const QString &mode);
