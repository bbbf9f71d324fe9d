#pragma once

// Finding the shell's menu entries and dialog buttons, for the shell tests.
#include "app/main/led_app.h"
#include "app/services/updater.h"
#include "app/settings/settings_menu.h"
#include "app/widgets/app_popover.h"
#include "support/dialog_test.h"

#include <QAbstractButton>

#include <memory>

namespace testing {

// A button of the settings popover, while it is shown.
inline QAbstractButton *menuEntry(LedApp *app, const QString &name) {
    AppPopover *popover = app->settingsMenu()->popover();
    if (!popover || !popover->isVisible()) return nullptr;
    for (auto *button : popover->findChildren<QAbstractButton *>())
        if (button->accessibleName() == name && button->isVisibleTo(popover)) return button;
    return nullptr;
}

// A button of the top dialog.
inline QAbstractButton *dialogButton(QWidget *window, const QString &name) {
    DialogRoute *route = topRoute(window);
    if (!route) return nullptr;
    for (auto *button : route->findChildren<QAbstractButton *>())
        if (button->accessibleName() == name && button->isVisibleTo(route)) return button;
    return nullptr;
}

// An updater whose site is a closed loopback port: the shell's start-up check
// fails at once and never leaves the machine.
inline std::unique_ptr<Updater> offlineUpdater() {
    UpdaterOptions options;
    options.manifest = QUrl(QStringLiteral("https://127.0.0.1:9/latest.json"));
    auto updater = std::make_unique<Updater>(options);
    updater->setCurrentVersion(QStringLiteral("1.3.8"));
    return updater;
}

}  // namespace testing
