#pragma once

// The dialog on top of a window, for tests of screens that open dialogs.
#include "app/widgets/app_dialog.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace testing {

// The last route on `window` that is still open.
inline DialogRoute *topRoute(QWidget *window) {
    DialogRoute *top = nullptr;
    for (DialogRoute *route : window->findChildren<DialogRoute *>(Qt::FindDirectChildrenOnly))
        if (!route->isFinished()) top = route;
    return top;
}

// The AppDialog that route shows, if it shows one.
inline AppDialog *topDialog(QWidget *window) {
    DialogRoute *route = topRoute(window);
    return route ? qobject_cast<AppDialog *>(route->content()) : nullptr;
}

// Its title; empty without one.
inline QString topTitle(QWidget *window) {
    AppDialog *dialog = topDialog(window);
    return dialog ? dialog->titleLabel()->text() : QString();
}

}  // namespace testing
