/*
 * Runs the account window as one controller owned by its route, switching between a sign-in form
 * and a profile view according to whether the cloud client reports a user name. rebuild() makes
 * the widgets, and refresh() brings texts and enabled states up to date, going back to rebuild()
 * when the signed-in state no longer fits the view. Signing in and out, reading the account and
 * changing the avatar go through runAccount(), which holds the busy flag and turns exceptions into
 * the error line. The window or the client can disappear during a wait, so coroutines keep guarded
 * pointers to both.
 */
#include "app/settings/account_dialog.h"

#include "app/async/next_emission.h"
#include "app/async/task_runner.h"
#include "app/services/host_plugins.h"
#include "app/services/window_controls.h"
#include "app/settings/account_avatar.h"
#include "app/settings/account_rules.h"
#include "app/settings/account_sign_out.h"
#include "app/settings/settings_parts.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/inline_controls.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace account_rules;
using Json = CloudProjects::Json;

namespace {

constexpr char kAccountFailed[] = "Could not finish the account action: ";
constexpr char kSmsFailed[] = "Could not open the SMS code dialog: ";
constexpr char kEditFailed[] = "Could not open the account editor: ";

constexpr AppIcon kExternalLink{60057};
constexpr AppIcon kCamera{59988};

const QStringList &avatarStyles() {
    static const QStringList styles{QStringLiteral("Lorelei"), QStringLiteral("Shapes"), QStringLiteral("Personas")};
    return styles;
}

QString avatarsFolder(const AccountDialogServices &services) {
    return services.avatarsDir.isEmpty() ? appAssetsDir() + QStringLiteral("/avatars") : services.avatarsDir;
}

// The file of an asset path "assets/avatars/<name>.png".
QString avatarFile(const AccountDialogServices &services, const QString &assetPath) {
    // Only the file name of the asset path is used, so the same path works with a replacement
    // folder: "assets/avatars/shapes-2.png" becomes "<folder>/shapes-2.png".
    return avatarsFolder(services) + QLatin1Char('/') + QFileInfo(assetPath).fileName();
}

// Reads no more than `limit` bytes and then requires the end of the file, so memory stays bounded
// whatever the file's size. Exactly `limit` bytes pass; one more throws AVATAR_TOO_LARGE. The
// exceptions are meant to reach runAccount(), which shows them.
QByteArray readSmallFile(const QString &path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("could not read the picture file");
    QByteArray bytes = file.read(limit);
    if (file.error() != QFile::NoError) throw std::runtime_error("could not read the picture file");
    if (!file.atEnd()) throw CloudError(413, QStringLiteral("AVATAR_TOO_LARGE"));  // it grew meanwhile
    return bytes;
}

// Decodes the first frame straight at the upload size (long side at most
// 192) and encodes it as PNG.
QByteArray avatarPng(const QByteArray &bytes) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    const QSize original = reader.size();
    // The size comes from the reader before any pixels are decoded, and the target size is worked
    // out from it. A format that cannot report its size is therefore refused like a file that is
    // no picture.
    if (!reader.canRead() || !original.isValid()) throw CloudError(400, QStringLiteral("INVALID_AVATAR"));
    // Must precede read(): the reader then scales as it decodes, and the full-size image need not
    // be held by this function.
    reader.setScaledSize(avatarTargetSize(original));
    const QImage frame = reader.read();
    if (frame.isNull()) throw std::runtime_error("the picture could not be decoded");
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(frame) || png.isEmpty()) throw CloudError(400, QStringLiteral("INVALID_AVATAR"));
    return png;
}

