#pragma once

// The application's one top-level object: it owns what the three tools share
// (the cloud client, the custom quote catalog, the appearance and shortcut
// values), the tool history and the settings flags, and lays out the
// workspace: the tool rail, the stack of tool screens and the title bar.
#include "app/drawing/screen/drawing_screen.h"
#include "app/main/tool_history.h"
#include "app/quote/custom_quote_catalog.h"
#include "app/settings/edit_shortcuts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CloudProjects;
class EffectScreen;
class QuoteScreen;
class AppIconButton;
class DialogRoute;
class PendingOperation;
class SettingsMenu;
struct SettingsMenuConfig;
class QStackedWidget;
class QVariantAnimation;
class ThemeHost;
class ToolFadeOverlay;
class ToolRail;
class WorkbenchChrome;
class WorkbenchTitleBar;

class LedApp : public QWidget {
    Q_OBJECT
public:
    // `cloud` lets tests hand in a client bound to a fake service; by default
    // the shell makes the process's client with its built-in endpoints.
    explicit LedApp(QWidget *parent = nullptr, CloudProjects *cloud = nullptr);
    ~LedApp() override;

    static constexpr int kRailWidth = 52;
    static constexpr int kTitleBarHeight = 40;
    static constexpr int kToolFadeMs = 220;

    const ToolHistory &history() const { return m_history; }
    Tool currentTool() const { return m_history.current(); }
    void switchTool(Tool tool);        // _switch
    void moveInHistory(int delta);     // _moveInHistory
    void toggleSidebar();
    bool navigationCollapsed() const { return m_navigationCollapsed; }

    // The sidebar width a tool gets for the window's width.
    static int sidebarWidthFor(Tool tool, int windowWidth);

    bool settingsMenuOpen() const { return m_settingsMenuOpen; }
    bool settingsDialogOpen() const { return m_settingsDialogOpen; }
    void openSettings();                      // _openSettings: toggles the popover
    void setSettingsMenuOpen(bool open);      // _setSettingsMenuOpen
    SettingsMenu *settingsMenu() const { return m_settingsMenu; }

    CloudProjects *cloud() const { return m_cloud; }
    const CustomQuoteCatalogPtr &customCatalog() const { return m_customCatalog; }
    bool accountRestoreRunning() const { return static_cast<bool>(m_accountRestore); }

    double toolOpacity() const;
    double sidebarProgress() const { return m_sidebarProgress; }
    ThemeHost *themeHost() const { return m_themeHost; }
    WorkbenchChrome *chrome() const { return m_chrome; }
    int toolFadeCount() const { return m_toolFadeCount; }

    DrawingScreen *drawingScreen() const { return m_drawing; }
    EffectScreen *effectScreen() const { return m_effect; }
    QuoteScreen *quoteScreen() const { return m_quote; }

signals:
    void shellChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> _restoreCloudAccount();
    void _startAccountRestore();
    // Shows one settings dialog at a time: dropped (not queued) while one is
    // open or before the shell is shown; closes the menu first.
    [[nodiscard]] QCoro::Task<> _showSettingsDialog(std::function<QWidget *(DialogRoute *)> builder);
    [[nodiscard]] QCoro::Task<> _signOutFromMenu();
    SettingsMenuConfig _settingsEntry();
    [[nodiscard]] QCoro::Task<> _showAccountDialog(bool withShellRestore);
    // Entries whose dialogs come with their own parts: for now they only
    // close the menu.
    void _openAppearance();
    void _openCustomQuoteCatalog();
    void _openEditShortcuts();
    void _openAbout();
    void _checkUpdate();
    void _onAccountChanged();
    void _refreshCustomQuoteCatalog();
    void _animateToolSwitch();
    void _buildWorkspace();
    void _refresh();
    void _applyTheme();
    void _applyChrome();
    nlohmann::ordered_json _quoteDrawing() const;

    CloudProjects *m_cloud = nullptr;
    CustomQuoteCatalogPtr m_customCatalog = CustomQuoteCatalog::empty();
    int m_customCatalogGeneration = 0;
    EditShortcuts m_editShortcuts = defaultEditShortcuts();
    ToolHistory m_history;
    bool m_navigationCollapsed = false;
    bool m_settingsDialogOpen = false;
    bool m_settingsMenuOpen = false;
    std::shared_ptr<PendingOperation> m_accountRestore;  // the shell's restore while it runs
    int m_toolFadeCount = 0;

    ThemeHost *m_themeHost = nullptr;
    WorkbenchChrome *m_chrome = nullptr;
    double m_sidebarProgress = 1.0;
    QVariantAnimation *m_sidebarAnimation = nullptr;
    ToolRail *m_rail = nullptr;
    QList<AppIconButton *> m_toolButtons;
    SettingsMenu *m_settingsMenu = nullptr;
    WorkbenchTitleBar *m_titleBar = nullptr;
    QWidget *m_toolArea = nullptr;
    QStackedWidget *m_stack = nullptr;
    ToolFadeOverlay *m_fade = nullptr;
    QVariantAnimation *m_toolTransition = nullptr;
    QPointer<DrawingScreen> m_drawing;  // the hand-over fails cleanly once it is gone
    EffectScreen *m_effect = nullptr;
    QuoteScreen *m_quote = nullptr;
};
