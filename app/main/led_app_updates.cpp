/*
 * Takes an update from the check through the download to opening the folder that holds it. The
 * steps are chained by results rather than by direct calls: onUpdateResult receives what the
 * updater found, opens the matching dialog, and that dialog's button starts the next step.
 * m_updateProgress is shared by all of them; its busy flag is set during a check or download,
 * which turns away a further check and holds back error dialogs. Coroutines test their QPointers
 * again after waiting, since the shell or the updater may be gone.
 */
#include "app/main/led_app.h"

#include "app/async/task_runner.h"
#include "app/build_config.h"
#include "app/services/updater.h"
#include "app/settings/about_dialog.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"

#include <QVBoxLayout>

// The user's side of updating: the silent check after start, manual checks,
// the dialogs for the updater's results, the download with its progress in
// About, and About itself.

namespace {

QString currentVersion() { return QString::fromLatin1(buildconfig::kVersion); }

// The label has no parent yet, so the caller must put it into a layout or dialog that takes it
// over. Wrapping lets long release notes fit the dialog's maximum width.
AppLabel *bodyText(const QString &text) {
    auto *label = new AppLabel(text, AppLabel::Tone::Foreground);
    label->setWordWrap(true);
    return label;
}

// Common frame of the update, install and message dialogs. As it is closable, a dialog can end
// without any of its action buttons, and callers that wait for an answer must allow for that.
AppDialogConfig messageConfig(const QString &title, QWidget *body, QList<QWidget *> actions) {
    AppDialogConfig config;
    config.title = title;
    config.body = body;
    config.actions = std::move(actions);
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = 560;
    return config;
}

}  // namespace

void LedApp::openAbout() {
    QPointer<LedApp> self(this);
    AboutDialogConfig config;
    config.version = currentVersion();
    config.progress = m_updateProgress;
    config.onCheckUpdate = [self] {
        if (self) runDetached(self->checkUpdate(false), "Could not check for updates: ");
    };
    runDetached(showSettingsDialog([config](DialogRoute *route) { return AppAboutDialog::build(route, config); }),
                "Could not show About: ");
}

QCoro::Task<> LedApp::checkUpdate(bool silent) {
    // Busy covers a running download as well as a check; the request is dropped, not queued.
    if (m_updateProgress->value().busy || !m_updater) co_return;
    QPointer<LedApp> self(this);
    QPointer<Updater> updater = m_updater;
    m_updateProgress->setValue({true, std::nullopt});
    const std::optional<UpdateInfo> info = co_await updater->check(!silent);
    if (!self || !updater) co_return;
    self->m_updateProgress->setValue({false, std::nullopt});
    // A newer release comes as a result of its own; only "none" is said here.
    if (!silent && info && updater->latest() && Updater::compareVersion(info->version, currentVersion()) <= 0)
        self->showMessage(QStringLiteral("已是最新版本"),
                          QStringLiteral("当前 v%1 已是最新，无需更新。").arg(currentVersion()));
}

void LedApp::onUpdateResult(const UpdateResult &result) {
    // Results that arrive while the shell is hidden are dropped, not kept for later.
    if (!isVisible()) return;
    switch (result.status) {
    case UpdateStatus::Update:
        if (result.info) showUpdateDialog(*result.info);
        break;
    case UpdateStatus::Downloaded: runDetached(confirmInstall(result.message), "Could not offer the install: "); break;
    case UpdateStatus::Error:
        // A step that is still running says it itself once it returns.
        if (!m_updateProgress->value().busy) showMessage(QStringLiteral("更新失败"), result.message);
        break;
    case UpdateStatus::Latest:
    case UpdateStatus::Started: break;
    }
}

