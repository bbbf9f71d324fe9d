/*
 * Finds the asset folder, registers the shipped fonts and sets the application font that uiFont()
 * then derives from. registerAppFonts() may run repeatedly: process-wide state remembers the icon
 * folders already handled and whether the font was set.
 */
#include "app/theme/app_fonts.h"

#include "app/theme/shipped_font.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

#ifndef ZELVANOR_ASSETS_DIR
#define ZELVANOR_ASSETS_DIR ""
#endif

namespace {

QString g_chineseFamily;
bool g_fontSet = false;

bool looksLikeAssets(const QString &dir) {
    // Existence of the folder alone is not enough; it must hold the font file. An empty path is
    // refused because the check would otherwise look from the file system root.
    return !dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/fonts/NotoSansSC-Subset.ttf"));
}

}  // namespace

QString appAssetsDir() {
    QStringList candidates;
    // applicationDirPath() needs the application object, so without one only the build's folder is
    // tried.
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        candidates << bin + QStringLiteral("/assets") << bin + QStringLiteral("/../share/zelvanor/assets")
                   << bin + QStringLiteral("/../Resources/assets");
    }
    candidates << QString::fromUtf8(ZELVANOR_ASSETS_DIR);
    for (const QString &dir : candidates)
        if (looksLikeAssets(dir)) return QDir::cleanPath(dir);
    return QDir::cleanPath(QString::fromUtf8(ZELVANOR_ASSETS_DIR));
}

void registerAppFonts(const QString &assetsDir) {
    const QString dir = QDir(assetsDir).absolutePath();
    // The Chinese subset is embedded and registered once for the process; the
    // video tool registers the same one and the drawing tool reads its bytes.
    g_chineseFamily = appfonts::registerShippedFont();
    // The icon fonts once per folder too: registering a file again adds its
    // faces to the database again.
    static QSet<QString> iconDirs;
    if (!iconDirs.contains(dir)) {
        // Recorded before the attempt, so a folder whose fonts fail to load is warned about once
        // and not tried again.
        iconDirs.insert(dir);
        for (const char *name : {"/icons/tabler-icons.ttf", "/icons/tabler-icons-filled.ttf"})
            if (QFontDatabase::addApplicationFont(dir + QLatin1String(name)) < 0)
                qWarning("Could not register the icon font %s", name);
    }

    // Without a GUI application this is skipped and the flag stays false, so a later call can
    // still set the font. Once set it is left alone, as a second pass would extend its own result.
    if (!g_fontSet && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        g_fontSet = true;
        QFont font = QGuiApplication::font();
        QStringList families{font.family(), QStringLiteral("Noto Sans CJK SC")};
        if (!g_chineseFamily.isEmpty()) families << g_chineseFamily;
        font.setFamilies(families);
        font.setPixelSize(14);
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
    }
}

QString shippedChineseFamily() { return g_chineseFamily; }

QFont uiFont(int pixelSize, int weight) {
    // Copies the application font, so the fallback families and the hinting choice carry over.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
