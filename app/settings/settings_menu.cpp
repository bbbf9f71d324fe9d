/*
 * Draws the settings button and its popover from a config that the owner supplies. A press changes
 * nothing here: it calls onOpenChanged with the wanted state, and the owner answers by calling
 * applyConfig, which leads to sync. sync is the one place where the config reaches the widgets,
 * and it builds the popover the first time the menu is open inside a window. Entry handlers look
 * up their action at press time, so a new config needs no rewiring.
 */
#include "app/settings/settings_menu.h"

#include "app/settings/account_avatar.h"
#include "app/settings/settings_parts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_popover.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kChevron = 60001;

// Runs the action of an entry as it stands when pressed; the owner may
// replace the menu's config from inside it.
std::function<void()> forward(SettingsMenu *menu, std::function<void()> SettingsMenuConfig::*action) {
    // Holding a member pointer instead of the function lets the entry follow later configs. The
    // local copy keeps the running function alive if applyConfig overwrites the stored one during
    // the call.
    return [menu, action] {
        auto run = menu->config().*action;
        if (run) run();
    };
}

}  // namespace

SettingsMenu::SettingsMenu(Config config, QWidget *parent) : QWidget(parent) {
    setFixedSize(kButtonSize, kButtonSize);
    auto *holder = new QWidget;
    holder->setFixedSize(kButtonSize, kButtonSize);
    m_buttonAvatar = new AccountAvatar({}, holder);
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_buttonAvatar, 0, Qt::AlignCenter);

    AppButtonConfig button;
    button.content = holder;
    button.size = ButtonSize::Medium;
    button.variant = ButtonVariant::Ghost;
    button.padding = QMargins();
    button.minWidth = kButtonSize;
    button.minHeight = kButtonSize;
    button.toolTip = QStringLiteral("设置菜单");
    button.accessibleName = QStringLiteral("设置菜单");
    button.onPressed = [this] {
        // Copied for the same reason as in forward: the owner is expected to apply a new config
        // from inside this call, which replaces m_config.onOpenChanged.
        auto change = m_config.onOpenChanged;
        if (change) change(!m_config.open);
    };
    button.selected = false;
    m_button = new AppButton(button, this);
    m_button->setGeometry(0, 0, kButtonSize, kButtonSize);
    // Comes last because sync writes to the button and its avatar, which have to exist by then.
    applyConfig(std::move(config));
}

// m_popover clears itself if the window has already destroyed the popover, so it is not deleted
// twice.
SettingsMenu::~SettingsMenu() {
    // The popover lives in the window, not under this widget.
    if (m_popover) m_popover->deleteLater();
}

bool SettingsMenu::isMenuShown() const { return m_popover && m_popover->isOpen() && m_popover->isVisible(); }

// Builds the popover's widgets with placeholder data and keeps pointers to those that depend on
// the config. sync fills them in straight afterwards. These pointers are valid only while
// m_popover is set, so they must not be used without checking it.
QWidget *SettingsMenu::buildContent() {
    auto *content = new QWidget;
    content->setFixedWidth(kMenuWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    // The account panel.
    auto *accountSurface = new CardSurface(10);
    auto *accountLayout = new QVBoxLayout(accountSurface);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    // Starts without a name or picture; sync supplies both at the same size of 42.
    m_panelAvatar = new AccountAvatar({std::nullopt, std::nullopt, 42});
    m_name = new ElidedLabel({}, 14, 600);
    rowLayout->addWidget(m_panelAvatar);
    rowLayout->addWidget(m_name, 1);
    rowLayout->addWidget(new GlyphIcon(AppIcon::outline(kChevron), 16));
    AppButtonConfig account;
    account.content = row;
    account.variant = ButtonVariant::Ghost;
    account.padding = QMargins(14, 14, 14, 14);
    account.expand = true;
    account.accessibleName = QStringLiteral("个人中心");
    account.onPressed = forward(this, &Config::onAccount);
    accountLayout->addWidget(new AppButton(account));
    column->addWidget(accountSurface);

    // The entries.
    auto *entries = new CardSurface(10);
    auto *entriesLayout = new QVBoxLayout(entries);
    entriesLayout->setContentsMargins(6, 6, 6, 6);
    entriesLayout->setSpacing(0);
    entriesLayout->addWidget(
        makeEntry(QStringLiteral("外观"), 60161, &Config::onAppearance, new GlyphIcon(AppIcon::outline(kChevron), 14)));
    entriesLayout->addWidget(makeEntry(QStringLiteral("自定义报价配置"), 61248, &Config::onCatalog));
    entriesLayout->addWidget(makeEntry(QStringLiteral("快捷键设置"), 60374, &Config::onShortcuts));
    entriesLayout->addWidget(makeEntry(QStringLiteral("关于Orvanel"), 60101, &Config::onAbout));
    // Kept in a member because sync writes the version at the end of this row.
    m_update = makeEntry(QStringLiteral("检查更新"), 59936, &Config::onUpdate);
    entriesLayout->addWidget(m_update);
    // Kept so that it can be hidden together with the sign-out entry; otherwise a line would
    // remain below the last visible entry.
    m_signOutDivider = new DividerLine;
    entriesLayout->addSpacing(0);
    entriesLayout->addWidget(m_signOutDivider);
    m_signOut = makeEntry(QStringLiteral("退出登录"), 60328, &Config::onSignOut);
    entriesLayout->addWidget(m_signOut);
    column->addWidget(entries);
    return content;
}

// Without a trailing widget the button draws its own icon and label. With one, a custom row
// repeats them at the same icon size of 17, and the label takes the stretch so the trailing widget
// ends up at the right edge.
AppButton *SettingsMenu::makeEntry(const QString &label, int icon, std::function<void()> Config::*action,
                                   QWidget *trailing) {
    AppButtonConfig entry;
    entry.label = label;
    entry.icon = AppIcon::outline(icon);
    entry.iconSize = 17;
    entry.variant = ButtonVariant::Ghost;
    entry.alignStart = true;
    entry.expand = true;
    entry.onPressed = forward(this, action);
    if (trailing) {
        // A trailing glyph in the muted colour: the label fills the row.
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new GlyphIcon(AppIcon::outline(icon), 17, false));
        auto *text = new ElidedLabel(label, 14, QFont::Medium);
        layout->addWidget(text, 1);
        layout->addWidget(trailing);
        entry.content = row;
        // The visible text is now inside the custom row, so the name is given to the button
        // explicitly.
        entry.accessibleName = label;
    }
    return new AppButton(entry);
}

