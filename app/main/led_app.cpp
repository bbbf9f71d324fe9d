#include "app/main/led_app.h"

#include "app/async/task_runner.h"

#include "app/build_config.h"
#include "app/cloud/account_entry.h"
#include "app/effect/screen/effect_screen.h"
#include "app/quote/screen/quote_screen.h"
#include "app/services/cloud_projects.h"
#include "app/services/method_channel.h"
#include "app/services/preference_file.h"
#include "app/services/updater.h"
#include "app/settings/about_dialog.h"
#include "app/services/window_controls.h"
#include "app/settings/account_dialog.h"
#include "app/settings/account_sign_out.h"
#include "app/settings/appearance_dialog.h"
#include "app/settings/edit_shortcuts_dialog.h"
#include "app/settings/settings_menu.h"
#include "app/theme/motion_policy.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/workbench_chrome.h"
#include "app/widgets/workbench_sidebar.h"

#include <QApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>

// Paints the tool area's background over the newly shown tool at 1 - opacity,
// which looks like the tool fading in without an opacity effect on the page.
class ToolFadeOverlay : public QWidget {
public:
    explicit ToolFadeOverlay(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void setOpacity(double opacity) {
        m_opacity = opacity;
        setVisible(m_opacity < 1.0);
        if (isVisible()) raise();
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QColor cover = workbenchColorsOf(ThemeHost::themeOf(this)).sidebar;
        cover.setAlphaF(static_cast<float>(std::clamp(1.0 - m_opacity, 0.0, 1.0)));
        painter.fillRect(rect(), cover);
    }

private:
    double m_opacity = 1.0;
};

// The rail's background fills its whole height in the sidebar colour; below
// the title bar it has a 1-pixel border on its right edge.
class ToolRail : public QWidget {
public:
    explicit ToolRail(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("toolRail")); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const Theme &theme = ThemeHost::themeOf(this);
        painter.fillRect(rect(), workbenchColorsOf(theme).sidebar);
        painter.fillRect(QRect(width() - 1, LedApp::kTitleBarHeight, 1, height() - LedApp::kTitleBarHeight),
                         theme.colors.border);
    }
};

namespace {

QCoro::Task<> completed() { co_return; }

std::optional<int> &startUpUpdateCheckDelay() {
    static std::optional<int> delay;
    return delay;
}

}  // namespace

LedApp::LedApp(QWidget *parent, CloudProjects *cloud, Updater *updater) : QWidget(parent) {
    setObjectName(QStringLiteral("LedApp"));
    m_appearance = new AppearanceHolder(this);
    m_updateProgress = new UpdateProgressHolder(this);
    m_updater = updater ? updater : &Updater::instance();
    // The process's one cloud client, and its account changes.
    m_cloud = cloud ? cloud : new CloudProjects(this);
    connect(m_cloud, &CloudProjects::userIdChanged, this, &LedApp::onAccountChanged);
    // Restore the saved session.
    startAccountRestore();
    // The desktop channel: every message from the host gets an empty answer.
    QPointer<LedApp> self(this);
    desktopChannel().setLibraryHandler([self](const QString &method, const QVariant &) {
        if (self && method == QLatin1String("openSettings")) self->openSettings();
        return MethodResponse::success();
    });
    // The records panels' way into the account dialog: one settings dialog at
    // a time, without the shell's restore.
    setShowAccountDialog([self](QWidget *) -> QCoro::Task<> {
        if (!self) return completed();
        return self->openAccountDialog(false);
    });
    // The custom quote catalog, read signed out until the restore lands.
    runDetached(refreshCustomCatalog(), "Could not sync custom quote catalog: ");
    runDetached(restoreAppearance(), "Could not restore appearance: ");
    runDetached(restoreEditShortcuts(), "Could not restore shortcuts: ");
    // The desktop's light or dark look, for the mode that follows it.
    connect(&SystemAppearance::instance(), &SystemAppearance::changed, this, &LedApp::applyTheme);
    // The updater's results, and a silent check shortly after start.
    connect(m_updater, &Updater::result, this, &LedApp::onUpdateResult);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this,
            [this] { runDetached(checkUpdate(true), "Could not check for updates: "); });
    m_updateTimer->start(startUpUpdateCheckDelay().value_or(kStartUpUpdateCheckMs));

    WindowActions::install({[](QWidget *) { WindowControls::instance().startDrag(); },
                            [](QWidget *) { WindowControls::instance().toggleMaximize(); }});
    buildWorkspace();
    qApp->installEventFilter(this);
    refresh();
}

