#include "kit_test_util.h"

#include "app/theme/motion_policy.h"

#include <QStandardPaths>

namespace kittest {

void initKit() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QApplication::setStyle(QStringLiteral("Fusion"));
    registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    MotionPolicy::setReducedMotionForTesting(false);
}

Window::Window(QSize size, const Theme &theme) : m_host(new ThemeHost(theme)) {
    m_host->attach(this);
    resize(size);
    setAutoFillBackground(true);
}

QImage shot(QWidget *widget, const QString &name) {
    QString dir = qEnvironmentVariable("ZELVANOR_SHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/kit-shots");
    QDir().mkpath(dir);
    const QImage image = widget->grab().toImage();
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace kittest