// The call operator hands over to a static coroutine, so the suspended dialog wait refers to no
// chooser object and a temporary chooser may be destroyed meanwhile. An empty answer means the
// user cancelled; a host without file dialogs is an exception instead.
struct PlatformPictureChooser {
    QCoro::Task<std::optional<QString>> operator()() const { return choose(); }
    static QCoro::Task<std::optional<QString>> choose() {
        std::shared_ptr<FileDialogs> dialogs = hostPlugins().fileDialogs;  // kept while the dialog is open
        if (!dialogs) throw std::runtime_error("no file dialog is available");
        QList<FileTypeGroup> groups{
            {QStringLiteral("图片"),
             {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp")}}};
        std::optional<QString> path = co_await dialogs->openFile(groups);
        co_return path;
    }
};

// The avatar choices: up to six equal cells per row, 8 apart both ways,
// each row centred. A width a little short of six cells (a scroll bar's
// worth) narrows the gaps instead of dropping a column, so the grid's height
// does not depend on whether a scroll bar shows.
class CentredGrid : public QWidget {
public:
    explicit CentredGrid(QSize cell, QWidget *parent = nullptr) : QWidget(parent), m_cell(cell) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Makes the surrounding layout ask heightForWidth(), since the number of rows depends on
        // the width given.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Fixes the child's size and asks for a new layout, but does not place it: positions are set
    // in resizeEvent(). Children are therefore added before the grid gets its size.
    void add(QWidget *child) {
        child->setParent(this);
        child->setFixedSize(m_cell);
        m_children << child;
        updateGeometry();
    }
    QSize sizeHint() const override {
        // With cells of 52 the preferred width is 6 × 52 + 5 × 8 = 352.
        const int width = kMaxColumns * m_cell.width() + (kMaxColumns - 1) * kGap;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return m_cell; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int columns = columnsFor(width);
        // Division rounded up: 36 children in 6 columns give 41 / 6 = 6 rows, and 37 give 42 / 6 =
        // 7. Six rows of 52 with five gaps of 8 are 352 high.
        const int rows = int((m_children.size() + columns - 1) / columns);
        return rows * m_cell.height() + qMax(0, rows - 1) * kGap;
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        const int columns = columnsFor(width());
        // At width 340, six cells of 52 leave 28 for five gaps, so each gap is 5. The upper bound
        // keeps spare width from spreading the cells, and a single column has no gap to divide by.
        const int gap = columns > 1 ? qBound(0, (width() - columns * m_cell.width()) / (columns - 1), kGap) : 0;
        for (int i = 0; i < m_children.size(); ++i) {
            const int row = i / columns;
            // The last row may be short, so its own count is used to centre it: 37 children in six
            // columns leave one cell alone in the middle of row seven.
            const int inRow = int(qMin<qsizetype>(columns, m_children.size() - qsizetype(row) * columns));
            const int rowWidth = inRow * m_cell.width() + (inRow - 1) * gap;
            const int x0 = qMax(0, (width() - rowWidth) / 2);
            m_children[i]->move(x0 + (i % columns) * (m_cell.width() + gap), row * (m_cell.height() + kGap));
        }
    }

private:
    static constexpr int kGap = 8;
    static constexpr int kMaxColumns = 6;
    static constexpr int kScrollBarSlack = 16;
    int columnsFor(int width) const {
        // The slack lets six columns of 52 fit from 336 upwards: (336 + 8 + 16) / 60 = 6, while
        // 335 gives 5. The lower bound of 1 also protects the divisions by the column count in
        // heightForWidth() and resizeEvent().
        return qBound(1, (width + kGap + kScrollBarSlack) / (m_cell.width() + kGap), kMaxColumns);
    }

    QSize m_cell;
    QList<QWidget *> m_children;
};

}  // namespace

// ------------------------------------------------------------ pending operation

void PendingOperation::finish() {
    if (m_done) return;
    // Set before the signal, so a slot that asks isDone() already gets true. A second finish()
    // emits nothing.
    m_done = true;
    emit finished();
}

QCoro::Task<> awaitOperation(std::shared_ptr<PendingOperation> operation) {
    // An operation that is already done has sent its signal and will not send it again, so waiting
    // here would not end.
    if (!operation || operation->isDone()) co_return;
    // Nothing (the operation went away) ends the wait as well.
    [[maybe_unused]] const auto finished = co_await nextEmission(operation.get(), &PendingOperation::finished);
}

// ---------------------------------------------------------------- the dialog

QCoro::Task<> AccountDialog::show(QWidget *context, CloudProjects *cloud,
                                  std::shared_ptr<PendingOperation> shellRestore, AccountDialogServices services,
                                  bool barrierDismissible) {
    // The builder runs later than this call, so it gets a guarded pointer and passes null if the
    // client has gone; the dialog then shows the sign-in form.
    QPointer<CloudProjects> client(cloud);
    co_await showAppDialog<bool>(
        context,
        [client, shellRestore, services](DialogRoute *route) { return build(route, client, shellRestore, services); },
        barrierDismissible);
}

QWidget *AccountDialog::build(DialogRoute *route, CloudProjects *cloud, std::shared_ptr<PendingOperation> shellRestore,
                              AccountDialogServices services) {
    // The route is the parent and so owns the controller, which of() relies on when it searches
    // the route's direct children.
    auto *dialog = new AccountDialog(route, cloud, std::move(shellRestore), std::move(services));
    // Creates m_dialog, which is returned below as the route's first content.
    dialog->rebuild();
    // The account is read after the first frame, while still shown.
    QTimer::singleShot(0, dialog, [dialog] {
        if (dialog->isShown()) dialog->restoreAccount();
    });
    return dialog->m_dialog;
}

AccountDialog *AccountDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    return route ? route->findChild<AccountDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QString AccountDialog::avatarAssetPath(const QString &style, int number) {
    // Style "Lorelei" and number 3 give "assets/avatars/lorelei-3.png". The picker sends this path
    // back as its answer, and avatarFile() turns it into a real file.
    return QStringLiteral("assets/avatars/") + style.toLower() + QLatin1Char('-') + QString::number(number) +
           QStringLiteral(".png");
}

AccountDialog::AccountDialog(DialogRoute *route, CloudProjects *cloud, std::shared_ptr<PendingOperation> shellRestore,
                             AccountDialogServices services)
    : QObject(route), m_route(route), m_cloud(cloud), m_shellRestore(std::move(shellRestore)),
      m_services(std::move(services)) {
    route->setCanPop([this] { return mayClose(); });
    // Closed while the browser sign-in waits: the attempt ends at once with
    // "登录已取消。" (shown nowhere) and its port closes.
    connect(route, &AppOverlay::finished, this, [this] {
        if (m_browser) m_browser->stop();
    });
}

AccountDialog::~AccountDialog() {
    // Covers destruction without the finished signal. Dropping the pointer would not be enough,
    // because the waiting coroutine holds the session too.
    if (m_browser) m_browser->stop();
}

bool AccountDialog::isShown() const { return m_route && !m_route->isFinished(); }

// The field is the truth while it exists; m_username carries the text across a rebuild, when there
// is no field.
QString AccountDialog::usernameText() const { return m_usernameField ? m_usernameField->text() : m_username; }

QString AccountDialog::passwordText() const { return m_passwordField ? m_passwordField->text() : m_password; }

void AccountDialog::setPassword(const QString &text) {
    // Both copies are written. Were only one cleared, passwordText() could still return the old
    // password, now or after the next rebuild.
    m_password = text;
    if (m_passwordField) m_passwordField->setText(text);
}

// ---------------------------------------------------------------- views

void AccountDialog::rebuild() {
    // The typed texts are saved first, because usernameText() and passwordText() read the fields
    // whose pointers are cleared next. The lists are emptied so that refresh() cannot reach
    // widgets of the previous view.
    m_username = usernameText();
    m_password = passwordText();
    m_usernameField = nullptr;
    m_passwordField = nullptr;
    m_formButtons.clear();
    m_formActions.clear();
    m_retry = nullptr;
    m_avatar = nullptr;
    m_changeAvatar = nullptr;
    m_rows.clear();
    m_rowActions.clear();
    m_rowValues.clear();
    m_footer.clear();
    m_footerActions.clear();

    const std::optional<QString> username = m_cloud ? m_cloud->username() : std::nullopt;
    // Remembers which view is being built. It has to agree with the client before refresh() runs
    // at the end, or refresh() would call rebuild() again without end.
    m_signedInView = username.has_value();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_signedInView ? profileView(*username) : signInForm());
    m_busyBar = makeBusyBar();
    column->addWidget(m_busyBar);
    m_infoLine = new MessageLine(MessageLine::Kind::Info);
    column->addWidget(m_infoLine);
    m_errorLine = new MessageLine(MessageLine::Kind::Error);
    column->addWidget(m_errorLine);

    // The action goes into a list beside the button, not into its configuration, since refresh()
    // removes and restores it as the window becomes busy and idle. An entry in m_footerActions
    // belongs to the button at the same index in m_footer.
    auto footerButton = [this](const QString &label, ButtonVariant variant, std::function<void()> action) {
        AppButtonConfig config;
        config.label = label;
        config.variant = variant;
        auto *button = new AppButton(config);
        m_footer << button;
        m_footerActions << std::move(action);
        return button;
    };
    QList<QWidget *> actions;
    if (m_signedInView) {
        actions << footerButton(QStringLiteral("退出登录"), ButtonVariant::Outline,
                                [this] { runDetached(signOut(), "Could not sign out: "); });
    } else {
        actions << footerButton(QStringLiteral("注册"), ButtonVariant::Ghost, [this] { authenticate(true); });
        actions << footerButton(QStringLiteral("登录"), ButtonVariant::Primary, [this] { authenticate(false); });
    }

    AppDialogConfig config;
    config.title = m_signedInView ? QStringLiteral("个人中心") : QStringLiteral("登录Orvanel");
    config.body = body;
    config.actions = actions;
    config.closable = true;
    config.accentActions = true;
    config.minWidth = 280;
    config.maxWidth = 392;
    m_dialog = new AppDialog(config);
    // On the first pass the widget reaches the route as build()'s return value; later passes must
    // replace the content themselves.
    if (m_built && m_route) m_route->setContent(m_dialog);
    m_built = true;
    // The new buttons have no handlers until this call installs them.
    refresh();
}

QWidget *AccountDialog::signInForm() {
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    AppTextFieldConfig username;
    username.label = QStringLiteral("用户名");
    username.onSubmit = [this](const QString &) {
        if (m_passwordField) m_passwordField->editor()->setFocus(Qt::TabFocusReason);
    };
    m_usernameField = new AppTextField(username);
    m_usernameField->setText(m_username);
    column->addWidget(m_usernameField);

    AppTextFieldConfig password;
    password.label = QStringLiteral("密码");
    password.obscure = true;
    // Return in the field does not pass through the gated buttons, so the busy flag is tested here
    // as well.
    password.onSubmit = [this](const QString &) {
        if (!m_busy) authenticate(false);
    };
    m_passwordField = new AppTextField(password);
    m_passwordField->setText(m_password);
    column->addWidget(m_passwordField);

    // Follows the footer's scheme: button and action are appended together, and refresh() joins
    // them by index.
    auto linkButton = [this](const QString &label, std::function<void()> action, AppIcon trailing = {}) {
        AppButtonConfig config;
        config.label = label;
        config.variant = ButtonVariant::Ghost;
        config.size = ButtonSize::Small;
        config.trailingIcon = trailing;
        auto *button = new AppButton(config);
        m_formButtons << button;
        m_formActions << std::move(action);
        return button;
    };
    auto *links = new InlineControls(
        {linkButton(QStringLiteral("手机号登录 / 注册"),
                    [this] { runDetached(openAccountSms(AccountSmsPurpose::login), kSmsFailed); }),
         linkButton(
             QStringLiteral("使用浏览器登录"), [this] { signInWithBrowser(); }, kExternalLink),
         linkButton(QStringLiteral("忘记密码"),
                    [this] { runDetached(openAccountSms(AccountSmsPurpose::reset), kSmsFailed); })});
    column->addWidget(links);

    AppButtonConfig retry;
    retry.label = QStringLiteral("重试读取账号");
    retry.variant = ButtonVariant::Ghost;
    retry.size = ButtonSize::Small;
    // Neither its handler nor its visibility is set here; both depend on state that refresh()
    // reads.
    m_retry = new AppButton(retry);
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    return form;
}

// Builds one pressable row and appends to three lists that share an index. A row without a value
// still adds its hidden label to m_rowValues, otherwise the values of later rows would shift.
AppButton *AccountDialog::profileRow(const QString &label, std::optional<QString> value, std::function<void()> action) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *name = new ElidedLabel(label, 14, QFont::Medium);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(name);
    auto *shown = new ElidedLabel(value.value_or(QString()), 14, QFont::Normal, ElidedLabel::Tone::Muted);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setVisible(value.has_value());
    layout->addWidget(shown, 1);
    // The hidden label takes no space in the layout, so a stretch pushes the arrow to the right
    // edge instead.
    if (!value) layout->addStretch(1);
    layout->addWidget(new GlyphIcon(icons::chevronRight, 16));

