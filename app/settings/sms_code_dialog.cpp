/*
 * Takes the user through two requests, one that has an SMS code sent and one that hands it back,
 * for binding a phone, resetting a password or signing in. The object holds the state, and
 * m_challengeId decides the stage: rebuild() creates the widgets that stage needs, while refresh()
 * only updates the ones that exist. Both steps check the input first and then go through run(),
 * which clears the old error and starts the coroutine in m_busy. Failures come back through the
 * failure handler as m_error. The wait between two codes is a deadline in m_resendAt, which the
 * timer merely redraws.
 */
#include "app/settings/sms_code_dialog.h"

#include "app/settings/account_rules.h"
#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"

#include <QDateTime>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace account_rules;

namespace {

QString titleFor(AccountSmsPurpose purpose) {
    switch (purpose) {
    case AccountSmsPurpose::bind: return QStringLiteral("绑定找回手机号");
    case AccountSmsPurpose::reset: return QStringLiteral("重置密码");
    case AccountSmsPurpose::login: return QStringLiteral("手机号登录 / 注册");
    }
    return {};
}

}  // namespace

// While a widget exists it holds the truth, because typing does not update the stored copy. A
// field without a widget in this stage answers with the copy.
QString SmsCodeDialog::Field::value() const { return widget ? widget->text() : text; }

// Writes both places: value() prefers the widget, so changing only the copy would be undone by the
// next rebuild().
void SmsCodeDialog::Field::set(const QString &value) {
    text = value;
    if (widget) widget->setText(value);
}

QCoro::Task<bool> SmsCodeDialog::show(QWidget *context, CloudProjects *cloud, AccountSmsPurpose purpose,
                                      QString username, SmsDialogTimings timings) {
    // The dialog can stay open for long, so the client is held weakly and may be null by the time
    // a request starts.
    QPointer<CloudProjects> client(cloud);
    std::optional<bool> done = co_await showAppDialog<bool>(
        context,
        [client, purpose, username, timings](DialogRoute *route) {
            return build(route, client, purpose, username, timings);
        },
        true);
    // Closing the dialog without a result leaves the optional empty, which counts as false.
    co_return done.value_or(false);
}

QWidget *SmsCodeDialog::build(DialogRoute *route, CloudProjects *cloud, AccountSmsPurpose purpose, QString username,
                              SmsDialogTimings timings) {
    // Not leaked: the constructor makes the route its parent, so the object goes when the route
    // goes. The caller receives only the widget that rebuild() made.
    auto *dialog = new SmsCodeDialog(route, cloud, purpose, std::move(username), std::move(timings));
    dialog->rebuild();
    return dialog->m_dialog;
}

SmsCodeDialog *SmsCodeDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    // The constructor parents the object directly to its route, so a search of direct children
    // finds it without walking the whole widget tree.
    return route ? route->findChild<SmsCodeDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

SmsCodeDialog::SmsCodeDialog(DialogRoute *route, CloudProjects *cloud, AccountSmsPurpose purpose, QString username,
                             SmsDialogTimings timings)
    : QObject(route), m_route(route), m_cloud(cloud), m_purpose(purpose), m_timings(std::move(timings)) {
    m_username.text = std::move(username);
    // Refuses closing while a request runs, so its outcome still has a dialog to appear in.
    route->setCanPop([this] { return !m_busy.isBusy(); });
    // Once the dialog has closed, an answer that comes in changes nothing.
    connect(&m_busy, &BusyRunner::busyChanged, this, [this] {
        if (isShown()) refresh();
    });
    m_busy.setFailureHandler([this](std::exception_ptr failure) {
        if (!isShown()) return;
        m_error = smsMessage(failure);
        refresh();
    });
    m_countdown.setInterval(m_timings.tick);
    connect(&m_countdown, &QTimer::timeout, this, &SmsCodeDialog::tick);
}

bool SmsCodeDialog::isShown() const { return m_route && !m_route->isFinished(); }

