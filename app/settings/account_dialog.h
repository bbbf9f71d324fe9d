#pragma once

// The one modal dialog for the account: sign-in with a password,
// registration, SMS sign-in, password reset, browser sign-in, and, once
// signed in, the personal centre (avatar, nickname, phones, password) and
// sign-out. It keeps no account data of its own: every refresh reads the
// signed-in user from the cloud client, and every change goes through it.
// It never closes itself; the user closes it with its close button.
#include "app/services/browser_sign_in.h"
#include "app/services/cloud_projects.h"
#include "app/settings/account_editor.h"
#include "app/settings/sms_code_dialog.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AccountAvatar;
class AppButton;
class AppDialog;
class AppIconButton;
class AppTextField;
class DialogRoute;
class ElidedLabel;
class MessageLine;
class QProgressBar;
class QWidget;

// A running operation that others can wait for: the shell's restore of the
// saved session, handed to the dialog so that it waits for that one instead
// of starting its own. It never fails.
class PendingOperation : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void finish();

signals:
    void finished();

private:
    bool m_done = false;
};

// Completes once `operation` has finished (at once when it has, or is none).
QCoro::Task<> awaitOperation(std::shared_ptr<PendingOperation> operation);

// What the dialog needs from outside, replaceable in tests.
struct AccountDialogServices {
    BrowserLoginOptions browser;         // the web sign-in page, time limit and opener
    std::function<void()> bringToFront;  // null: WindowControls
    // Asks for the picture to upload as the avatar; none when cancelled.
    // Null: the platform's open dialog for PNG, JPEG and WebP pictures.
    std::function<QCoro::Task<std::optional<QString>>()> choosePicture;
    QString avatarsDir;  // null: the application's assets
    SmsDialogTimings sms;
};

class AccountDialog : public QObject {
    Q_OBJECT
public:
    // Shows the dialog above `context` and completes when it closes.
    [[nodiscard]] static QCoro::Task<> show(QWidget *context, CloudProjects *cloud,
                                            std::shared_ptr<PendingOperation> shellRestore = {},
                                            AccountDialogServices services = {}, bool barrierDismissible = true);
    // The content for a dialog route (for showAppDialog); the dialog's
    // state lives as the route's child.
    static QWidget *build(DialogRoute *route, CloudProjects *cloud, std::shared_ptr<PendingOperation> shellRestore = {},
                          AccountDialogServices services = {});

    static AccountDialog *of(const QWidget *widget);

    bool isBusy() const { return m_busy; }
    bool accountRead() const { return m_accountRead; }
    bool isSignedInView() const { return m_signedInView; }
    std::optional<QString> infoMessage() const { return m_info; }
    std::optional<QString> errorMessage() const { return m_error; }
    AppDialog *dialog() const { return m_dialog; }
    bool browserSignInRunning() const { return static_cast<bool>(m_browser); }
    std::shared_ptr<BrowserLoginSession> browserSession() const { return m_browser; }
    // A browser sign-in waits for the web page: busy, and yet closing the
    // dialog is allowed (it cancels the attempt).
    bool waitingForBrowser() const { return m_waitingForBrowser; }

    // The asset path of an avatar choice: "assets/avatars/<style>-<n>.png".
    static QString avatarAssetPath(const QString &style, int number);

    ~AccountDialog() override;

private:
    AccountDialog(DialogRoute *route, CloudProjects *cloud, std::shared_ptr<PendingOperation> shellRestore,
                  AccountDialogServices services);

    // Views
    void rebuild();
    QWidget *signInForm();
    QWidget *profileView(const QString &username);
    AppButton *profileRow(const QString &label, std::optional<QString> value, std::function<void()> action);
    void refresh();
    bool isShown() const;
    QString usernameText() const;
    QString passwordText() const;
    void setPassword(const QString &text);
    bool mayClose() const { return !m_busy || m_waitingForBrowser; }

    // Operations
    [[nodiscard]] QCoro::Task<> runAccount(std::function<QCoro::Task<>()> action);
    void restoreAccount();
    [[nodiscard]] QCoro::Task<> readAccount();
    void authenticate(bool registering);
    [[nodiscard]] QCoro::Task<> signIn(QString username, QString password, bool registering);
    void signInWithBrowser();
    [[nodiscard]] QCoro::Task<> browserSignIn();
    [[nodiscard]] QCoro::Task<> signOut();
    [[nodiscard]] QCoro::Task<> signOutNow();
    [[nodiscard]] QCoro::Task<> openAccountSms(AccountSmsPurpose purpose);
    [[nodiscard]] QCoro::Task<> editProfile(AccountEdit item);
    [[nodiscard]] QCoro::Task<> chooseAvatar();
    [[nodiscard]] QCoro::Task<> assetAvatar(QString path);
    [[nodiscard]] QCoro::Task<> uploadAvatar();

    QPointer<DialogRoute> m_route;
    QPointer<CloudProjects> m_cloud;
    std::shared_ptr<PendingOperation> m_shellRestore;
    AccountDialogServices m_services;

    QString m_username;  // the fields' texts while their view is not shown
    QString m_password;
    bool m_busy = false;
    bool m_accountRead = false;
    std::optional<QString> m_info;
    std::optional<QString> m_error;
    std::shared_ptr<BrowserLoginSession> m_browser;
    bool m_waitingForBrowser = false;

    bool m_signedInView = false;
    bool m_built = false;
    AppDialog *m_dialog = nullptr;
    AppTextField *m_usernameField = nullptr;
    AppTextField *m_passwordField = nullptr;
    QList<AppButton *> m_formButtons;  // disabled while busy
    QList<std::function<void()>> m_formActions;
    AppButton *m_retry = nullptr;
    AccountAvatar *m_avatar = nullptr;
    AppIconButton *m_changeAvatar = nullptr;
    QList<AppButton *> m_rows;
    QList<std::function<void()>> m_rowActions;
    QList<ElidedLabel *> m_rowValues;
    QList<AppButton *> m_footer;
    QList<std::function<void()>> m_footerActions;
    QProgressBar *m_busyBar = nullptr;
    MessageLine *m_infoLine = nullptr;
    MessageLine *m_errorLine = nullptr;
};