    AppButtonConfig config;
    config.content = row;
    config.variant = ButtonVariant::Ghost;
    config.expand = true;
    config.padding = QMargins(12, 10, 12, 10);
    // The button's content is a widget of its own and no label is set, so assistive technology
    // needs the name given separately.
    config.accessibleName = label;
    auto *button = new AppButton(config);
    m_rows << button;
    m_rowActions << std::move(action);
    m_rowValues << shown;
    return button;
}

QWidget *AccountDialog::profileView(const QString &username) {
    auto *profile = new QWidget;
    auto *column = new QVBoxLayout(profile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The avatar, with the change button over its lower trailing corner.
    auto *holder = new QWidget;
    holder->setFixedSize(88, 88);
    // Starts without name or picture, which refresh() supplies. At 84 inside a holder of 88 it has
    // a margin of 2 on each side.
    m_avatar = new AccountAvatar({std::nullopt, std::nullopt, 84}, holder);
    m_avatar->move(2, 2);
    // Created after the avatar in the same parent, so it is stacked above it. Its corner at 58, 58
    // puts it flush with the holder's lower right.
    auto *disc = new CardSurface(15, true, holder);
    disc->setFixedSize(30, 30);
    disc->move(88 - 30, 88 - 30);
    AppIconButtonConfig change;
    change.icon = kCamera;
    change.tooltip = QStringLiteral("更换头像");
    change.size = ButtonSize::ExtraSmall;
    change.iconSize = 14;
    m_changeAvatar = new AppIconButton(change, disc);
    m_changeAvatar->move((30 - m_changeAvatar->sizeHint().width()) / 2, (30 - m_changeAvatar->sizeHint().height()) / 2);
    column->addWidget(holder, 0, Qt::AlignHCenter);

    auto *group = new CardSurface(12, true);
    auto *rows = new QVBoxLayout(group);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    // The order of the rows from here on has to match the list of values in refresh(), which
    // updates them by position.
    const QString nickname = m_cloud ? m_cloud->nickname().value_or(username) : username;
    rows->addWidget(profileRow(QStringLiteral("昵称"), nickname,
                               [this] { runDetached(editProfile(AccountEdit::nickname), kEditFailed); }));
    rows->addWidget(new DividerLine);
    rows->addWidget(profileRow(QStringLiteral("手机号"), maskedPhone(m_cloud ? m_cloud->phone() : std::nullopt),
                               [this] { runDetached(editProfile(AccountEdit::phone), kEditFailed); }));
    rows->addWidget(new DividerLine);
    rows->addWidget(profileRow(QStringLiteral("找回手机号"),
                               maskedPhone(m_cloud ? m_cloud->recoveryPhone() : std::nullopt),
                               [this] { runDetached(openAccountSms(AccountSmsPurpose::bind), kSmsFailed); }));
    rows->addWidget(new DividerLine);
    rows->addWidget(profileRow(QStringLiteral("修改密码"), std::nullopt,
                               [this] { runDetached(editProfile(AccountEdit::password), kEditFailed); }));
    column->addWidget(group);
    return profile;
}

void AccountDialog::refresh() {
    if (!m_dialog) return;
    const bool signedIn = m_cloud && m_cloud->username();
    // A sign-in, a sign-out or a lost client changes the view. rebuild() ends by calling refresh()
    // again, so the rest of this pass would be wasted work.
    if (signedIn != m_signedInView) {
        rebuild();
        return;
    }
    const bool idle = !m_busy;
    // Both fields are null in the profile view.
    for (AppTextField *field : {m_usernameField, m_passwordField}) {
        if (!field) continue;
        AppTextFieldConfig config = field->config();
        config.enabled = idle;
        field->applyConfig(std::move(config));
    }
    // Gives the button its action while idle and an empty one while busy. The configuration is
    // read back first so that label, variant and content stay as they were built.
    auto gate = [idle](AppButton *button, const std::function<void()> &action) {
        AppButtonConfig config = button->config();
        config.onPressed = idle ? action : nullptr;
        button->applyConfig(std::move(config));
    };
    for (int i = 0; i < m_formButtons.size(); ++i)
        gate(m_formButtons[i], m_formActions[i]);
    if (m_retry) {
        // Offered while the account has not been read and some error is showing, whichever action
        // caused it.
        m_retry->setVisible(!m_accountRead && m_error.has_value());
        gate(m_retry, [this] { restoreAccount(); });
    }
    if (m_avatar && m_cloud) {
        // The avatar compares the bytes with those it has, so repeating this on each refresh does
        // not decode an unchanged picture again.
        m_avatar->applyConfig({m_cloud->nickname() ? m_cloud->nickname() : m_cloud->username(), m_cloud->avatar(), 84});
        AppIconButtonConfig change = m_changeAvatar->config();
        change.onPressed = idle ? std::function<void()>(
                                      [this] { runDetached(chooseAvatar(), "Could not change the avatar: "); })
                                : nullptr;
        m_changeAvatar->applyConfig(std::move(change));
        // One entry per row, in the order profileView() adds them. The last is empty because the
        // password row shows no value; its label stays hidden.
        const QStringList values{m_cloud->nickname().value_or(m_cloud->username().value_or(QString())),
                                 maskedPhone(m_cloud->phone()), maskedPhone(m_cloud->recoveryPhone()), QString()};
        for (int i = 0; i < m_rowValues.size() && i < values.size(); ++i)
            m_rowValues[i]->setText(values[i]);
    }
    for (int i = 0; i < m_rows.size(); ++i)
        gate(m_rows[i], m_rowActions[i]);
    for (int i = 0; i < m_footer.size(); ++i)
        gate(m_footer[i], m_footerActions[i]);
    m_busyBar->setVisible(m_busy);
    // Nothing in the window moves while the web page is open elsewhere: say where the sign-in goes on.
    m_infoLine->setMessage(m_waitingForBrowser
                               ? std::optional<QString>(QStringLiteral("请在浏览器中完成登录，关闭此窗口可取消。"))
                               : m_info);
    m_errorLine->setMessage(m_error);
    // The close button and the route's own pop test both ask mayClose(), so they agree as soon as
    // the state is refreshed.
    setDialogClosable(m_dialog, mayClose());
}

// ------------------------------------------------------------ operations

QCoro::Task<> AccountDialog::runAccount(std::function<QCoro::Task<>()> action) {
    if (m_busy) co_return;
    QPointer<AccountDialog> self(this);
    // Set before the first wait, so a second press cannot start another action in between. Old
    // messages are cleared in the same refresh.
    m_busy = true;
    m_info.reset();
    m_error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // Kept instead of handled here, so that success and failure share the test below for a
        // window that has closed.
        failure = std::current_exception();
    }
    if (!self || !self->isShown()) co_return;  // closed meanwhile: nothing is touched
    // After a failure the typed password stays for another try; after a success it is wiped from
    // the field and from the saved copy.
    if (failure)
        self->m_error = accountMessage(failure);
    else
        self->setPassword(QString());
    self->m_busy = false;
    self->refresh();
}

