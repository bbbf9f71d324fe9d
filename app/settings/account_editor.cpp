/*
 * Runs a modal form that changes one account item, the nickname, the phone or the password, and
 * reports whether the change was saved. The editor object belongs to the dialog route, while the
 * widgets are built once and then brought up to date by refresh(), which copies the busy state and
 * the error text into them. Saving goes from saveChange(), which checks the input locally, through
 * the busy runner to send(), which calls the cloud client. Success pops the route with true; a
 * failure comes back through the runner's handler and leaves the form open with a message.
 */
#include "app/settings/account_editor.h"

#include "app/services/cloud_projects.h"
#include "app/settings/account_rules.h"
#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_text_field.h"

#include <QProgressBar>
#include <QVBoxLayout>

using namespace account_rules;

QString accountEditLabel(AccountEdit item) {
    switch (item) {
    case AccountEdit::nickname: return QStringLiteral("昵称");
    case AccountEdit::phone: return QStringLiteral("手机号");
    case AccountEdit::password: return QStringLiteral("修改密码");
    }
    // Reached only by a value outside the three enumerators; the result is then a null string.
    return {};
}

QString accountEditTitle(AccountEdit item) {
    switch (item) {
    case AccountEdit::nickname: return QStringLiteral("修改昵称");
    case AccountEdit::phone: return QStringLiteral("修改手机号");
    case AccountEdit::password: return QStringLiteral("修改密码");
    }
    return {};
}

// A route that closes without a result, as the cancel button's plain pop() does, counts as not
// saved. The true comes from send().
QCoro::Task<bool> AccountEditor::show(QWidget *context, CloudProjects *cloud, AccountEdit item) {
    QPointer<CloudProjects> client(cloud);
    std::optional<bool> saved = co_await showAppDialog<bool>(
        context, [client, item](DialogRoute *route) { return build(route, client, item); }, false);
    co_return saved.value_or(false);
}

// The editor is not returned, yet it is not lost: its constructor makes it a child of the route,
// which deletes it and where of() finds it.
QWidget *AccountEditor::build(DialogRoute *route, CloudProjects *cloud, AccountEdit item) {
    auto *editor = new AccountEditor(route, cloud, item);
    return editor->buildForm();
}

AccountEditor *AccountEditor::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    return route ? route->findChild<AccountEditor *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

AccountEditor::AccountEditor(DialogRoute *route, CloudProjects *cloud, AccountEdit item)
    : QObject(route), m_route(route), m_cloud(cloud), m_item(item) {
    // While a request runs the route refuses to pop, so the user cannot leave before the outcome
    // is known.
    route->setCanPop([this] { return !m_busy.isBusy(); });
    // Once the editor has closed, an answer that comes in changes nothing.
    connect(&m_busy, &BusyRunner::busyChanged, this, [this] {
        if (isShown()) refresh();
    });
    // The error must be stored before refresh(), which copies it into the message line. The fields
    // keep their text, so the user can correct it and save again.
    m_busy.setFailureHandler([this](std::exception_ptr failure) {
        if (!isShown()) return;
        m_error = editorMessage(failure);
        refresh();
    });
}

bool AccountEditor::isShown() const { return m_route && !m_route->isFinished(); }

QWidget *AccountEditor::buildForm() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    AppTextFieldConfig value;
    value.autofocus = true;
    // The first field serves all three items. For a password it holds the current one and gets no
    // submit action, since two more fields follow; there only the confirmation field submits.
    switch (m_item) {
    case AccountEdit::nickname:
        value.label = QStringLiteral("昵称");
        value.onSubmit = [this](const QString &) { saveChange(); };
        break;
    case AccountEdit::phone:
        value.label = QStringLiteral("手机号");
        value.keyboardType = TextInputKind::Phone;
        value.onSubmit = [this](const QString &) { saveChange(); };
        break;
    case AccountEdit::password:
        value.label = QStringLiteral("当前密码");
        value.obscure = true;
        break;
    }
    m_value = new AppTextField(value);
    // An account without a nickname starts from its username: with no nickname and username "anna"
    // the field shows "anna", and saving it unchanged sends "anna" as the nickname.
    if (m_cloud && m_item == AccountEdit::nickname)
        m_value->setText(m_cloud->nickname().value_or(m_cloud->username().value_or(QString())));
    if (m_cloud && m_item == AccountEdit::phone) m_value->setText(m_cloud->phone().value_or(QString()));
    column->addWidget(m_value);

    if (m_item == AccountEdit::password) {
        AppTextFieldConfig next;
        next.label = QStringLiteral("新密码");
        next.obscure = true;
        m_newPassword = new AppTextField(next);
        column->addWidget(m_newPassword);
        AppTextFieldConfig confirmation;
        confirmation.label = QStringLiteral("确认新密码");
        confirmation.obscure = true;
        confirmation.onSubmit = [this](const QString &) { saveChange(); };
        m_confirmation = new AppTextField(confirmation);
        column->addWidget(m_confirmation);
    }
    m_busyBar = makeBusyBar();
    column->addWidget(m_busyBar);
    m_errorLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_errorLine);

    AppButtonConfig cancel;
    cancel.label = QStringLiteral("取消");
    cancel.variant = ButtonVariant::Outline;
    m_cancel = new AppButton(cancel);
    AppButtonConfig save;
    save.label = QStringLiteral("保存");
    save.variant = ButtonVariant::Primary;
    m_save = new AppButton(save);

    AppDialogConfig config;
    config.title = accountEditTitle(m_item);
    config.body = body;
    config.actions = {m_cancel, m_save};
    config.closable = true;
    config.accentActions = false;
    config.minWidth = 280;
    config.maxWidth = 400;
    m_dialog = new AppDialog(config);
    // The buttons have no press handlers until this call, and it does nothing unless m_dialog is
    // already set.
    refresh();
    return m_dialog;
}

