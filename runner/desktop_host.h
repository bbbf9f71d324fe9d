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

// Applies a window appearance to the whole application's palette, so that the
// stock widgets and file dialogs follow it.
void applyApplicationAppearance(const QString &mode);
