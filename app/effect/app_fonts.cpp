/*
 * Registers the embedded font on first use and hands out its family name, a label font built on
 * it, and its raw bytes.
 */
#include "app/effect/app_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QtDebug>

#include <mutex>

namespace appfonts {

namespace {

const QString kFamily = QStringLiteral("NotoSansSC");
const QString kResource = QStringLiteral(":/zelvanor/fonts/NotoSansSC-Subset.ttf");

QString registerFonts() {
    QString family = kFamily;
    // Returns -1 on failure; the list then stays empty, and kFamily is kept for both the
    // substitution and the result.
    const int id = QFontDatabase::addApplicationFont(kResource);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
        qDebug() << "Could not register the shipped font:" << kResource;
    else
        family = families.front();
    // Scene text names this family; without a substitution fontconfig would
    // pick a Latin font and draw boxes for Chinese.
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), {QStringLiteral("Noto Sans CJK SC"), family});
    return family;
}

}  // namespace

QString ensureAppFonts() {
    static std::once_flag once;
    static QString family;
    // Threads that arrive during the first call wait until it ends, so none reads an unfinished
    // name.
    std::call_once(once, [] { family = registerFonts(); });
    return family;
}

QFont labelFont() {
    QFont font;
    font.setFamilies({ensureAppFonts(), font.defaultFamily()});
    return font;
}

// Reads the resource anew on each call, without registering it; the result is empty when it cannot
// be opened.
QByteArray labelFontBytes() {
    QFile file(kResource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace appfonts
