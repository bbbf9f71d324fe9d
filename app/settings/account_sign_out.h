#pragma once

// The question asked before signing out. Completes with true only when the
// user confirmed; the close button, the barrier and Esc answer false.
#include <QCoroTask>

class QWidget;

QCoro::Task<bool> confirmAccountSignOut(QWidget *context);
