#pragma once

// The dialog for the three account actions confirmed by a code sent by SMS:
// signing in (or registering) with a mainland mobile number, resetting a
// forgotten password through the bound recovery phone, and binding a
// recovery phone to the signed-in account. First it requests a code and
// receives a challenge id, then it sends the code back with the id. A
// countdown holds the send button between two codes.
#include "app/async/busy_runner.h"
#include "app/services/cloud_projects.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class AppButton;
class AppDialog;
class AppTextField;
class AppLabel;
class DialogRoute;
class MessageLine;
class QProgressBar;
class QWidget;

struct SmsDialogTimings {
    std::chrono::milliseconds countdown{60000};  // between two code requests
    std::chrono::milliseconds tick{1000};        // how often the countdown is redrawn
    std::function<qint64()> clock;               // ms; null: the system clock
};

class SmsCodeDialog : public QObject {
    Q_OBJECT
public:
    // Shows the dialog above `context` (the barrier may dismiss it while no
    // request runs); true after the action succeeded.
    [[nodiscard]] static QCoro::Task<bool> show(QWidget *context, CloudProjects *cloud, AccountSmsPurpose purpose,
                                                QString username, SmsDialogTimings timings = {});
    static QWidget *build(DialogRoute *route, CloudProjects *cloud, AccountSmsPurpose purpose, QString username,
                          SmsDialogTimings timings = {});

    static SmsCodeDialog *of(const QWidget *widget);

    bool isBusy() const { return m_busy.isBusy(); }
    bool codeSent() const { return m_challengeId.has_value(); }
    std::optional<QString> errorMessage() const { return m_error; }
    int secondsLeft() const;
    QString sendLabel() const;
    AppDialog *dialog() const { return m_dialog; }

private:
    SmsCodeDialog(DialogRoute *route, CloudProjects *cloud, AccountSmsPurpose purpose, QString username,
                  SmsDialogTimings timings);

    // A field whose text survives the rebuilds of the dialog.
    struct Field {
        AppTextField *widget = nullptr;
        QString text;
        QString value() const;
        void set(const QString &text);
    };

    bool resetsPassword() const { return m_purpose == AccountSmsPurpose::reset; }
    bool bindsPhone() const { return m_purpose == AccountSmsPurpose::bind; }
    AccountFields enteredFields() const;
    void sendCode();
    void submitCode();
    void changeDetails();
    [[nodiscard]] QCoro::Task<> requestCode(AccountFields fields);
    [[nodiscard]] QCoro::Task<> complete(AccountFields request);
    void run(std::function<QCoro::Task<>()> action);
    void rebuild();
    void refresh();
    void tick();
    bool isShown() const;
    qint64 now() const;

    QPointer<DialogRoute> m_route;
    QPointer<CloudProjects> m_cloud;
    AccountSmsPurpose m_purpose;
    SmsDialogTimings m_timings;

    Field m_username;
    Field m_phone;
    Field m_currentPassword;
    Field m_code;
    Field m_newPassword;
    Field m_confirmation;
    std::optional<AccountFields> m_sentFields;
    std::optional<QString> m_challengeId;
    std::optional<QString> m_error;
    BusyRunner m_busy;
    QTimer m_countdown;
    std::optional<qint64> m_resendAt;

    AppDialog *m_dialog = nullptr;
    AppButton *m_sendButton = nullptr;
    AppButton *m_changeButton = nullptr;
    AppButton *m_submitButton = nullptr;
    QProgressBar *m_busyBar = nullptr;
    MessageLine *m_errorLine = nullptr;
};