// Replaces the whole config, so a field left at its default clears the earlier value. It may be
// called from inside any of the menu's callbacks, since those run from copies.
void SettingsMenu::applyConfig(Config config) {
    m_config = std::move(config);
    sync();
}

bool SettingsMenu::event(QEvent *event) {
    // The popover needs the window: it is made once the menu has one.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) sync();
    return QWidget::event(event);
}

// Applies m_config to whatever widgets exist. It runs on each new config and also on show and
// parent changes, so every step has to be repeatable.
void SettingsMenu::sync() {
    if (!m_button) return;
    AccountAvatarConfig small{m_config.accountName, m_config.avatar, 28};
    m_buttonAvatar->applyConfig(small);
    // Starts from the button's live config so that its size, names and press handler carry over;
    // only the look of the open state changes.
    AppButtonConfig button = m_button->config();
    button.variant = m_config.open ? ButtonVariant::Secondary : ButtonVariant::Ghost;
    button.selected = m_config.open;
    button.content = m_button->config().content;
    m_button->applyConfig(std::move(button));

    // A widget without a parent is its own window. A menu created open but unparented therefore
    // makes no popover yet; the later parent change runs sync again and the popover is built then.
    if (!m_popover && m_config.open && window() != this) {
        AppPopoverConfig popover;
        popover.anchor = m_button;
        popover.content = buildContent();
        popover.side = PopoverSide::Above;
        popover.gap = 6;
        // 316 for the content plus one pixel of border on each side gives 318.
        popover.width = kMenuWidth + 2;  // and its 1-pixel border
        popover.surface = PopoverSurface::Muted;
        popover.radius = 16;
        popover.border = true;
        popover.shadowOpacityLight = 0.12;
        popover.shadowOpacityDark = 0.28;
        popover.shadowBlur = 22;
        popover.shadowOffsetY = 6;
        popover.takesFocus = true;
        // The popover's own wish to open or close also goes through the owner, so m_config.open
        // stays the single record of the state.
        popover.onOpenChangeRequested = [this](bool open) {
            auto change = m_config.onOpenChanged;
            if (change) change(open);
        };
        m_popover = new AppPopover(popover);
    }
    // Until the first opening the panel's widgets do not exist, so nothing below may run.
    if (!m_popover) return;
    m_panelAvatar->applyConfig({m_config.accountName, m_config.avatar, 42});
    m_name->setText(m_config.accountName.value_or(QStringLiteral("登录账号")));
    AppButtonConfig update = m_update->config();
    update.trailingText = QStringLiteral("v") + m_config.version;
    m_update->applyConfig(std::move(update));
    // Whether the entry appears depends on the callback alone, not on accountName.
    const bool canSignOut = static_cast<bool>(m_config.onSignOut);
    m_signOutDivider->setVisible(canSignOut);
    m_signOut->setVisible(canSignOut);
    // Done after the content is filled in, so the popover opens with current data. If it is
    // already open, it is placed again, as the new name or a hidden entry may have changed its
    // size.
    if (m_popover->isOpen() != m_config.open)
        m_popover->setOpen(m_config.open);
    else if (m_config.open)
        m_popover->reposition();
}
