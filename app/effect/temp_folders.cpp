#include "app/effect/temp_folders.h"

#include "app/services/host_plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

namespace effect {

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, std::function<void()>> folders;  // path -> stop hook (may be empty)
    bool quitHooked = false;
};

Registry &registry() {
    static Registry r;
    return r;
}

void removeAll(bool stopRuns);

void hookQuit() {
    // Called with the registry locked, on the thread that made the folder.
    auto &r = registry();
    if (r.quitHooked)
        return;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    r.quitHooked = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeAll(true); });
    // The application object is going away: no more runs, no timers; only
    // sweep what a run may have written after the first pass.
    qAddPostRoutine([] { removeAll(false); });
}

bool isOurs(const QString &path) {
    const QFileInfo info(path);
    if (!info.isAbsolute())
        return false;
    const QString name = info.fileName();
    const bool ourName = name.startsWith(QLatin1String(kExportFolderPrefix))
                         || name.startsWith(QLatin1String(kVideoFolderPrefix));
    const QString parent = QDir::cleanPath(info.absolutePath());
    const QString temp = QDir::cleanPath(QDir::tempPath());
    const QString canonicalTemp = QFileInfo(temp).canonicalFilePath();
    return ourName && (parent == temp || (!canonicalTemp.isEmpty() && parent == canonicalTemp));
}

void removeTree(const QString &path) {
    // A run may still add a file while the tree is walked; try a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QDir dir(path);
        if (!dir.exists() || dir.removeRecursively())
            return;
    }
}

}  // namespace

std::optional<QString> createTempFolder(const QString &prefix) {
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return std::nullopt;
    dir.setAutoRemove(false);
    const QString path = dir.path();
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    r.folders.insert(path, {});
    hookQuit();
    return path;
}

void removeTempFolder(const QString &path) {
    if (path.isEmpty())
        return;
    auto &r = registry();
    bool known;
    {
        QMutexLocker lock(&r.mutex);
        known = r.folders.contains(path);
    }
    if (!known && !isOurs(path))
        return;
    removeTree(path);
    QMutexLocker lock(&r.mutex);
    r.folders.remove(path);
}

void setTempFolderStopHook(const QString &path, std::function<void()> hook) {
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.folders.find(path);
    if (it != r.folders.end())
        it.value() = std::move(hook);
}

void removeAllTempFolders() { removeAll(true); }

namespace {

void removeAll(bool stopRuns) {
    auto &r = registry();
    QHash<QString, std::function<void()>> folders;
    {
        QMutexLocker lock(&r.mutex);
        folders = r.folders;
    }
    if (folders.isEmpty())
        return;
    if (stopRuns) {
        for (const auto &hook : std::as_const(folders))
            if (hook)
                hook();
        if (const auto &ffmpeg = hostPlugins().ffmpeg)
            ffmpeg->cancelAll();
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        removeTempFolder(it.key());
}

}  // namespace

QStringList liveTempFolders() {
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList paths = r.folders.keys();
    paths.sort();
    return paths;
}

}  // namespace effect