void LedApp::setStartUpUpdateCheckDelayForTesting(std::optional<int> ms) { startUpUpdateCheckDelay() = ms; }

LedApp::~LedApp() {
    m_updateTimer->stop();
    if (m_updater) {
        disconnect(m_updater, nullptr, this, nullptr);
        m_updater->onProgress = nullptr;
        m_updater->dispose();
    }
    qApp->removeEventFilter(this);
    disconnect(m_cloud, nullptr, this, nullptr);
    desktopChannel().setLibraryHandler({});
    setShowAccountDialog({});
    WindowActions::restoreDefaults();
}

void LedApp::startAccountRestore() {
    if (m_accountRestore) return;
    m_accountRestore = std::make_shared<PendingOperation>();
    runDetached(restoreCloudAccount(), "Could not restore the account: ");
}

QCoro::Task<> LedApp::restoreCloudAccount() {
    QPointer<LedApp> self(this);
    const std::shared_ptr<PendingOperation> restore = m_accountRestore;
    try {
        co_await m_cloud->restore();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Could not restore cloud account: " << e.what();
    }
    // Whoever waits for it (an open account dialog) goes on now.
    if (restore) restore->finish();
    if (!self) co_return;
    if (m_accountRestore == restore) m_accountRestore.reset();
    refresh();
}

void LedApp::onAccountChanged() {
    // The previous account's catalog is never shown while the new one loads.
    m_customCatalog = CustomQuoteCatalog::empty();
    runDetached(refreshCustomCatalog(), "Could not sync custom quote catalog: ");
    refresh();
}

nlohmann::ordered_json LedApp::quoteDrawing() const {
    // The quotation tool reaches the drawing tool's state through the shell;
    // a validation failure reaches the caller unchanged.
    if (!m_drawing) throw std::runtime_error("the drawing tool is not available");
    return m_drawing->quoteDrawing().toJson();
}

void LedApp::buildWorkspace() {
    // The application's host: overlays live on the window, outside this
    // widget, and stock widgets follow the application palette.
    m_themeHost = &ThemeHost::global();
    m_chrome = new WorkbenchChrome(this);

    m_rail = new ToolRail(this);
    m_rail->setFixedWidth(kRailWidth);
    auto *railColumn = new QVBoxLayout(m_rail);
    railColumn->setContentsMargins(0, kTitleBarHeight + 4, 0, 12);
    railColumn->setSpacing(4);
    for (const auto &info : allTools()) {
        const Tool tool = info.tool;
        AppIconButtonConfig config;
        config.tooltip = QString::fromUtf16(info.label);
        config.size = ButtonSize::Large;
        config.iconSize = 24;
        config.selected = false;
        config.icon = AppIcon::outline(static_cast<int>(info.outlineIcon));
        config.onPressed = [this, tool] { switchTool(tool); };
        auto *button = new AppIconButton(config, m_rail);
        railColumn->addWidget(button, 0, Qt::AlignHCenter);
        m_toolButtons << button;
    }
    railColumn->addStretch(1);

    // The settings entry sits at the foot of the rail: 44 wide, 4 from the
    // start edge and 6 from the bottom.
    m_settingsMenu = new SettingsMenu(settingsEntry(), this);

    m_toolArea = new QWidget(this);
    m_stack = new QStackedWidget(m_toolArea);
    auto *toolLayout = new QVBoxLayout(m_toolArea);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->addWidget(m_stack);
    m_drawing = new DrawingScreen(m_cloud, m_stack);
    m_effect = new EffectScreen(m_cloud, m_stack);
    m_quote = new QuoteScreen(m_cloud, [this] { return quoteDrawing(); }, m_stack);
    m_stack->addWidget(m_drawing);
    m_stack->addWidget(m_effect);
    m_stack->addWidget(m_quote);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    row->addWidget(m_toolArea, 1);

    m_fade = new ToolFadeOverlay(m_stack);
    m_toolTransition = new QVariantAnimation(this);
    m_toolTransition->setDuration(kToolFadeMs);
    m_toolTransition->setStartValue(0.0);
    m_toolTransition->setEndValue(1.0);
    connect(m_toolTransition, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value.toDouble());
        m_fade->setOpacity(0.65 + 0.35 * eased);
    });

    m_sidebarAnimation = new QVariantAnimation(this);
    m_sidebarAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_sidebarAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_sidebarProgress = value.toDouble();
        applyChrome();
    });

    m_titleBar = new WorkbenchTitleBar(this);
    m_titleBar->raise();
    m_settingsMenu->raise();
}

