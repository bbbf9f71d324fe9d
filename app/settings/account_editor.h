#pragma once

// The small dialog that changes one item of the signed-in user's profile:
// the nickname, the phone number or the password. It closes with true after
// a successful save; any other close changed nothing.
#include "app/async/busy_runner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class AppButton;
class AppDialog;
class AppTextField;
class CloudProjects;
class DialogRoute;
class MessageLine;
class QProgressBar;
class QWidget;

enum class AccountEdit { nickname, phone, password };

// "昵称", "手机号", "修改密码"
QString accountEditLabel(AccountEdit item);
// "修改昵称", "修改手机号", "修改密码"
QString accountEditTitle(AccountEdit item);

class AccountEditor : public QObject {
    Q_OBJECT
public:
    // Shows the editor above `context` (the barrier does not dismiss it).
    [[nodiscard]] static QCoro::Task<bool> show(QWidget *context, CloudProjects *cloud, AccountEdit item);
    // The dialog for `route`; the editor's state lives as the route's child.
    static QWidget *build(DialogRoute *route, CloudProjects *cloud, AccountEdit item);

    static AccountEditor *of(const QWidget *widget);

    bool isBusy() const { return m_busy.isBusy(); }
    std::optional<QString> errorMessage() const { return m_error; }
    AppDialog *dialog() const { return m_dialog; }

private:
    AccountEditor(DialogRoute *route, CloudProjects *cloud, AccountEdit item);
    QWidget *buildForm();
    void refresh();
    void saveChange();
    [[nodiscard]] QCoro::Task<> send(QString value, QString currentPassword, QString newPassword);
    bool isShown() const;

    QPointer<DialogRoute> m_route;
    QPointer<CloudProjects> m_cloud;
    AccountEdit m_item;
    BusyRunner m_busy;
    std::optional<QString> m_error;

    AppDialog *m_dialog = nullptr;
    AppTextField *m_value = nullptr;
    AppTextField *m_newPassword = nullptr;
    AppTextField *m_confirmation = nullptr;
    QProgressBar *m_busyBar = nullptr;
    MessageLine *m_errorLine = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_save = nullptr;
};