// The injected clock lets the countdown run on another time than the system's. m_resendAt must
// come from this same function, or the two could not be compared.
qint64 SmsCodeDialog::now() const { return m_timings.clock ? m_timings.clock() : QDateTime::currentMSecsSinceEpoch(); }

int SmsCodeDialog::secondsLeft() const {
    if (!m_resendAt) return 0;
    const qint64 left = *m_resendAt - now();
    // Rounds up so that the label never shows 0 while the button is still held: 59001 ms left
    // gives 60, 1000 ms gives 1, and 1 ms also gives 1. Zero therefore means that the deadline has
    // passed.
    if (left <= 0) return 0;
    return int((left + 999) / 1000);  // up to the next whole second
}

QString SmsCodeDialog::sendLabel() const {
    const int seconds = secondsLeft();
    if (seconds > 0) return QString::number(seconds) + QStringLiteral(" 秒后重发");
    return codeSent() ? QStringLiteral("重新发送验证码") : QStringLiteral("发送验证码");
}

void SmsCodeDialog::rebuild() {
    // The texts live on in the fields' copies; the dialog's parts change
    // with the code being sent (code field, note, footer).
    for (Field *field : {&m_username, &m_phone, &m_currentPassword, &m_code, &m_newPassword, &m_confirmation}) {
        // Save the typed text before dropping the pointer. Fields that the new stage does not show
        // keep a null widget, which value() and refresh() rely on.
        field->text = field->value();
        field->widget = nullptr;
    }
    const bool sent = codeSent();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto addField = [column](Field &field, AppTextFieldConfig config) {
        field.widget = new AppTextField(std::move(config));
        field.widget->setText(field.text);
        column->addWidget(field.widget);
    };
    if (resetsPassword()) {
        AppTextFieldConfig username;
        username.label = QStringLiteral("用户名");
        addField(m_username, username);
    }
    AppTextFieldConfig phone;
    phone.label = resetsPassword() ? QStringLiteral("已绑定的手机号") : QStringLiteral("手机号");
    phone.keyboardType = TextInputKind::Phone;
    // One field takes the focus at most: the phone field before a code is sent, unless the reset
    // form puts the user name above it, and the code field afterwards.
    phone.autofocus = !sent && !resetsPassword();
    addField(m_phone, phone);
    if (bindsPhone()) {
        AppTextFieldConfig current;
        current.label = QStringLiteral("当前密码");
        current.obscure = true;
        addField(m_currentPassword, current);
    }
    if (sent) {
        AppTextFieldConfig code;
        code.label = QStringLiteral("短信验证码");
        code.keyboardType = TextInputKind::Number;
        code.autofocus = true;
        addField(m_code, code);
    }
    AppButtonConfig send;
    send.variant = ButtonVariant::Outline;
    send.label = sendLabel();
    send.expand = true;
    m_sendButton = new AppButton(send);
    column->addWidget(m_sendButton);
    if (resetsPassword() && sent) {
        auto *note = new AppLabel(QStringLiteral(
                                      "如果账号与手机号匹配，验证码将发送至该号码。重置后，其他设备需要重新登录。"),
                                  AppLabel::Tone::Muted, 13);
        note->setWordWrap(true);
        column->addWidget(note);
        AppTextFieldConfig next;
        next.label = QStringLiteral("新密码");
        next.obscure = true;
        addField(m_newPassword, next);
        AppTextFieldConfig confirmation;
        confirmation.label = QStringLiteral("确认新密码");
        confirmation.obscure = true;
        addField(m_confirmation, confirmation);
    }
    m_busyBar = makeBusyBar();
    column->addWidget(m_busyBar);
    m_errorLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_errorLine);

    // Cleared first because the stage without a code has neither button. Both are set together
    // below, so refresh() tests only the first of them.
    m_changeButton = nullptr;
    m_submitButton = nullptr;
    QList<QWidget *> actions;
    if (sent) {
        AppButtonConfig change;
        change.label = resetsPassword() ? QStringLiteral("更改账号信息") : QStringLiteral("更改号码");
        change.variant = ButtonVariant::Ghost;
        m_changeButton = new AppButton(change);
        AppButtonConfig submit;
        submit.label = bindsPhone()       ? QStringLiteral("确认绑定")
                       : resetsPassword() ? QStringLiteral("重置密码")
                                          : QStringLiteral("登录 / 注册");
        submit.variant = ButtonVariant::Primary;
        m_submitButton = new AppButton(submit);
        actions = {m_changeButton, m_submitButton};
    }

    AppDialogConfig config;
    config.title = titleFor(m_purpose);
    config.body = body;
    config.actions = actions;
    config.closable = true;
    config.accentActions = true;
    config.minWidth = 280;
    config.maxWidth = 392;
    m_dialog = new AppDialog(config);
    if (m_route) m_route->setContent(m_dialog);
    // The new widgets carry neither button actions nor the error text yet; refresh() supplies
    // them, along with the enabled states.
    refresh();
}

