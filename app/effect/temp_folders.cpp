#include "app/effect/temp_folders.h"

#include "app/services/host_plugins.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

#include <cerrno>
#include <limits>
#include <signal.h>
#include <unistd.h>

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
    if (r.quitHooked) return;
    auto *app = QCoreApplication::instance();
    if (!app) return;
    r.quitHooked = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeAll(true); });
    // The application object is going away: no more runs, no timers; only
    // sweep what a run may have written after the first pass.
    qAddPostRoutine([] { removeAll(false); });
}

bool isOurs(const QString &path) {
    const QFileInfo info(path);
    if (!info.isAbsolute()) return false;
    const QString name = info.fileName();
    const bool ourName = name.startsWith(QLatin1String(kExportFolderPrefix)) ||
                         name.startsWith(QLatin1String(kVideoFolderPrefix));
    const QString parent = QDir::cleanPath(info.absolutePath());
    const QString temp = QDir::cleanPath(QDir::tempPath());
    const QString canonicalTemp = QFileInfo(temp).canonicalFilePath();
    return ourName && (parent == temp || (!canonicalTemp.isEmpty() && parent == canonicalTemp));
}

// The process id in a folder name after the prefix ("4711_a1B2c3"); none for
// a name of the older form, which had only the random part.
std::optional<qint64> pidInName(QStringView rest) {
    const qsizetype mark = rest.indexOf(QLatin1Char('_'));
    if (mark <= 0) return std::nullopt;
    bool ok = false;
    const qint64 pid = rest.left(mark).toLongLong(&ok);
    if (!ok || pid <= 0 || rest.left(mark).startsWith(QLatin1Char('+'))) return std::nullopt;
    return pid;
}

bool isRunning(qint64 pid) {
    if (pid > std::numeric_limits<pid_t>::max()) return false;
    // EPERM: it runs, under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void removeTree(const QString &path) {
    // A run may still add a file while the tree is walked; try a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QDir dir(path);
        if (!dir.exists() || dir.removeRecursively()) return;
    }
}

}  // namespace

std::optional<QString> createTempFolder(const QString &prefix) {
    // The process id in the name tells the next start whose folder it is.
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + prefix +
                      QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_XXXXXX"));
    if (!dir.isValid()) return std::nullopt;
    dir.setAutoRemove(false);
    const QString path = dir.path();
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    r.folders.insert(path, {});
    hookQuit();
    return path;
}

void removeTempFolder(const QString &path) {
    if (path.isEmpty()) return;
    auto &r = registry();
    bool known;
    {
        QMutexLocker lock(&r.mutex);
        known = r.folders.contains(path);
    }
    if (!known && !isOurs(path)) return;
    removeTree(path);
    QMutexLocker lock(&r.mutex);
    r.folders.remove(path);
}

void setTempFolderStopHook(const QString &path, std::function<void()> hook) {
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.folders.find(path);
    if (it != r.folders.end()) it.value() = std::move(hook);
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
    if (folders.isEmpty()) return;
    if (stopRuns) {
        for (const auto &hook : std::as_const(folders))
            if (hook) hook();
        if (const auto &ffmpeg = hostPlugins().ffmpeg) ffmpeg->cancelAll();
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        removeTempFolder(it.key());
}

}  // namespace

int removeDeadTempFolders(const QString &tempFolder) {
    const QDir temp(tempFolder);
    const QFileInfoList entries = temp.entryInfoList({QString::fromLatin1(kExportFolderPrefix) + QLatin1Char('*'),
                                                      QString::fromLatin1(kVideoFolderPrefix) + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot |
                                                         QDir::NoSymLinks);
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const qint64 self = QCoreApplication::applicationPid();
    int removed = 0;
    for (const QFileInfo &entry : entries) {
        // Another user's folder in a shared temporary folder is none of ours.
        if (entry.ownerId() != ::getuid()) continue;
        const QString name = entry.fileName();
        const qsizetype prefix = name.startsWith(QLatin1String(kExportFolderPrefix))
                                     ? qsizetype(sizeof(kExportFolderPrefix) - 1)
                                     : qsizetype(sizeof(kVideoFolderPrefix) - 1);
        const auto pid = pidInName(QStringView(name).mid(prefix));
        const bool dead = pid ? *pid != self && !isRunning(*pid) : entry.lastModified().toUTC() < dayAgo;
        if (!dead) continue;
        {
            auto &r = registry();
            QMutexLocker lock(&r.mutex);
            if (r.folders.contains(entry.absoluteFilePath())) continue;
        }
        removeTree(entry.absoluteFilePath());
        if (!QFileInfo::exists(entry.absoluteFilePath())) ++removed;
    }
    return removed;
}

QStringList liveTempFolders() {
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList paths = r.folders.keys();
    paths.sort();
    return paths;
}

}  // namespace effect
