/*
 * Builds the About window once and afterwards changes just its update button and progress bar. The
 * state object is a child of the route, so of() can find it from a widget inside the dialog and it
 * is destroyed with the route. Progress arrives through the shared holder, whose change signal
 * leads to refresh(), which reads the current value again instead of receiving it. Pressing the
 * update button calls back into the shell, while the website button starts a detached coroutine
 * that may outlive the window.
 */
#include "app/settings/about_dialog.h"

#include "app/async/task_runner.h"
#include "app/build_config.h"
#include "app/settings/settings_parts.h"
#include "app/theme/app_fonts.h"
#include "app/theme/theme_host.h"
#include "app/widgets/accessibility.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_toast.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

void UpdateProgressHolder::setValue(const UpdateProgress &value) {
    // An equal value emits nothing, so repeated reports of the same progress do not restyle the
    // button.
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

QWidget *AppAboutDialog::build(DialogRoute *route, AboutDialogConfig config) {
    auto *state = new AppAboutDialog(route, std::move(config));
    return state->buildDialog();
}

AppAboutDialog *AppAboutDialog::of(const QWidget *widget) {
    DialogRoute *route = DialogRoute::of(widget);
    // Direct children only, so a state object deeper in the tree, belonging to something else, is
    // not picked up. Null when the widget is in no route or the route shows another dialog.
    return route ? route->findChild<AppAboutDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

AppAboutDialog::AppAboutDialog(DialogRoute *route, AboutDialogConfig config)
    : QObject(route), m_route(route), m_config(std::move(config)) {
    if (m_config.homePage.isEmpty()) m_config.homePage = QUrl(QString::fromLatin1(buildconfig::kHomePage));
    // The website counts as not opened when the command says so by its
    // status, not only when it cannot be started.
    if (!m_config.opener) m_config.opener = systemBrowserOpener(std::chrono::seconds(10), true);
    // With this object as the connection's context, the link ends when either side is destroyed.
    // Without a holder the window stays in its idle state.
    if (m_config.progress) connect(m_config.progress, &UpdateProgressHolder::changed, this, &AppAboutDialog::refresh);
}

QWidget *AppAboutDialog::buildDialog() {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new DividerLine);
    column->addSpacing(8);

    auto *icon = new QLabel;
    icon->setAccessibleName(QStringLiteral("Orvanel"));
    // Scaled to the screen's pixels and told so: a 116-pixel picture of ratio
    // 1 would be laid out at 116 points and show only its top-left quarter.
    const qreal ratio = icon->devicePixelRatioF();
    // At a ratio of 2 the picture is scaled to 116 × 116 pixels and, with the ratio set on it,
    // still takes up 58 × 58 points.
    QPixmap picture = QPixmap(QDir(appAssetsDir()).filePath(QStringLiteral("images/app-icon.png")))
                          .scaled((QSizeF(58, 58) * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(ratio);
    icon->setPixmap(picture);
    icon->setFixedSize(58, 58);
    icon->setObjectName(QStringLiteral("appIcon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *name = new AppLabel(QStringLiteral("Orvanel"), AppLabel::Tone::Foreground, 20, QFont::DemiBold);
    markAsHeading(name);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    auto *version = new AppLabel(QStringLiteral("版本 ") + m_config.version, AppLabel::Tone::Muted, 13);
    version->setAlignment(Qt::AlignHCenter);
    version->setObjectName(QStringLiteral("versionLabel"));
    column->addWidget(version);

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    AppButtonConfig website;
    website.label = QStringLiteral("官网");
    website.variant = ButtonVariant::Ghost;
    website.size = ButtonSize::Small;
    website.trailingIcon = icons::chevronRight;
    website.onPressed = [this] { runDetached(openWebsite(), "Could not open the website: "); };
    m_website = new AppButton(website);
    AppButtonConfig update;
    update.label = QStringLiteral("检查更新");
    update.variant = ButtonVariant::Ghost;
    update.size = ButtonSize::Small;
    // Made without a handler: refresh() installs it, because it depends on whether the shell is
    // busy.
    m_update = new AppButton(update);
    row->addStretch(1);
    row->addWidget(m_website);
    row->addWidget(m_update);
    row->addStretch(1);
    column->addWidget(buttons);

    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(4);
    column->addWidget(m_bar);

    AppDialogConfig config;
    config.title = QStringLiteral("关于Orvanel");
    config.body = body;
    config.closable = true;
    config.minWidth = 280;
    config.maxWidth = 320;
    m_dialog = new AppDialog(config);
    // A quiet header: the title small and muted, the close button named for
    // this window.
    m_dialog->titleLabel()->setFont(uiFont(13, QFont::DemiBold));
    QPalette muted = m_dialog->titleLabel()->palette();
    muted.setColor(QPalette::WindowText, ThemeHost::themeOf(m_dialog).colors.mutedForeground);
    m_dialog->titleLabel()->setPalette(muted);
    // The button's present configuration is taken and changed, so whatever AppDialog put there
    // besides the tooltip is kept.
    AppIconButtonConfig close = m_dialog->closeButton()->config();
    close.tooltip = QStringLiteral("关闭关于窗口");
    m_dialog->closeButton()->applyConfig(close);
    m_dialog->closeButton()->setAccessibleName(close.tooltip);
    // Has to come last: refresh() returns at once while m_dialog is null and then uses the update
    // button and the bar without testing them.
    refresh();
    return m_dialog;
}

void AppAboutDialog::refresh() {
    if (!m_dialog) return;
    // The holder is a guarded pointer; if it has gone, the default value reads as idle.
    const UpdateProgress progress = m_config.progress ? m_config.progress->value() : UpdateProgress{};
    AppButtonConfig update = m_update->config();
    // The fraction tells the two kinds of work apart: busy without one is a check, busy with one
    // is a download. A download whose size is unknown and so reports no fraction therefore reads
    // as a check.
    update.label = !progress.busy      ? QStringLiteral("检查更新")
                   : progress.progress ? QStringLiteral("正在下载")
                                       : QStringLiteral("正在检查更新");
    if (progress.busy) {
        update.onPressed = nullptr;
    } else {
        update.onPressed = [this] {
            // Copied before the call, so the function object stays alive even if the callback
            // closes this window and destroys its configuration.
            const auto check = m_config.onCheckUpdate;
            if (check) check();
        };
    }
    m_update->applyConfig(std::move(update));
    m_bar->setVisible(progress.busy);
    if (progress.progress) {
        m_bar->setRange(0, 1000);
        // The bar counts in thousandths: 0.4567 becomes 457. Clamping keeps a fraction slightly
        // above 1 inside the range, since QProgressBar ignores values outside it.
        m_bar->setValue(qRound(std::clamp(*progress.progress, 0.0, 1.0) * 1000));
    } else {
        // Equal minimum and maximum of 0 turn a QProgressBar into a moving busy indicator.
        m_bar->setRange(0, 0);  // no value while checking
    }
}

QCoro::Task<> AppAboutDialog::openWebsite() {
    QPointer<AppAboutDialog> self(this);
    // The opener and the address are copied into the coroutine's frame, because this object may be
    // destroyed while the browser command is awaited.
    const BrowserOpener opener = m_config.opener;
    const QString address = m_config.homePage.toString(QUrl::FullyEncoded);
    const bool opened = co_await opener(address);
    // The guarded pointer is tested before any member is read. A window already closed gets no
    // message, as m_dialog is a plain pointer that is used only while the route is open.
    if (opened || !self || !self->m_route || self->m_route->isFinished()) co_return;
    showAppToast(self->m_dialog, QStringLiteral("无法打开官网"), std::chrono::seconds(5), true);
}
