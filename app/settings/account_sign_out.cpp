#include "app/settings/account_sign_out.h"

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"

QCoro::Task<bool> confirmAccountSignOut(QWidget *context) {
    std::optional<bool> answer = co_await showAppDialog<bool>(
        context,
        [](DialogRoute *route) -> QWidget * {
            auto *body = new AppLabel(QStringLiteral("退出后，需要重新登录才能访问账号中的云端记录。"), AppLabel::Tone::Muted);
            body->setWordWrap(true);
            AppButtonConfig cancel;
            cancel.label = QStringLiteral("取消");
            cancel.variant = ButtonVariant::Outline;
            cancel.onPressed = [route] { route->popWith(false); };
            AppButtonConfig confirm;
            confirm.label = QStringLiteral("退出登录");
            confirm.variant = ButtonVariant::Destructive;
            confirm.onPressed = [route] { route->popWith(true); };
            AppDialogConfig config;
            config.title = QStringLiteral("退出登录？");
            config.body = body;
            config.actions = {new AppButton(cancel), new AppButton(confirm)};
            config.closable = true;
            config.minWidth = 280;
            config.maxWidth = 360;
            return new AppDialog(config);
        },
        true);
    co_return answer.value_or(false);
}