void SmsCodeDialog::refresh() {
    if (!m_dialog) return;
    const bool idle = !m_busy.isBusy();
    const bool sent = codeSent();
    // Changes a copy of the current configuration, so the label, the keyboard type and the other
    // settings stay as rebuild() chose them. Fields absent from this stage are skipped.
    auto enable = [](Field &field, bool enabled) {
        if (!field.widget) return;
        AppTextFieldConfig config = field.widget->config();
        config.enabled = enabled;
        field.widget->applyConfig(std::move(config));
    };
    // The details that a code was requested for stay locked until changeDetails() drops the
    // challenge; otherwise the form could show a different phone number from the one that was
    // used. The code and new password fields depend only on whether a request runs.
    enable(m_username, idle && !sent);
    enable(m_phone, idle && !sent);
    enable(m_currentPassword, idle && !sent);
    enable(m_code, idle);
    enable(m_newPassword, idle);
    enable(m_confirmation, idle);

    AppButtonConfig send = m_sendButton->config();
    send.label = sendLabel();
    // Pressing needs both an idle dialog and an expired countdown. In every other case the button
    // has no action at all, so sendCode() needs no check of its own for the wait.
    send.onPressed = idle && secondsLeft() == 0 ? std::function<void()>([this] { sendCode(); }) : nullptr;
    m_sendButton->applyConfig(std::move(send));
    if (m_changeButton) {
        AppButtonConfig change = m_changeButton->config();
        change.onPressed = idle ? std::function<void()>([this] { changeDetails(); }) : nullptr;
        m_changeButton->applyConfig(std::move(change));
        AppButtonConfig submit = m_submitButton->config();
        submit.onPressed = idle ? std::function<void()>([this] { submitCode(); }) : nullptr;
        m_submitButton->applyConfig(std::move(submit));
    }
    m_busyBar->setVisible(m_busy.isBusy());
    m_errorLine->setMessage(m_error);
    setDialogClosable(m_dialog, idle);
}

void SmsCodeDialog::tick() {
    // The timer stops once the deadline has passed, but the refresh below must still run this last
    // time: it gives the send button its action and its normal label back.
    if (secondsLeft() == 0) m_countdown.stop();
    if (isShown()) refresh();
}

AccountFields SmsCodeDialog::enteredFields() const {
    // The phone must stay first, because sendCode() validates the first entry as a number.
    // Passwords are passed on untrimmed, since spaces may belong to them.
    AccountFields fields{{QStringLiteral("phone"), trimmedInput(m_phone.value())}};
    if (bindsPhone()) fields.append({QStringLiteral("currentPassword"), m_currentPassword.value()});
    if (resetsPassword()) fields.append({QStringLiteral("username"), trimmedInput(m_username.value())});
    return fields;
}

