#include "app/theme/app_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#ifndef ZELVANOR_ASSETS_DIR
#define ZELVANOR_ASSETS_DIR ""
#endif

namespace {

QString g_chineseFamily;
bool g_fontSet = false;

bool looksLikeAssets(const QString &dir) {
    return !dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/fonts/NotoSansSC-Subset.ttf"));
}

}  // namespace

QString appAssetsDir() {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        candidates << bin + QStringLiteral("/assets") << bin + QStringLiteral("/../share/zelvanor/assets")
                   << bin + QStringLiteral("/../Resources/assets");
    }
    candidates << QString::fromUtf8(ZELVANOR_ASSETS_DIR);
    for (const QString &dir : candidates)
        if (looksLikeAssets(dir))
            return QDir::cleanPath(dir);
    return QDir::cleanPath(QString::fromUtf8(ZELVANOR_ASSETS_DIR));
}

void registerAppFonts(const QString &assetsDir) {
    const QString dir = QDir(assetsDir).absolutePath();
    const int chinese = QFontDatabase::addApplicationFont(dir + QStringLiteral("/fonts/NotoSansSC-Subset.ttf"));
    if (chinese >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(chinese);
        if (!families.isEmpty())
            g_chineseFamily = families.first();
    } else {
        qWarning("Could not register the shipped Chinese font from %s", qPrintable(dir));
    }
    for (const char *name : {"/icons/tabler-icons.ttf", "/icons/tabler-icons-filled.ttf"})
        if (QFontDatabase::addApplicationFont(dir + QLatin1String(name)) < 0)
            qWarning("Could not register the icon font %s", name);

    if (!g_fontSet && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        g_fontSet = true;
        QFont font = QGuiApplication::font();
        QStringList families{font.family(), QStringLiteral("Noto Sans CJK SC")};
        if (!g_chineseFamily.isEmpty())
            families << g_chineseFamily;
        font.setFamilies(families);
        font.setPixelSize(14);
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
    }
}

QString shippedChineseFamily() { return g_chineseFamily; }

QFont uiFont(int pixelSize, int weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
