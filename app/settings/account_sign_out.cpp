/*
 * Asks for confirmation through confirmDestructive and passes its task on; the signing out is left
 * to the caller.
 */
#include "app/settings/account_sign_out.h"

#include "app/settings/settings_parts.h"

QCoro::Task<bool> confirmAccountSignOut(QWidget *context) {
    return confirmDestructive(context, QStringLiteral("退出登录？"),
                              QStringLiteral("退出后，需要重新登录才能访问账号中的云端记录。"),
                              QStringLiteral("退出登录"));
}