void AccountDialog::restoreAccount() {
    runDetached(runAccount([this] { return readAccount(); }), kAccountFailed);
}

QCoro::Task<> AccountDialog::readAccount() {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // If the shell is already restoring the session, the first read waits for that instead of
    // sending a second restore. Later reads go to the client, and only while it has no user.
    if (m_shellRestore && !m_accountRead) {
        co_await awaitOperation(m_shellRestore);
    } else if (cloud && !cloud->userId()) {
        co_await cloud->restore();
    }
    // Not reached when restore() throws, which keeps the retry button available.
    if (self) self->m_accountRead = true;
}

void AccountDialog::authenticate(bool registering) {
    if (m_busy) return;
    // The trimmed name is both checked and sent, so a name of blanks counts as empty.
    const QString username = trimmedInput(usernameText());
    const QString password = passwordText();  // as typed
    if (username.isEmpty() || password.isEmpty()) {
        m_error = QStringLiteral("请输入用户名和密码。");
        refresh();
        return;
    }
    // The length rule applies to new accounts alone; for an existing name the service decides.
    if (registering && !isRegistrationUsername(username)) {
        m_error = QStringLiteral("用户名须为 3–32 个字符。");
        refresh();
        return;
    }
    // The values are captured as copies, so what is sent is what was checked.
    runDetached(runAccount([this, username, password, registering] { return signIn(username, password, registering); }),
                kAccountFailed);
}

