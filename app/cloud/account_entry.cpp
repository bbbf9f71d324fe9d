#include "app/cloud/account_entry.h"

#include <QPointer>
#include <QWidget>
#include <QtDebug>

namespace {

ShowAccountDialog &entry() {
    static ShowAccountDialog instance;
    return instance;
}

}  // namespace

void setShowAccountDialog(ShowAccountDialog show) { entry() = std::move(show); }

QCoro::Task<> showAccountDialog(QWidget *context) {
    // A copy: the entry may be replaced while the dialog is open.
    ShowAccountDialog show = entry();
    if (!show) {
        qDebug("Could not open the account dialog: none is installed");
        co_return;
    }
    co_await show(context);
}
