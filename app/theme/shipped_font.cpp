/*
 * Puts the embedded font into Qt's font database and hands out its family name or raw bytes.
 * ensureAppFonts and labelFont both go through registerShippedFont, whose once flag runs
 * registerOnce a single time and keeps the result, so a failed registration is not retried. The
 * bytes come straight from the resource and need no registration.
 */
#include "app/theme/shipped_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QtDebug>

#include <mutex>

namespace appfonts {

namespace {

const QString kFamily = QStringLiteral("NotoSansSC");

QString registerOnce() {
    const int id = QFontDatabase::addApplicationFont(shippedFontPath());
    // A negative id means the font was rejected, so it is not used to ask for families. The
    // substitution below is still installed then, with kFamily as its last entry.
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) qWarning() << "Could not register the shipped font:" << shippedFontPath();
    // Scene text names this family; without a substitution fontconfig would
    // pick a Latin font and draw boxes for Chinese.
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("Noto Sans CJK SC"), families.isEmpty() ? kFamily : families.front()});
    return families.isEmpty() ? QString() : families.front();
}

}  // namespace

QString shippedFontPath() { return QStringLiteral(":/zelvanor/fonts/NotoSansSC-Subset.ttf"); }

QByteArray shippedFontBytes() {
    static const QByteArray bytes = [] {
        QFile file(shippedFontPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

QString registerShippedFont() {
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] { family = registerOnce(); });
    return family;
}

QString ensureAppFonts() {
    const QString family = registerShippedFont();
    return family.isEmpty() ? kFamily : family;
}

QFont labelFont() {
    QFont font;
    font.setFamilies({ensureAppFonts(), font.defaultFamily()});
    return font;
}

}  // namespace appfonts