void AccountEditor::refresh() {
    // buildForm() sets m_dialog last, so once it exists the buttons, the busy bar and the error
    // line exist too.
    if (!m_dialog) return;
    const bool idle = !m_busy.isBusy();
    for (AppTextField *field : {m_value, m_newPassword, m_confirmation}) {
        // The two extra password fields exist only when the password is edited.
        if (!field) continue;
        // Starting from the field's present config keeps its label, input kind and submit action;
        // only the two values below change.
        AppTextFieldConfig config = field->config();
        config.enabled = idle;
        config.autofocus = field == m_value;
        field->applyConfig(std::move(config));
    }
    AppButtonConfig cancel = m_cancel->config();
    cancel.onPressed = idle ? std::function<void()>([this] {
        if (m_route) m_route->pop();
    })
                            : nullptr;
    m_cancel->applyConfig(std::move(cancel));
    AppButtonConfig save = m_save->config();
    save.onPressed = idle ? std::function<void()>([this] { saveChange(); }) : nullptr;
    m_save->applyConfig(std::move(save));
    m_busyBar->setVisible(m_busy.isBusy());
    m_errorLine->setMessage(m_error);
    setDialogClosable(m_dialog, idle);
}

void AccountEditor::saveChange() {
    // Submitting from a text field comes here without the save button, so disabling that button
    // alone would not stop a second request.
    if (m_busy.isBusy()) return;
    const QString value = trimmedInput(m_value->text());
    const QString current = m_value->text();  // passwords are never trimmed
    const QString next = m_newPassword ? m_newPassword->text() : QString();
    std::optional<QString> problem;
    switch (m_item) {
    case AccountEdit::nickname:
        if (!isNickname(value)) problem = QStringLiteral("请输入 1–32 个字符的昵称。");
        break;
    case AccountEdit::phone:
        // An empty number passes on purpose: send() turns it into a removal.
        if (!value.isEmpty() && !isProfilePhone(value)) problem = QStringLiteral("请输入 7–15 位数字，可带国际区号。");
        break;
    case AccountEdit::password:
        // The length rules come before the comparison, so a mismatch is reported only once both
        // passwords are acceptable. With an empty current password and two differing new ones,
        // only the first message appears.
        if (current.isEmpty() || !isNewPassword(next))
            problem = QStringLiteral("请输入当前密码。新密码至少 8 个字符且不超过 256 字节。");
        else if (next != m_confirmation->text())
            problem = QStringLiteral("两次输入的新密码不一致。");
        break;
    }
    if (problem) {
        m_error = problem;
        refresh();
        return;
    }
    // The texts are captured by value, so the request uses exactly what was checked.
    m_busy.run([this, value, current, next] { return send(value, current, next); },
               "Could not save the account change: ");
}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension,
// where references could dangle. The editor may be deleted during the wait, hence the guarded
// pointer to itself.
QCoro::Task<> AccountEditor::send(QString value, QString currentPassword, QString newPassword) {
    QPointer<AccountEditor> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // Removes the message of an earlier attempt while the new one runs.
    m_error.reset();
    refresh();
    // A failure goes to the busy runner's handler, which shows it.
    if (!cloud) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    // A call that throws leaves the coroutine here, so the pop below happens only after success.
    switch (m_item) {
    case AccountEdit::nickname: co_await cloud->updateNickname(value); break;
    case AccountEdit::phone: {
        // An empty field removes the phone number from the account.
        std::optional<QString> phone;
        if (!value.isEmpty()) phone = value;
        co_await cloud->updatePhone(phone);
        break;
    }
    case AccountEdit::password: co_await cloud->changePassword(currentPassword, newPassword); break;
    }
    // After the wait, members are reached only through the guarded pointer, tested first.
    if (self && self->isShown()) self->m_route->popWith(true);  // closed meanwhile: dropped
}