void SmsCodeDialog::sendCode() {
    const AccountFields fields = enteredFields();
    if (!isMainlandMobile(fields.first().second)) {
        m_error = QStringLiteral("请输入中国大陆手机号。");
        refresh();
        return;
    }
    // The phone has been checked above, so an empty value here is the one extra field that binding
    // or resetting adds. That is why the purpose alone selects the message.
    for (const auto &[name, value] : fields) {
        if (value.isEmpty()) {
            m_error = bindsPhone() ? QStringLiteral("请输入当前密码。") : QStringLiteral("请输入用户名。");
            refresh();
            return;
        }
    }
    run([this, fields] { return requestCode(fields); });
}

// Takes the fields by value: the coroutine frame then owns them across the wait for the answer.
QCoro::Task<> SmsCodeDialog::requestCode(AccountFields fields) {
    QPointer<SmsCodeDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // Thrown inside the coroutine, so it takes the same way to the failure handler as an error
    // from the request itself.
    if (!cloud) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    const AccountSmsPurpose purpose = m_purpose;
    QString challenge = co_await cloud->sendAccountSms(fields, purpose);
    // The dialog object may be gone after the wait, so self is tested before any member is
    // touched, and members are reached through it from here on.
    if (!self || !self->isShown()) co_return;  // closed meanwhile: no challenge, no countdown
    const bool wasSent = self->codeSent();
    // Keeps the details that belong to this challenge, since the second request has to repeat
    // them. A code typed for an earlier challenge is cleared with it.
    self->m_sentFields = fields;
    self->m_challengeId = challenge;
    self->m_code.set(QString());
    // Stored as a point in time, not as a count of ticks, so late or missed ticks do not lengthen
    // the wait. With the default timings the send button is free again 60 seconds from here.
    self->m_resendAt = self->now() + self->m_timings.countdown.count();
    self->m_countdown.stop();
    self->m_countdown.start();
    // Only the first code changes the layout. After a resend the widgets stay, and with them a new
    // password already typed.
    if (!wasSent) self->rebuild();
}

void SmsCodeDialog::changeDetails() {
    // Without a challenge codeSent() is false, so the rebuild returns to the first stage with the
    // phone and user name still filled in. m_resendAt is left alone, so going back does not
    // shorten the wait for the next code.
    m_challengeId.reset();
    m_sentFields.reset();
    m_error.reset();
    m_code.set(QString());
    rebuild();  // the countdown goes on
}

void SmsCodeDialog::submitCode() {
    const QString code = trimmedInput(m_code.value());
    const QString next = m_newPassword.value();
    std::optional<QString> problem;
    // The first problem found is the one shown, in the order of the fields. The password rules
    // apply to a reset only; for the other purposes that field is never shown.
    if (!isSmsCode(code))
        problem = QStringLiteral("请输入 6 位短信验证码。");
    else if (resetsPassword() && !isNewPassword(next))
        problem = QStringLiteral("新密码至少 8 个字符，且不超过 256 字节。");
    else if (resetsPassword() && next != m_confirmation.value())
        problem = QStringLiteral("两次输入的新密码不一致。");
    if (problem) {
        m_error = problem;
        refresh();
        return;
    }
    if (!m_sentFields || !m_challengeId) return;
    // What was sent with the code, not what the first fields hold now.
    AccountFields request = *m_sentFields;
    request.append({QStringLiteral("challengeId"), *m_challengeId});
    request.append({QStringLiteral("code"), code});
    if (resetsPassword()) request.append({QStringLiteral("newPassword"), next});
    run([this, request] { return complete(request); });
}

QCoro::Task<> SmsCodeDialog::complete(AccountFields request) {
    QPointer<SmsCodeDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    if (!cloud) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    const AccountSmsPurpose purpose = m_purpose;
    co_await cloud->completeAccountSms(request, purpose);
    // The route is closed with true only here, after the server call returned without an
    // exception.
    if (self && self->isShown()) self->m_route->popWith(true);
}

void SmsCodeDialog::run(std::function<QCoro::Task<>()> action) {
    m_busy.run(
        [this, action = std::move(action)] {
            // Clears the message of the previous attempt before the new one starts, so an old
            // error is not shown beside the busy bar.
            m_error.reset();
            refresh();
            return action();
        },
        "Could not finish the SMS code step: ");
}
