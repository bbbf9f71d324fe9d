#pragma once

// Finding the shell's menu entries and dialog buttons, for the shell tests.
#include "app/main/led_app.h"
#include "app/settings/settings_menu.h"
#include "app/widgets/app_popover.h"
#include "support/dialog_test.h"

#include <QAbstractButton>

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

}  // namespace testing
