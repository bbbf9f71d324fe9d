#pragma once

// The one way into the account dialog (sign-in, registration, profile). The
// shell installs it once; the settings menu and the records panels call it.
#include <QCoroTask>

#include <functional>

class QWidget;

// Shows the account dialog above `context` and completes when it closes.
using ShowAccountDialog = std::function<QCoro::Task<>(QWidget *context)>;

// Installs the process-wide entry (an empty function removes it).
void setShowAccountDialog(ShowAccountDialog show);

// Runs the installed entry; without one it completes at once, and the
// caller finds the user still signed out.
QCoro::Task<> showAccountDialog(QWidget *context);
