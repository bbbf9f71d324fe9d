/*
 * Sets the application style, fonts and motion setting behind a once-only guard, and gives tests a
 * window that attaches its own theme host and a grab helper that names one fixed folder.
 */
#include "kit_test_util.h"

#include "app/theme/motion_policy.h"

#include <QStandardPaths>

namespace kittest {

void initKit() {
    static bool done = false;
    if (done) return;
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

QImage shot(QWidget *widget, const QString &name) { return testing::shot(widget, QStringLiteral("kit-shots"), name); }

}  // namespace kittest
