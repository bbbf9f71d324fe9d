/*
 * Walks a folder tree, collects the staging folders old enough to be leftovers, and deletes them
 * only once the walk is over, so the iterator does not step through folders that are vanishing.
 */
#include "app/services/stale_staging.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

namespace {

// QTemporaryDir's "XXXXXX" becomes six letters or digits.
bool isCatalogStagingName(const QString &name) {
    // The exact length matters: the prefix has 14 characters, so "quote-catalog-a1B2c3" with 20
    // passes, while "quote-catalog-production" with 24 does not.
    const QLatin1String prefix(kCatalogStagingFolderPrefix);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
    }
    return true;
}

bool isStagingFolder(const QFileInfo &folder, const QString &root) {
    const QString name = folder.fileName();
    if (name.startsWith(QLatin1String(kStagingFolderPrefix))) return true;
    return isCatalogStagingName(name) && folder.absolutePath() == root;
}

}  // namespace

int removeStaleStagingFolders(const QString &root, std::chrono::milliseconds minimumAge) {
    if (root.isEmpty() || !QFileInfo(root).isDir()) return 0;
    // isStagingFolder compares this text with a folder's absolute parent path, so a relative root
    // has to be made absolute first.
    const QString base = QDir(root).absolutePath();
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-qint64(minimumAge.count()));
    QStringList stale;
    QDirIterator it(base, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!isStagingFolder(info, base) || info.lastModified().toUTC() > cutoff) continue;
        // A folder inside one already found goes with it.
        if (!stale.isEmpty() && info.absoluteFilePath().startsWith(stale.last() + QLatin1Char('/'))) continue;
        stale << info.absoluteFilePath();
    }
    int removed = 0;
    for (const QString &path : std::as_const(stale))
        if (QDir(path).removeRecursively()) ++removed;
    // A folder that could be removed only in part is not counted.
    return removed;
}
