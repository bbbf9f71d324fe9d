#pragma once

// Shared by the widget tests: screenshots, finding a widget by its
// accessible name, and text typed through an input method.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>

namespace testing {

// Where screenshots go: ZELVANOR_SHOT_DIR, else the folder `folder` in the
// temporary folder; made when missing.
inline QString shotDir(const QString &folder) {
    QString dir = qEnvironmentVariable("ZELVANOR_SHOT_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    return dir;
}

// <shotDir(folder)>/<name>.png
inline QString shotPath(const QString &folder, const QString &name) {
    return shotDir(folder) + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Grabs `widget` to shotPath(folder, name) and returns the image (for pixel
// checks).
inline QImage shot(QWidget *widget, const QString &folder, const QString &name) {
    const QImage image = widget->grab().toImage();
    image.save(shotPath(folder, name));
    return image;
}

// The first descendant of `root` of type T whose accessible name is `name`.
template <typename T = QWidget>
T *findByAccessibleName(QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

// The same among the descendants that are shown (a hidden page can hold a
// control of the same name).
template <typename T = QWidget>
T *findVisibleByAccessibleName(QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == name && w->isVisible()) return w;
    return nullptr;
}

// Commits `text` to `editor` as an input method does (Chinese text that no key
// press types).
inline void commitText(QWidget *editor, const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor, &event);
}

}  // namespace testing