void LedApp::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_titleBar->setGeometry(0, 0, width(), kTitleBarHeight);
    m_settingsMenu->move(4, height() - 6 - m_settingsMenu->height());
    m_fade->setGeometry(m_stack->rect());
    applyChrome();
}

int LedApp::sidebarWidthFor(Tool tool, int windowWidth) {
    const int available = windowWidth - kRailWidth;
    if (tool == Tool::Video || available >= 680) return static_cast<int>(WorkbenchSidebar::widthFor(available));
    return 0;
}

void LedApp::applyTheme() {
    // Dark follows the desktop in the system mode; the flat variant shows
    // while the navigation is collapsed and no settings dialog is open. The
    // theme host is the only writer of the application palette.
    const Appearance &appearance = m_appearance->value();
    const bool dark = appearance.mode == AppearanceMode::Dark ||
                      (appearance.mode == AppearanceMode::System && SystemAppearance::instance().isDark());
    const bool flat = m_navigationCollapsed && !m_settingsDialogOpen;
    const Theme theme =
        dark   ? withWorkbenchColors(themeWithAccent(appDarkTheme(), appearance.accent), WorkbenchColors::dark())
        : flat ? withWorkbenchColors(themeWithAccent(flatWorkbenchTheme(), appearance.accent), WorkbenchColors::flat())
               : withWorkbenchColors(themeWithAccent(appLightTheme(), appearance.accent), WorkbenchColors::light());
    m_themeHost->setTheme(theme, isVisible() ? workbenchMotionDuration(this) : 0);
}

void LedApp::applyChrome() {
    WorkbenchChromeConfig config;
    config.railWidth = kRailWidth;
    config.sidebarWidth = sidebarWidthFor(m_history.current(), width());
    config.progress = m_sidebarProgress;
    config.collapsed = m_navigationCollapsed;
    config.onToggleSidebar = [this] { toggleSidebar(); };
    if (m_history.canGoBack()) config.onBack = [this] { moveInHistory(-1); };
    if (m_history.canGoForward()) config.onForward = [this] { moveInHistory(+1); };
    m_chrome->applyConfig(std::move(config));
}

void LedApp::refresh() {
    if (!m_stack) return;
    const Tool current = m_history.current();
    m_stack->setCurrentIndex(static_cast<int>(current));
    for (int i = 0; i < m_toolButtons.size(); ++i) {
        const auto &info = allTools().at(i);
        const bool selected = info.tool == current;
        AppIconButtonConfig config = m_toolButtons[i]->config();
        config.selected = selected;
        config.icon = selected ? AppIcon::solid(static_cast<int>(info.filledIcon))
                               : AppIcon::outline(static_cast<int>(info.outlineIcon));
        m_toolButtons[i]->applyConfig(std::move(config));
    }
    // Each screen hears of the account, its tool's shared values and whether
    // it is shown through this one call.
    const std::pair<ToolScreen *, Tool> screens[] = {{m_drawing, Tool::Drawing},
                                                     {m_effect, Tool::Video},
                                                     {m_quote, Tool::Quote}};
    for (const auto &[screen, tool] : screens) {
        if (!screen) continue;
        ToolScreenConfig config;
        config.active = current == tool;
        config.userId = m_cloud->userId();
        if (tool == Tool::Quote) config.customCatalog = m_customCatalog;
        if (tool == Tool::Video) config.editShortcuts = m_editShortcuts;
        screen->configure(config);
    }
    m_settingsMenu->applyConfig(settingsEntry());
    applyTheme();
    applyChrome();
    emit shellChanged();
}

void LedApp::switchTool(Tool tool) {
    if (!m_history.switchTo(tool)) return;
    refresh();
    animateToolSwitch();
}

void LedApp::moveInHistory(int delta) {
    if (!m_history.move(delta)) return;
    refresh();
    animateToolSwitch();
}

void LedApp::toggleSidebar() {
    m_navigationCollapsed = !m_navigationCollapsed;
    const double target = m_navigationCollapsed ? 0.0 : 1.0;
    const int duration = workbenchMotionDuration(this);
    m_sidebarAnimation->stop();
    if (duration == 0 || !isVisible()) {
        m_sidebarProgress = target;
    } else {
        m_sidebarAnimation->setDuration(duration);
        m_sidebarAnimation->setStartValue(m_sidebarProgress);
        m_sidebarAnimation->setEndValue(target);
        m_sidebarAnimation->start();
    }
    refresh();
}