QCoro::Task<> AccountDialog::signIn(QString username, QString password, bool registering) {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // An exception, not a plain return: runAccount() would take a return for success and wipe the
    // password with no message.
    if (!cloud) throw CloudNetworkError(CloudNetworkError::Reason::ClientClosed);
    co_await cloud->authenticate(username, password, registering);
    if (self) self->m_accountRead = true;
}

void AccountDialog::signInWithBrowser() {
    runDetached(runAccount([this] { return browserSignIn(); }), kAccountFailed);
}

QCoro::Task<> AccountDialog::browserSignIn() {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    const BrowserLoginOptions options = m_services.browser;
    const std::function<void()> bringToFront = m_services.bringToFront;
    // Until the web page answers, the user may close the dialog instead.
    m_waitingForBrowser = true;
    // Puts up the browser hint; runAccount() refreshed before the flag was set.
    refresh();
    std::shared_ptr<BrowserLoginSession> session;
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        session = co_await BrowserLoginSession::start(options);
        if (self && self->isShown()) {
            // Lets the route's finished handler and the destructor end the wait from outside. The
            // local copy keeps the session alive even if this object is destroyed.
            self->m_browser = session;
            answer = co_await session->result();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed when the window closes during start(): m_browser was not set yet, so the finished
    // handler had nothing to stop.
    if (session && (!self || !self->isShown())) session->stop();  // closed meanwhile
    if (self) {
        self->m_waitingForBrowser = false;
        // Compared first, so that only the session this call started is dropped.
        if (self->m_browser == session) self->m_browser.reset();
    }
    // Held back until the waiting flag and the session were cleared, so runAccount() shows the
    // error in a window that no longer says to use the browser.
    if (failure) std::rethrow_exception(failure);
    // An answer that came as the dialog closed is not installed: closing cancelled it.
    if (!self || !self->isShown() || !answer || !cloud) co_return;
    self->refresh();  // no closing while the session is installed
    co_await cloud->startSession(std::move(*answer));
    // The session belongs to the client and stays installed even if this window has gone; only the
    // window's own steps are skipped.
    if (!self) co_return;
    self->m_accountRead = true;
    // The browser has the focus at this point, so the application is raised, through the supplied
    // function if there is one.
    if (bringToFront)
        bringToFront();
    else
        WindowControls::instance().bringToFront();
}

QCoro::Task<> AccountDialog::signOut() {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // The user's id is noted before the question and compared after it, because the client's
    // account may change while the question is open.
    const std::optional<QString> user = cloud ? cloud->userId() : std::nullopt;
    if (!user || m_busy) co_return;
    const bool confirmed = co_await confirmAccountSignOut(m_dialog);
    // Only the account that was asked about is signed out.
    if (!confirmed || !self || !self->isShown() || !cloud || cloud->userId() != user) co_return;
    // The question itself is asked outside the busy flag. If another action has started meanwhile,
    // runAccount() returns at once and nobody is signed out.
    co_await self->runAccount([self] { return self->signOutNow(); });
}

QCoro::Task<> AccountDialog::signOutNow() {
    QPointer<CloudProjects> cloud = m_cloud;
    // With no client there is nothing to sign out, so this counts as success, unlike in signIn().
    if (!cloud) co_return;
    co_await cloud->signOut();
}

QCoro::Task<> AccountDialog::openAccountSms(AccountSmsPurpose purpose) {
    if (m_busy) co_return;
    QPointer<AccountDialog> self(this);
    const QString username = trimmedInput(usernameText());
    const bool done = co_await SmsCodeDialog::show(m_dialog, m_cloud, purpose, username, m_services.sms);
    // A cancelled code dialog leaves messages and typed text as they were.
    if (!done || !self || !self->isShown()) co_return;
    // After a login or a reset the typed password has no further use; binding a recovery phone
    // does not concern it.
    if (purpose != AccountSmsPurpose::bind) self->setPassword(QString());
    self->m_error.reset();
    self->m_accountRead = true;
    switch (purpose) {
    case AccountSmsPurpose::bind: self->m_info = QStringLiteral("已绑定找回手机号。"); break;
    case AccountSmsPurpose::reset: self->m_info = QStringLiteral("密码已重置，请用新密码登录。"); break;
    case AccountSmsPurpose::login: self->m_info.reset(); break;
    }
    // After a login this also switches to the profile view, once the client reports a user name.
    self->refresh();
}

QCoro::Task<> AccountDialog::editProfile(AccountEdit item) {
    if (m_busy) co_return;
    QPointer<AccountDialog> self(this);
    const bool saved = co_await AccountEditor::show(m_dialog, m_cloud, item);
    if (!self || !self->isShown()) co_return;
    // Runs even if nothing was saved, as the client may have changed while the editor was open. It
    // comes before the toast because it can replace m_dialog, and the toast should appear on the
    // current one.
    self->refresh();
    if (saved) showAppToast(self->m_dialog, accountEditLabel(item) + QStringLiteral("已更新"));
}

QCoro::Task<> AccountDialog::chooseAvatar() {
    if (m_busy) co_return;
    QPointer<AccountDialog> self(this);
    const AccountDialogServices services = m_services;
    // The answer has three meanings: none when the picker was dismissed, an empty string for an
    // own picture, and otherwise the asset path of a supplied one.
    std::optional<QString> choice = co_await showAppDialog<QString>(
        m_dialog,
        [services](DialogRoute *route) -> QWidget * {
            auto *grid = new CentredGrid(QSize(52, 52));
            for (const QString &style : avatarStyles()) {
                // Three styles of twelve make 36 choices, six full rows at the grid's preferred
                // width.
                for (int n = 1; n <= 12; ++n) {
                    const QString path = avatarAssetPath(style, n);
                    QFile file(avatarFile(services, path));
                    std::optional<QByteArray> picture;
                    // A file that cannot be opened still gets its cell, without a picture.
                    // Choosing it fails later in assetAvatar(), and the error line reports it.
                    if (file.open(QIODevice::ReadOnly)) picture = file.readAll();
                    AppButtonConfig option;
                    option.content = new AccountAvatar({std::nullopt, picture, 52});
                    option.variant = ButtonVariant::Ghost;
                    option.padding = QMargins();
                    option.minWidth = 52;
                    option.minHeight = 52;
                    option.toolTip = QStringLiteral("选择 ") + style + QStringLiteral(" 头像 ") + QString::number(n);
                    option.accessibleName = option.toolTip;
                    // The path is captured by value, since the loop variable is gone when the
                    // button is pressed.
                    option.onPressed = [route, path] { route->popWith(path); };
                    grid->add(new AppButton(option));
                }
            }
            AppButtonConfig upload;
            upload.label = QStringLiteral("上传头像");
            upload.variant = ButtonVariant::Outline;
            // An answer without an asset path asks for an upload.
            upload.onPressed = [route] { route->popWith(QString()); };
            AppDialogConfig config;
            config.title = QStringLiteral("选择头像");
            config.body = grid;
            config.actions = {new AppButton(upload)};
            config.closable = true;
            config.accentActions = false;
            config.minWidth = 280;
            config.maxWidth = 496;
            return new AppDialog(config);
        },
        true);
    if (!choice || !self || !self->isShown()) co_return;
    if (choice->isEmpty()) {
        // The busy flag is taken only now, after the picker has closed, and it covers the file
        // dialog as well as the upload.
        co_await self->runAccount([self] { return self->uploadAvatar(); });
    } else {
        const QString path = *choice;
        co_await self->runAccount([self, path] { return self->assetAvatar(path); });
    }
}

QCoro::Task<> AccountDialog::assetAvatar(QString path) {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // Read before the first wait, while this object is certain to exist. An unreadable file
    // throws, and runAccount() shows the failure without anything being sent.
    const QByteArray picture = readSmallFile(avatarFile(m_services, path), kMaxAvatarFileBytes);
    if (!cloud) co_return;
    co_await cloud->updateAvatar(picture);  // sent unchanged
    if (self && self->isShown()) showAppToast(self->m_dialog, QStringLiteral("头像已更新"));
}

QCoro::Task<> AccountDialog::uploadAvatar() {
    QPointer<AccountDialog> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    // Copied into the frame, so the chooser outlives this dialog if the window is closed while the
    // file dialog is open.
    const std::function<QCoro::Task<std::optional<QString>>()> choose = m_services.choosePicture
                                                                            ? m_services.choosePicture
                                                                            : PlatformPictureChooser{};
    const std::optional<QString> path = co_await choose();
    if (!path || !self || !cloud) co_return;  // cancelled: no message
    // Refused from its length alone, before a byte is read.
    if (QFileInfo(*path).size() >= kMaxAvatarFileBytes) throw CloudError(413, QStringLiteral("AVATAR_TOO_LARGE"));
    // Unlike a supplied avatar, the chosen file is not sent as it stands: the client gets a PNG
    // reduced to at most 192 on its long side. A file that is no picture throws here, before any
    // request is made.
    QByteArray png = avatarPng(readSmallFile(*path, kMaxAvatarFileBytes));
    co_await cloud->updateAvatar(png);
    if (self && self->isShown()) showAppToast(self->m_dialog, QStringLiteral("头像已更新"));
}
