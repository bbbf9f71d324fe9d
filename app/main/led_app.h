#pragma once

// The application's one top-level object: it owns what the three tools share
// (the cloud client, the custom quote catalog, the appearance and shortcut
// values), the tool history and the settings flags, and lays out the
// workspace: the tool rail, the stack of tool screens and the title bar.
#include "app/drawing/screen/drawing_screen.h"
#include "app/main/tool_history.h"
#include "app/quote/custom_quote_catalog.h"
#include "app/settings/appearance_preferences.h"
#include "app/settings/edit_shortcut_preferences.h"
#include "app/settings/edit_shortcuts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CloudProjects;
class QTimer;
class UpdateProgressHolder;
class Updater;
struct UpdateInfo;
struct UpdateResult;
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
struct CustomCatalogOpening;
class WorkbenchChrome;
class WorkbenchTitleBar;

class LedApp : public QWidget {
    Q_OBJECT
public:
    // `cloud` lets tests hand in a client bound to a fake service; by default
    // the shell makes the process's client with its built-in endpoints.
    // `updater` likewise; by default the process's updater.
    explicit LedApp(QWidget *parent = nullptr, CloudProjects *cloud = nullptr, Updater *updater = nullptr);
    ~LedApp() override;

    static constexpr int kRailWidth = 52;
    static constexpr int kTitleBarHeight = 40;
    static constexpr int kToolFadeMs = 220;
    static constexpr int kStartUpUpdateCheckMs = 2000;
    // Test hook: the delay of the silent check after start; none returns to
    // kStartUpUpdateCheckMs.
    static void setStartUpUpdateCheckDelayForTesting(std::optional<int> ms);

    const ToolHistory &history() const { return m_history; }
    Tool currentTool() const { return m_history.current(); }
    void switchTool(Tool tool);
    void moveInHistory(int delta);
    void toggleSidebar();
    bool navigationCollapsed() const { return m_navigationCollapsed; }

    // The sidebar width a tool gets for the window's width.
    static int sidebarWidthFor(Tool tool, int windowWidth);

    bool settingsMenuOpen() const { return m_settingsMenuOpen; }
    bool settingsDialogOpen() const { return m_settingsDialogOpen; }
    void openSettings();  // toggles the popover
    void setSettingsMenuOpen(bool open);
    SettingsMenu *settingsMenu() const { return m_settingsMenu; }

    const EditShortcuts &editShortcuts() const { return m_editShortcuts; }
    // Writes the pair to the file, then makes it the shell's (the shortcut
    // dialog's save); throws when the file could not be written.
    [[nodiscard]] QCoro::Task<> saveEditShortcuts(EditShortcuts shortcuts);
    const Appearance &appearance() const { return m_appearance->value(); }
    UpdateProgressHolder *updateProgress() const { return m_updateProgress; }
    // The one entry for a new appearance: applies it, tells the host when the
    // mode changed and saves it after the saves before it.
    void changeAppearance(const Appearance &value);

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
    [[nodiscard]] QCoro::Task<> restoreCloudAccount();
    void startAccountRestore();
    // Shows one settings dialog at a time: dropped (not queued) while one is
    // open or before the shell is shown; closes the menu first.
    [[nodiscard]] QCoro::Task<> showSettingsDialog(std::function<QWidget *(DialogRoute *)> builder);
    [[nodiscard]] QCoro::Task<> signOutFromMenu();
    SettingsMenuConfig settingsEntry();
    [[nodiscard]] QCoro::Task<> openAccountDialog(bool withShellRestore);
    void openAppearance();
    void applyAppearance(const Appearance &value);
    void setNativeAppearance(AppearanceMode mode);
    // The appearance in the file, unless the user chose one first.
    [[nodiscard]] QCoro::Task<> restoreAppearance();
    [[nodiscard]] QCoro::Task<> saveAppearances();
    void openEditShortcuts();
    // The pair in the file, unless the user saved one first.
    [[nodiscard]] QCoro::Task<> restoreEditShortcuts();
    void openAbout();
    // One update check: a silent one shows only a newer release; a manual one
    // also says when there is none, and the failure.
    [[nodiscard]] QCoro::Task<> checkUpdate(bool silent);
    void onUpdateResult(const UpdateResult &result);
    void showUpdateDialog(const UpdateInfo &info);
    [[nodiscard]] QCoro::Task<> startDownload();
    [[nodiscard]] QCoro::Task<> confirmInstall(QString path);
    void showMessage(const QString &title, const QString &text);
    void onAccountChanged();
    // The custom quote catalog (led_app_catalog.cpp): reloaded at start and
    // on every account change, edited from the settings menu.
    [[nodiscard]] QCoro::Task<> refreshCustomCatalog();
    [[nodiscard]] static QCoro::Task<CustomQuoteCatalogPtr> readLocalCustomCatalog();
    [[nodiscard]] QCoro::Task<> openCustomCatalog();
    [[nodiscard]] static QCoro::Task<CustomQuoteCatalogPtr>
    saveCustomCatalog(QPointer<LedApp> self, std::shared_ptr<CustomCatalogOpening> opening,
                      CustomQuoteCatalogPtr catalog);
    void animateToolSwitch();
    void buildWorkspace();
    void refresh();
    void applyTheme();
    void applyChrome();
    nlohmann::ordered_json quoteDrawing() const;

    CloudProjects *m_cloud = nullptr;
    CustomQuoteCatalogPtr m_customCatalog = CustomQuoteCatalog::empty();
    int m_customCatalogGeneration = 0;
    AppearanceHolder *m_appearance = nullptr;
    AppearancePreferences m_appearancePreferences;
    bool m_appearanceChanged = false;     // the user chose an appearance: the start-up restore leaves it alone
    QList<Appearance> m_appearanceSaves;  // waiting to be written, oldest first
    bool m_appearanceSaving = false;
    EditShortcutPreferences m_shortcutPreferences;
    EditShortcuts m_editShortcuts = defaultEditShortcuts();
    bool m_shortcutsChanged = false;  // the user saved a pair: the start-up restore leaves it alone
    QPointer<Updater> m_updater;
    UpdateProgressHolder *m_updateProgress = nullptr;
    QTimer *m_updateTimer = nullptr;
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