void LedApp::animateToolSwitch() {
    ++m_toolFadeCount;
    m_toolTransition->stop();
    if (workbenchMotionDuration(this) == 0) {
        m_fade->setOpacity(1.0);
        return;
    }
    m_fade->setGeometry(m_stack->rect());
    m_fade->setOpacity(0.65);
    m_toolTransition->start();
}

double LedApp::toolOpacity() const { return m_fade ? m_fade->opacity() : 1.0; }

void LedApp::openSettings() { setSettingsMenuOpen(!m_settingsMenuOpen); }

void LedApp::setSettingsMenuOpen(bool open) {
    if (m_settingsDialogOpen || open == m_settingsMenuOpen) return;
    m_settingsMenuOpen = open;
    // A start-up restore that failed gets another attempt at every opening.
    if (open && !m_cloud->userId() && !m_accountRestore) startAccountRestore();
    refresh();
}

SettingsMenuConfig LedApp::settingsEntry() {
    SettingsMenuConfig config;
    config.accountName = m_cloud->username();
    config.avatar = m_cloud->avatar();
    config.version = QString::fromLatin1(buildconfig::kVersion);
    config.open = m_settingsMenuOpen;
    config.onOpenChanged = [this](bool open) { setSettingsMenuOpen(open); };
    config.onAccount = [this] { runDetached(openAccountDialog(true), "Could not show the account dialog: "); };
    config.onAppearance = [this] { openAppearance(); };
    // The menu stays open until the editor shows, so that a failed read of
    // the account's copy is told over it.
    config.onCatalog = [this] { runDetached(openCustomCatalog(), "Could not open the custom quote catalog: "); };
    config.onShortcuts = [this] { openEditShortcuts(); };
    config.onAbout = [this] { openAbout(); };
    config.onUpdate = [this] {
        setSettingsMenuOpen(false);
        runDetached(checkUpdate(false), "Could not check for updates: ");
    };
    if (m_cloud->userId()) config.onSignOut = [this] { runDetached(signOutFromMenu(), "Could not sign out: "); };
    return config;
}

QCoro::Task<> LedApp::openAccountDialog(bool withShellRestore) {
    QPointer<CloudProjects> cloud = m_cloud;
    std::shared_ptr<PendingOperation> restore = withShellRestore ? m_accountRestore : nullptr;
    co_await showSettingsDialog(
        [cloud, restore](DialogRoute *route) { return AccountDialog::build(route, cloud, restore); });
}

QCoro::Task<> LedApp::showSettingsDialog(std::function<QWidget *(DialogRoute *)> builder) {
    // Before the shell is shown there is nothing to show a dialog over.
    if (!isVisible() || m_settingsDialogOpen) co_return;
    QPointer<LedApp> self(this);
    m_settingsMenuOpen = false;
    m_settingsDialogOpen = true;
    refresh();
    std::exception_ptr failure;
    try {
        co_await showAppDialog<bool>(this, std::move(builder), false);
    } catch (...) {
        failure = std::current_exception();
    }
    // The rebuild also shows a name or avatar changed in the dialog.
    if (self) {
        self->m_settingsDialogOpen = false;
        self->refresh();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> LedApp::signOutFromMenu() {
    QPointer<LedApp> self(this);
    QPointer<CloudProjects> cloud = m_cloud;
    const std::optional<QString> user = m_cloud->userId();
    setSettingsMenuOpen(false);
    if (!user || !isVisible()) co_return;
    const bool confirmed = co_await confirmAccountSignOut(this);
    // A confirmation that arrives after the account changed does nothing.
    if (!confirmed || !self || !cloud || cloud->userId() != user) co_return;
    try {
        co_await cloud->signOut();
    } catch (const std::exception &) {
        // The client is signed out all the same.
        if (self) showAppToast(self, QStringLiteral("退出登录失败"), std::chrono::seconds(5), true);
    }
    if (self) self->refresh();
}


bool LedApp::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Not behind a modal dialog: the menu would open under its barrier.
        // Ctrl + "," (Qt reports Command as Control on macOS, so it is the
        // primary modifier everywhere).
        if (key->key() == Qt::Key_Comma && modifiers == Qt::ControlModifier && !AppOverlay::modalOpen(this)) {
            // Key repeats toggle again, as with any held shortcut.
            openSettings();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
