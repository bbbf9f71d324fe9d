#include "app/services/stale_staging.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

int removeStaleStagingFolders(const QString &root, std::chrono::milliseconds minimumAge) {
    if (root.isEmpty() || !QFileInfo(root).isDir()) return 0;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(minimumAge.count()));
    const QLatin1String prefix(kStagingFolderPrefix);
    QStringList stale;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.fileName().startsWith(prefix) || info.lastModified().toUTC() > cutoff) continue;
        // A folder inside one already found goes with it.
        if (!stale.isEmpty() && info.absoluteFilePath().startsWith(stale.last() + QLatin1Char('/'))) continue;
        stale << info.absoluteFilePath();
    }
    int removed = 0;
    for (const QString &path : std::as_const(stale))
        if (QDir(path).removeRecursively()) ++removed;
    return removed;
}
