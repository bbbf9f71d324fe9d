#pragma once

// The settings entry at the foot of the tool rail: a 44 × 44 button showing
// the account's avatar, and the popover menu it opens (the account panel and
// the settings entries). The menu only draws and reports presses: its owner
// holds the open flag and decides what every entry does.
#include "app/widgets/app_popover.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AccountAvatar;
class AppButton;
class DividerLine;
class ElidedLabel;

struct SettingsMenuConfig {
    std::optional<QString> accountName;  // none while signed out
    std::optional<QByteArray> avatar;
    QString version;
    bool open = false;
    std::function<void(bool)> onOpenChanged;  // asks the owner to open or close the popover
    std::function<void()> onAccount;          // the account panel
    std::function<void()> onAppearance;       // "外观"
    std::function<void()> onCatalog;          // "自定义报价配置"
    std::function<void()> onShortcuts;        // "快捷键设置"
    std::function<void()> onAbout;            // "关于Orvanel"
    std::function<void()> onUpdate;           // "检查更新"
    std::function<void()> onSignOut;          // "退出登录"; empty hides the entry
};

class SettingsMenu : public QWidget {
    Q_OBJECT
public:
    using Config = SettingsMenuConfig;

    static constexpr int kButtonSize = 44;
    static constexpr int kMenuWidth = 316;

    explicit SettingsMenu(Config config, QWidget *parent = nullptr);
    ~SettingsMenu() override;

    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    AppButton *button() const { return m_button; }
    // Made when the menu first opens inside its window.
    AppPopover *popover() const { return m_popover; }
    bool isMenuShown() const;

protected:
    bool event(QEvent *event) override;

private:
    QWidget *buildContent();
    AppButton *makeEntry(const QString &label, int icon, std::function<void()> Config::*action,
                         QWidget *trailing = nullptr);
    void sync();

    Config m_config;
    AppButton *m_button = nullptr;
    AccountAvatar *m_buttonAvatar = nullptr;
    QPointer<AppPopover> m_popover;
    AccountAvatar *m_panelAvatar = nullptr;
    ElidedLabel *m_name = nullptr;
    AppButton *m_update = nullptr;
    DividerLine *m_signOutDivider = nullptr;
    AppButton *m_signOut = nullptr;
};
