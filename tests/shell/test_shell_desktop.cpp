// The shell's settings that live on this desktop: the edit shortcuts, the
// appearance and the updater, with their start-up steps.
#include "app/effect/screen/effect_screen.h"
#include "app/main/led_app.h"
#include "app/services/cloud_projects.h"
#include "app/services/preference_file.h"
#include "app/services/updater.h"
#include "app/settings/about_dialog.h"
#include "app/settings/appearance_dialog.h"
#include "app/settings/edit_shortcuts_dialog.h"
#include "app/services/method_channel.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_toast.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "shell/shell_test.h"
#include "support/async_test.h"
#include "support/fake_cloud_service.h"
#include "support/file_bytes.h"
#include "support/memory_secure_store.h"
#include "support/widget_test.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTemporaryDir>
#include "support/test_registry.h"

#include <QTest>

#include <memory>

using testing::dialogButton;
using testing::menuEntry;
using testing::topRoute;
using testing::topTitle;

namespace {

// A free coroutine that takes its arguments by value, so the frame owns both the list and the
// address. Were its body the lambda itself, its captures would live in the closure and dangle if
// the updater dropped that before the task ran.
QCoro::Task<bool> recordOpen(std::shared_ptr<QStringList> opened, QString address) {
    *opened << address;
    co_return true;
}

QString supportFile(const QString &name) { return applicationSupportFolder() + QLatin1Char('/') + name; }

// Creates the folder first because init() removes it before each test. A failing QVERIFY in here
// marks the test as failed but returns from this helper alone, so the calling test goes on.
void writeSupportFile(const QString &name, const QByteArray &bytes) {
    QDir().mkpath(applicationSupportFolder());
    QVERIFY(testing::writeFileBytes(supportFile(name), bytes));
}

}  // namespace