void LedApp::showUpdateDialog(const UpdateInfo &info) {
    QPointer<LedApp> self(this);
    // Opened directly instead of through showSettingsDialog, which drops a dialog while another is
    // open: a check started from About would otherwise find a release and show nothing.
    openAppDialog(
        this,
        [self, info](DialogRoute *route) -> QWidget * {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            if (!info.notes.isEmpty()) column->addWidget(bodyText(info.notes));
            column->addWidget(bodyText(QStringLiteral("当前版本：v") + currentVersion()));
            auto *later = dialogFooterButton(QStringLiteral("暂不更新"), ButtonVariant::Secondary,
                                             [route] { route->pop(); });
            auto *update = dialogFooterButton(QStringLiteral("下载并更新"), ButtonVariant::Primary, [route, self] {
                route->pop();
                if (self) runDetached(self->startDownload(), "Could not download the update: ");
            });
            return new AppDialog(messageConfig(QStringLiteral("发现新版本 v") + info.version, body, {later, update}));
        },
        true);
}

QCoro::Task<> LedApp::startDownload() {
    if (!m_updater) co_return;
    QPointer<LedApp> self(this);
    QPointer<Updater> updater = m_updater;
    // Starts with a fraction of 0.0, whereas a check sets busy with no fraction at all.
    m_updateProgress->setValue({true, 0.0});
    // The updater holds this handler and can outlive the shell, hence the guarded pointer. Each
    // report replaces the whole value, so busy has to be passed again with the fraction.
    updater->onProgress = [self](double fraction) {
        if (self) self->m_updateProgress->setValue({true, fraction});
    };
    const std::optional<QString> path = co_await updater->download();
    if (!self) co_return;
    self->m_updateProgress->setValue({false, std::nullopt});
    // Only failure is told here; success goes on through the Downloaded result, which leads to
    // confirmInstall. Errors reported while busy is set were skipped by onUpdateResult, so this is
    // the one dialog for them.
    if (!path)
        self->showMessage(QStringLiteral("下载失败"), QStringLiteral("安装包下载失败，请稍后重试或前往官网手动下载。"));
}

// The path is taken by value because the coroutine needs it after the user's answer, when the
// result it came from may no longer exist.
QCoro::Task<> LedApp::confirmInstall(QString path) {
    QPointer<LedApp> self(this);
    QPointer<Updater> updater = m_updater;
    // Nothing downloaded is run here: the user gets the file's folder.
    const std::optional<bool> answer = co_await showAppDialog<bool>(
        this,
        [](DialogRoute *route) -> QWidget * {
            auto *body = bodyText(QStringLiteral("安装包已下载完成，即将打开它所在的文件夹。\n\n"
                                                 "请用其中的新版本替换当前程序完成更新。"));
            auto *later = dialogFooterButton(QStringLiteral("稍后再说"), ButtonVariant::Secondary,
                                             [route] { route->popWith(false); });
            auto *open = dialogFooterButton(QStringLiteral("打开所在文件夹"), ButtonVariant::Primary,
                                            [route] { route->popWith(true); });
            return new AppDialog(messageConfig(QStringLiteral("安装包已就绪"), body, {later, open}));
        },
        true);
    // Comparing with true stops on false and on an empty optional alike, so a dialog that ends
    // without an answer counts as declining.
    if (answer != true || !self || !updater) co_return;
    const bool started = co_await updater->install(path);
    if (started && self && self->isVisible())
        self->showMessage(QStringLiteral("正在安装"),
                          QStringLiteral("安装包所在的文件夹已打开，请用其中的新版本替换当前程序完成更新。"));
}

// Does not wait for the dialog to be closed, and does nothing while the shell is hidden. The
// builder holds its own copies of both texts, so callers may pass temporaries.
void LedApp::showMessage(const QString &title, const QString &text) {
    if (!isVisible()) return;
    openAppDialog(
        this,
        [title, text](DialogRoute *route) -> QWidget * {
            auto *ok = dialogFooterButton(QStringLiteral("知道了"), ButtonVariant::Primary, [route] { route->pop(); });
            return new AppDialog(messageConfig(title, bodyText(text), {ok}));
        },
        true);
}