// Each test seeds files or a site first, then builds a real LedApp and drives it through its menus
// and dialogs. startSite() has to run before startShell(), which takes the updater it finds and
// falls back to an offline one. The support folder, the host channel, the system appearance and
// the check delay are shared by the whole process, so init() and cleanup() put them back between
// tests.
class TestShellDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<LedApp> m_app;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<testing::FakeCloudService> m_site;
    // The latest.json route reads this on each request, so a test can change the announced version
    // while the shell is running.
    nlohmann::ordered_json m_manifest;
    // Shared with the updater's opener, which may outlive a test's stack. cleanup() empties the
    // list in place, so both keep pointing at the same one.
    std::shared_ptr<QStringList> m_opened = std::make_shared<QStringList>();
    QTemporaryDir m_downloads;

    // An update site on loopback announcing `version`.
    void startSite(const QString &version) {
        m_site = std::make_unique<testing::FakeCloudService>();
        const QUrl base = m_site->apiBase();
        // The download address is resolved against the site's own base, which differs with the
        // port the fake service got. The notes are what the update dialog shows as its first text.
        m_manifest = {{"version", version.toStdString()},
                      {"notes", "更快的导出"},
                      {"linux",
                       {{"downloadUrl",
                         base.resolved(QUrl(QStringLiteral("files/o.AppImage"))).toString().toStdString()}}}};
        m_site->route("GET", QStringLiteral("latest.json"),
                      [this](const testing::FakeRequest &) { return testing::FakeResponse::json(m_manifest); });
        // Whatever name is asked for, the answer is 4000 bytes of 'r', enough for a download to
        // succeed without a real package.
        m_site->route("GET", QStringLiteral("files/{name}"),
                      [](const testing::FakeRequest &) { return testing::FakeResponse::bytes(QByteArray(4000, 'r')); });
        UpdaterOptions options;
        options.manifest = base.resolved(QUrl(QStringLiteral("latest.json")));
        options.allowLoopbackHttp = true;
        options.downloadFolder = m_downloads.path();
        // A local copy of the pointer lets the opener capture the list without capturing the test
        // object.
        auto opened = m_opened;
        options.opener = [opened](QString address) { return recordOpen(opened, address); };
        m_updater = std::make_unique<Updater>(options);
        // A fixed current version keeps the comparison independent of the build: a site with 1.4.0
        // is newer, one with 1.3.8 is equal and yields no update.
        m_updater->setCurrentVersion(QStringLiteral("1.3.8"));
    }

    void startShell() {
        // The old window goes first because it was given plain pointers to the cloud object and
        // the updater, and the cloud object is replaced just below.
        m_app.reset();
        CloudOptions options;
        // A loopback address where the tests start no service, so cloud requests stay on this
        // machine.
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        // An updater made by startSite() is kept. Without one, the shell's own start-up check must
        // not reach a real site.
        if (!m_updater) m_updater = testing::offlineUpdater();
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }

    // Goes through the settings menu as a user would. Returns null when another title is on top,
    // so callers check the pointer before using it.
    EditShortcutsDialog *openShortcutsDialog() {
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("快捷键设置"))->click();
        if (topTitle(m_app.get()) != QStringLiteral("快捷键设置")) return nullptr;
        return EditShortcutsDialog::of(topRoute(m_app.get())->content());
    }

    AppearanceDialog *openAppearanceDialog() {
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("外观"))->click();
        if (topTitle(m_app.get()) != QStringLiteral("外观")) return nullptr;
        return AppearanceDialog::of(topRoute(m_app.get())->content());
    }
    QStringList m_hostCalls;
    // Records each call as "method argument", for example "setAppearance light". Call it before
    // startShell() to catch what start-up sends, or after it to leave start-up out of the list.
    // The handler captures this object, which is why cleanup() installs an empty one.
    void listenToTheHost() {
        m_hostCalls.clear();
        desktopChannel().setHostHandler([this](const QString &method, const QVariant &argument) {
            m_hostCalls << method + QLatin1Char(' ') + argument.toString();
            return MethodResponse::success();
        });
    }
    // Reads the theme being faded to, not the one on screen, so a test can check it right after a
    // click without waiting for the cross-fade.
    bool darkThemeInForce() const { return m_app->themeHost()->target().isDark(); }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        // Cuts animations short, so dialogs and menus settle quickly and the screenshots do not
        // catch them halfway.
        MotionPolicy::setReducedMotionForTesting(true);
    }
    void init() {
        // Two removals, because the failed-save tests leave a plain file at the folder's path.
        // removeRecursively() does nothing to a file, and QFile::remove() does nothing to a
        // folder.
        QDir(applicationSupportFolder()).removeRecursively();
        QFile::remove(applicationSupportFolder());
    }
    void cleanup() {
        // The delay is static and would otherwise carry over, leaving later tests that wait for
        // the silent check without one.
        LedApp::setStartUpUpdateCheckDelayForTesting(std::nullopt);
        // The window is destroyed before the cloud object and the updater it points to, and the
        // updater before the site it fetches from. Leaving this to the members' own destruction
        // would take the updater away first, since it is declared after the window.
        m_app.reset();
        m_cloud.reset();
        m_updater.reset();
        m_site.reset();
        m_opened->clear();
        desktopChannel().setHostHandler({});
        SystemAppearance::instance().setColorScheme(std::nullopt);
    }

    void choicesApplyAtOnceTellTheHostAndReachTheFile() {
        startShell();
        listenToTheHost();
        AppearanceDialog *dialog = openAppearanceDialog();
        QVERIFY(dialog);
        dialog->modeCards().at(1)->click();  // 浅色
        dialog->swatches().at(2)->click();   // 紫色
        QCOMPARE(m_app->appearance(), (Appearance{QColor::fromRgba(0xFF8652BE), AppearanceMode::Light}));
        QCOMPARE(m_app->themeHost()->target().colors.primary,
                 themeWithAccent(appLightTheme(), QColor::fromRgba(0xFF8652BE)).colors.primary);
        // Polled, since the write finishes some time after the click. The first line is the mode
        // and the second the accent as lower-case ARGB hex. With the default accent the second
        // line is left out, as the next file check shows.
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("light\nff8652be"));
        // Only the mode goes to the host; an accent alone sends nothing.
        QCOMPARE(m_hostCalls, QStringList{QStringLiteral("setAppearance light")});
        dialog->swatches().at(0)->click();  // 默认
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("light"));
        // The card already selected changes nothing.
        dialog->modeCards().at(1)->click();
        // Still the single call from the first click: neither going back to the default accent nor
        // choosing the selected card added one.
        QCOMPARE(m_hostCalls.size(), 1);
        dialog->modeCards().at(2)->click();
        QVERIFY(darkThemeInForce());
        QTest::qWait(300);  // the theme's cross-fade
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("shell-dark-appearance")));
        QCOMPARE(m_hostCalls.last(), QStringLiteral("setAppearance dark"));
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("dark"));
    }

    void followingTheSystemFollowsADarkDesktopAndBack() {
        startShell();
        QCOMPARE(m_app->appearance().mode, AppearanceMode::System);
        QVERIFY(!darkThemeInForce());
        // As the checks show, 1 turns the theme dark and 2 turns it light again.
        SystemAppearance::instance().setColorScheme(1u);
        QVERIFY(darkThemeInForce());
        // Dark even while the navigation is collapsed.
        m_app->toggleSidebar();
        QVERIFY(darkThemeInForce());
        SystemAppearance::instance().setColorScheme(2u);
        QVERIFY(!darkThemeInForce());
        QCOMPARE(m_app->themeHost()->target().workbench, std::optional(WorkbenchColors::flat()));
        // A chosen light mode no longer follows.
        m_app->changeAppearance({std::nullopt, AppearanceMode::Light});
        // The same value that darkened the shell above now has no effect, because the mode is no
        // longer System.
        SystemAppearance::instance().setColorScheme(1u);
        QVERIFY(!darkThemeInForce());
    }

    void startUpRestoresTheAppearanceAndTellsTheHost() {
        writeSupportFile(QStringLiteral("appearance"), "dark\nff178789");
        // Installed before the shell exists, since the restored mode is sent during start-up and
        // would be missed afterwards.
        listenToTheHost();
        startShell();
        QTRY_COMPARE(m_app->appearance(), (Appearance{QColor::fromRgba(0xFF178789), AppearanceMode::Dark}));
        QVERIFY(darkThemeInForce());
        QCOMPARE(m_hostCalls, QStringList{QStringLiteral("setAppearance dark")});
    }

    void aChoiceMadeBeforeTheRestoreLandsWins() {
        writeSupportFile(QStringLiteral("appearance"), "dark");
        writeSupportFile(QStringLiteral("edit-shortcuts"), "122,1,0,0,0\n121,1,0,0,0");
        // The shell is built by hand here. startShell() waits for the window to be exposed, which
        // runs the event loop and could let the restores land before the choices are made.
        m_updater = testing::offlineUpdater();
        CloudOptions options;
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        // Both restores are still reading on their worker.
        m_app->changeAppearance({std::nullopt, AppearanceMode::Light});
        auto saved = testing::start(m_app->saveEditShortcuts(defaultEditShortcuts()));
        QTRY_VERIFY(saved->done);
        QVERIFY(!saved->error);
        // Gives a late restore time to overwrite the choices. Without this wait the checks below
        // could pass merely because the old files had not been read yet.
        QTest::qWait(100);
        QCOMPARE(m_app->appearance().mode, AppearanceMode::Light);
        QCOMPARE(m_app->editShortcuts(), defaultEditShortcuts());
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("light"));
    }

    void aFailedSaveShowsTheToastAndKeepsTheChoice() {
        startShell();
        // init() removed the folder, and its parent may not exist on a fresh machine. The plain
        // file then takes the folder's place, so nothing can be written beneath it.
        QDir().mkpath(QFileInfo(applicationSupportFolder()).absolutePath());
        QVERIFY(testing::writeFileBytes(applicationSupportFolder(), "not a folder"));
        m_app->changeAppearance({std::nullopt, AppearanceMode::Dark});
        AppToast *toast = nullptr;
        // The toast appears once the write has failed, so the lookup is repeated until it finds
        // one, and the assignment keeps it for the checks below.
        QTRY_VERIFY((toast = m_app->findChild<AppToast *>()));
        QCOMPARE(toast->message(), QStringLiteral("外观设置未能保存"));
        QVERIFY(toast->isError());
        QCOMPARE(m_app->appearance().mode, AppearanceMode::Dark);
    }

    void startUpRestoresTheSavedShortcuts() {
        // One binding per line, undo before redo: the key's character code, then four flags. 122
        // is 'z' and 121 is 'y', each with the first flag set, which gives the pair compared
        // below.
        writeSupportFile(QStringLiteral("edit-shortcuts"), "122,1,0,0,0\n121,1,0,0,0");
        startShell();
        const EditShortcuts saved{KeyBinding{'z', true, false, false, false},
                                  KeyBinding{'y', true, false, false, false}};
        QTRY_COMPARE(m_app->editShortcuts(), saved);
        QCOMPARE(m_app->effectScreen()->config().editShortcuts, saved);
    }

    void savedShortcutsReachTheFileAndTheVideoTool() {
        startShell();
        EditShortcutsDialog *dialog = openShortcutsDialog();
        QVERIFY(dialog);
        QVERIFY(m_app->settingsDialogOpen());
        dialog->rowButton(EditShortcutsDialog::Row::Undo)->click();
        // The row button has put the dialog into recording, so the next key press on the body
        // becomes the undo binding. Ctrl+Y is stored as "121,0,1,0,0", the second flag being
        // Control.
        QTest::keyClick(dialog->dialog()->bodyArea()->widget(), Qt::Key_Y, Qt::ControlModifier);
        dialog->saveButton()->click();
        // A successful save closes the dialog, and the file is in place by then, so it is compared
        // below without polling.
        QTRY_VERIFY(!m_app->settingsDialogOpen());
        QCOMPARE(testing::fileBytes(supportFile(QStringLiteral("edit-shortcuts"))),
                 QByteArray("121,0,1,0,0\n122,0,1,0,1"));
        QCOMPARE(encodeBinding(m_app->editShortcuts().undo), QStringLiteral("121,0,1,0,0"));
        QCOMPARE(m_app->effectScreen()->config().editShortcuts, m_app->editShortcuts());
    }

    void aFailedSaveKeepsTheDialogAndTheShellsPair() {
        startShell();
        // A plain file where the application-support folder should be.
        QDir().mkpath(QFileInfo(applicationSupportFolder()).absolutePath());
        QVERIFY(testing::writeFileBytes(applicationSupportFolder(), "not a folder"));
        EditShortcutsDialog *dialog = openShortcutsDialog();
        QVERIFY(dialog);
        // The defaults give the dialog a valid pair to save, so the failure comes from the file
        // and not from the bindings.
        dialog->resetButton()->click();
        dialog->saveButton()->click();
        QTRY_COMPARE(dialog->message(), std::optional(QStringLiteral("快捷键保存失败，请重试。")));
        QVERIFY(m_app->settingsDialogOpen());
        QCOMPARE(m_app->editShortcuts(), defaultEditShortcuts());
    }

    // ---- updates ----

    void theSilentCheckAtStartAnnouncesANewerRelease() {
        startSite(QStringLiteral("1.4.0"));
        startShell();
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"), 5000);
        QCOMPARE(m_site->count("GET", QStringLiteral("latest.json")), 1);
        AppDialog *dialog = testing::topDialog(m_app.get());
        QStringList texts;
        for (auto *label : dialog->bodyArea()->widget()->findChildren<QLabel *>())
            texts << label->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("更快的导出"), QStringLiteral("当前版本：v1.3.8")}));
        QVERIFY(dialogButton(m_app.get(), QStringLiteral("暂不更新")));
        QVERIFY(dialogButton(m_app.get(), QStringLiteral("下载并更新")));
        QTest::qWait(20);
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("update-available")));
        dialogButton(m_app.get(), QStringLiteral("暂不更新"))->click();
        QTRY_VERIFY(!topRoute(m_app.get()));
    }

    void aSilentCheckWithoutANewerReleaseShowsNothing() {
        startSite(QStringLiteral("1.3.8"));
        startShell();
        // Waits for the fetch first. An absent dialog proves nothing while the check has not
        // started; after that the busy flag has to drop, and a short pause lets a wrongly opened
        // dialog show up.
        QTRY_COMPARE_WITH_TIMEOUT(m_site->count("GET", QStringLiteral("latest.json")), 1, 5000);
        QTRY_VERIFY(!m_app->updateProgress()->value().busy);
        QTest::qWait(50);
        QVERIFY(!topRoute(m_app.get()));
    }

    void aManualCheckSaysWhenThereIsNothingNewer() {
        // 3600 * 1000 ms is one hour, far longer than the test. It is set before startShell() so
        // that it is in force when the window is built.
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.3.8"));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        QVERIFY(!m_app->settingsMenuOpen());
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("已是最新版本"));
        QCOMPARE(testing::topDialog(m_app.get())->findChild<AppLabel *>()->text(),
                 QStringLiteral("当前 v1.3.8 已是最新，无需更新。"));
        dialogButton(m_app.get(), QStringLiteral("知道了"))->click();
        QTRY_VERIFY(!topRoute(m_app.get()));
        // A newer one shows only its own dialog.
        m_manifest["version"] = "1.4.0";
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"));
        QTest::qWait(50);
        // One route in the whole window means no "up to date" dialog is hidden beneath the offer.
        QCOMPARE(m_app->findChildren<DialogRoute *>().size(), 1);
    }

    void aFailedManualCheckSaysWhy() {
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.4.0"));
        // The manifest behind the fault announces a newer version, so a check that ignored the 404
        // would show a different title.
        m_site->fault("GET", QStringLiteral("latest.json"), testing::FakeFault::status(404, QStringLiteral("NOPE")));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("更新失败"));
        const QString text = testing::topDialog(m_app.get())->findChild<AppLabel *>()->text();
        QVERIFY2(text.startsWith(QStringLiteral("检查更新失败：")) && text.contains(QStringLiteral("升级接口返回 404")),
                 qPrintable(text));
    }

    void aboutShowsTheVersionAndTheCheckInProgress() {
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.4.0"));
        // Holds the answer back for 300 ms, so the checks right after the click still find the
        // request running.
        m_site->fault("GET", QStringLiteral("latest.json"), testing::FakeFault::delayed(300));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("关于Orvanel"))->click();
        QCOMPARE(topTitle(m_app.get()), QStringLiteral("关于Orvanel"));
        AppAboutDialog *about = AppAboutDialog::of(topRoute(m_app.get())->content());
        QVERIFY(about);
        QVERIFY(dialogButton(m_app.get(), QStringLiteral("关闭关于窗口")));
        QVERIFY(dialogButton(m_app.get(), QStringLiteral("官网")));
        QVERIFY(!about->dialog()->findChild<QLabel *>(QStringLiteral("appIcon"))->pixmap().isNull());
        QCOMPARE(about->dialog()->findChild<AppLabel *>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("版本 1.3.8"));
        QVERIFY(!about->progressBar()->isVisible());
        QTest::qWait(20);
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("about")));
        about->updateButton()->click();
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("正在检查更新"));
        QVERIFY(!about->updateButton()->isEnabled());
        QVERIFY(about->progressBar()->isVisible());
        // A maximum of 0, with the minimum also 0, is Qt's busy indicator: the length of a check
        // is unknown.
        QCOMPARE(about->progressBar()->maximum(), 0);
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("about-checking")));
        // The newer release opens its dialog above About.
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"));
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("检查更新"));
    }

    void aDownloadShowsItsProgressThenOffersTheFolder() {
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.4.0"));
        m_site->fault("GET", QStringLiteral("files/{name}"), testing::FakeFault::delayed(300));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("关于Orvanel"))->click();
        AppAboutDialog *about = AppAboutDialog::of(topRoute(m_app.get())->content());
        about->updateButton()->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"));
        dialogButton(m_app.get(), QStringLiteral("下载并更新"))->click();
        // Accepting closes the offer and leaves About on top again, where the progress is shown.
        QTRY_COMPARE(topRoute(m_app.get())->content(), about->dialog());
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("正在下载"));
        QVERIFY(!about->updateButton()->isEnabled());
        // A real range now, unlike the 0 of a running check, so the bar can show how far the
        // download is.
        QCOMPARE(about->progressBar()->maximum(), 1000);
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("about-downloading")));
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("安装包已就绪"));
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("update-ready")));
        // Clicking beside it installs nothing.
        QTest::mouseClick(topRoute(m_app.get()), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(topRoute(m_app.get())->content(), about->dialog());
        QVERIFY(m_opened->isEmpty());
    }

    void confirmingTheInstallShowsTheDownloadsFolder() {
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.4.0"));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"));
        dialogButton(m_app.get(), QStringLiteral("下载并更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("安装包已就绪"));
        dialogButton(m_app.get(), QStringLiteral("打开所在文件夹"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("正在安装"));
        QCOMPARE(m_opened->size(), 1);
        // The opener received a path inside the test's own download folder. Only the start of the
        // name is compared, as the rest is left to the updater.
        QVERIFY(m_opened->first().startsWith(m_downloads.path() + QStringLiteral("/zelvanor-update-")));
    }

    void aFailedDownloadShowsBothMessagesInOrder() {
        LedApp::setStartUpUpdateCheckDelayForTesting(3600 * 1000);  // only the check under test
        startSite(QStringLiteral("1.4.0"));
        m_site->fault("GET", QStringLiteral("files/{name}"), testing::FakeFault::status(500, QStringLiteral("DOWN")));
        startShell();
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("发现新版本 v1.4.0"));
        dialogButton(m_app.get(), QStringLiteral("下载并更新"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("更新失败"));
        QList<QString> titles;
        // Direct children come in the order they were added, so the list runs from the lowest
        // dialog to the top one. Finished routes may linger until they are deleted and are
        // skipped, which keeps the closed offer out.
        for (DialogRoute *route : m_app->findChildren<DialogRoute *>(Qt::FindDirectChildrenOnly))
            if (!route->isFinished()) titles << qobject_cast<AppDialog *>(route->content())->titleLabel()->text();
        QCOMPARE(titles, (QList<QString>{QStringLiteral("下载失败"), QStringLiteral("更新失败")}));
        QVERIFY(testing::topDialog(m_app.get())
                    ->findChild<AppLabel *>()
                    ->text()
                    .startsWith(QStringLiteral("下载安装包失败：")));
        QTest::qWait(20);
        m_app->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("update-failed")));
    }
};

REGISTER_TEST(TestShellDesktop)
TEST_MAIN(QApplication)
#include "test_shell_desktop.moc"
