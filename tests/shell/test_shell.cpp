/*
 * Drives the whole shell through clicks, keys and host messages, and checks its tools, history,
 * sidebar, settings menu and account dialogs. init() gives each test a signed-out shell whose
 * service address is a loopback port; tests that need accounts call restartOnTheFake(), which
 * swaps in a shell on a fake service and a memory store. The shell is handed raw pointers to the
 * cloud object and the updater, so teardown drops the shell first. Read, fade and request counts,
 * taken before and after a step, show whether it really did something.
 */
#include "app/build_config.h"
#include "app/cloud/account_entry.h"
#include "app/main/app_main.h"
#include "app/main/led_app.h"
#include "app/effect/screen/effect_screen.h"
#include "app/quote/screen/quote_screen.h"
#include "app/services/cloud_projects.h"
#include "app/services/method_channel.h"
#include "app/settings/account_avatar.h"
#include "app/settings/account_dialog.h"
#include "app/settings/settings_menu.h"
#include "app/settings/settings_parts.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_toast.h"
#include "support/async_test.h"
#include "support/dialog_test.h"
#include "support/fake_cloud_accounts.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"
#include "support/widget_test.h"
#include "shell/shell_test.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QAbstractButton>

#include <memory>

namespace {

// Accessible names serve as the handle on widgets here, so a renamed button makes this return null
// and the test that uses it fail.
QAbstractButton *buttonNamed(QWidget *root, const QString &name) {
    return testing::findByAccessibleName<QAbstractButton>(root, name);
}

using testing::dialogButton;
using testing::menuEntry;

// Gives the text of the first label inside the account panel: the user name, or the invitation to
// sign in. With the menu closed menuEntry() finds no panel, the loop runs over an empty list and
// the result is an empty string.
QString menuName(LedApp *app) {
    AppPopover *popover = app->settingsMenu()->popover();
    if (!popover) return {};
    QAbstractButton *panel = menuEntry(app, QStringLiteral("个人中心"));
    for (ElidedLabel *label : panel ? panel->findChildren<ElidedLabel *>() : QList<ElidedLabel *>())
        return label->text();
    return {};
}

using testing::topRoute;
using testing::topTitle;

// The settings shortcut's modifier: Ctrl (Qt reports Command as Control on
// macOS).
Qt::KeyboardModifier commandKey() { return Qt::ControlModifier; }

QString shotPath(const QString &name) { return testing::shotPath(QStringLiteral("shell-shots"), name); }

}  // namespace

class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<LedApp> m_app;
    // Null in tests that stay on the shell init() built; only restartOnTheFake() fills it.
    std::unique_ptr<testing::FakeCloudService> m_service;
    // Shared with the cloud object's options, so that a test can count reads and look at the saved
    // entries from outside.
    std::shared_ptr<testing::MemorySecureStore> m_store;
    // Made with the fixture because init() hands it to the first shell. cleanup() makes a new one
    // for the next test.
    std::unique_ptr<Updater> m_updater = testing::offlineUpdater();

    // The shell on a fake service, signed in as alice when `signedIn`.
    void restartOnTheFake(bool signedIn) {
        // The shell and cloud object from init() go first, in that order, before the service they
        // would otherwise outlive is replaced on a second call.
        m_app.reset();
        m_cloud.reset();
        m_service = std::make_unique<testing::FakeCloudService>();
        testing::FakeAccounts::install(*m_service);
        m_service->addUser(QStringLiteral("alice"), QStringLiteral("password-a"));
        m_store = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_store));
        if (signedIn) {
            // Signs in before the shell is built, so that the shell finds the account at its start
            // and doesn't have to react to a change.
            auto out = testing::start(
                m_cloud->authenticate(QStringLiteral("alice"), QStringLiteral("password-a"), false));
            QTRY_VERIFY(out->done);
            QVERIFY(!out->error);
        }
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        // Opening the menu behaves differently while a restore runs, and a restore reads the
        // store. Tests therefore start from the point where it has ended.
        QTRY_VERIFY(!m_app->accountRestoreRunning());
    }

private slots:
    void initTestCase() {
        // Runs once for all tests. A fixed style and the app's own fonts keep sizes and
        // screenshots independent of the desktop's theme.
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
    }
    void init() {
        CloudOptions options;
        // Requests stay on this machine, so tests that don't look at accounts need no service at
        // all.
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        // Nothing saved: the shell starts signed out.
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }
    void cleanup() {
        // The service outlives the cloud object that was set up to talk to it, and the old updater
        // is replaced only once no shell points at it.
        m_app.reset();
        m_cloud.reset();
        m_service.reset();
        m_updater = testing::offlineUpdater();
    }

    void startsOnTheDrawingToolWithNoHistory() {
        QCOMPARE(m_app->currentTool(), Tool::Drawing);
        QVERIFY(m_app->drawingScreen()->isActive());
        QVERIFY(!m_app->effectScreen()->isActive());
        QVERIFY(!m_app->quoteScreen()->isActive());
        for (const char *label : {"绘图工具", "视频工具", "报价"}) {
            auto *button = buttonNamed(m_app.get(), QString::fromUtf8(label));
            QVERIFY2(button, label);
            // The tooltip repeats the accessible name, so the label a screen reader gets is also
            // the one shown on hover.
            QCOMPARE(button->toolTip(), QString::fromUtf8(label));
        }
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("后退"))->isEnabled());
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        auto *stack = m_app->findChild<QStackedWidget *>();
        // All three screens sit in the stack from the start. A switch picks another current one,
        // and only that one counts as active.
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->currentWidget(), m_app->drawingScreen());
    }

    void historyDropsForwardEntriesOnANewSwitch() {
        m_app->switchTool(Tool::Video);
        m_app->switchTool(Tool::Quote);
        // The history is now Drawing, Video, Quote with index 2. Two steps back lead to index 0
        // while both later entries are kept, which is why "前进" is enabled.
        m_app->moveInHistory(-1);
        m_app->moveInHistory(-1);
        QCOMPARE(m_app->currentTool(), Tool::Drawing);
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        buttonNamed(m_app.get(), QStringLiteral("视频工具"))->click();
        // The click at index 0 cut off Video and Quote and then appended Video. That leaves two
        // entries with index 1 and nothing ahead; without the cut, Quote would still be there.
        QCOMPARE(m_app->history().entries(), (QList<Tool>{Tool::Drawing, Tool::Video}));
        QCOMPARE(m_app->history().index(), 1);
        QVERIFY(m_app->effectScreen()->isActive());
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("后退"))->isEnabled());
    }

    void movingOutsideTheHistoryDoesNothing() {
        // With a single entry at index 0, both -1 and +1 point outside. The unchanged fade count
        // shows that neither was treated as a switch to the same tool.
        const int fades = m_app->toolFadeCount();
        m_app->moveInHistory(-1);
        m_app->moveInHistory(+1);
        QCOMPARE(m_app->history().entries(), QList<Tool>{Tool::Drawing});
        QCOMPARE(m_app->toolFadeCount(), fades);
    }

    void choosingTheCurrentToolReplaysNoFade() {
        const int fades = m_app->toolFadeCount();
        buttonNamed(m_app.get(), QStringLiteral("绘图工具"))->click();
        QCOMPARE(m_app->toolFadeCount(), fades);
        QCOMPARE(m_app->history().entries().size(), 1);
        buttonNamed(m_app.get(), QStringLiteral("报价"))->click();
        QCOMPARE(m_app->toolFadeCount(), fades + 1);
        // Has to be read before the event loop turns again, while the fade has only begun;
        // afterwards the opacity climbs back to 1 by itself.
        QVERIFY(m_app->toolOpacity() < 1.0);
        QTRY_COMPARE(m_app->toolOpacity(), 1.0);
    }

    void sidebarWidthDependsOnTheTool_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("drawing");
        QTest::addColumn<int>("video");
        // 731 and 732 lie on either side of a step. One pixel below it the drawing sidebar is gone
        // (0) while the video one keeps 208; from 732 on both have the same width.
        QTest::newRow("731") << 731 << 0 << 208;
        QTest::newRow("732") << 732 << 208 << 208;
        QTest::newRow("1280") << 1280 << 288 << 288;
    }
    void sidebarWidthDependsOnTheTool() {
        QFETCH(int, window);
        QFETCH(int, drawing);
        QFETCH(int, video);
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Drawing, window), drawing);
        // The quotation tool follows the drawing column, so Video alone still has a sidebar in a
        // 731 pixel window.
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Quote, window), drawing);
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Video, window), video);
    }

    // Keyboard only: the opened menu holds the focus, Tab stays in it, Esc
    // gives the focus back to the menu button; Enter on the account panel
    // opens the account dialog with its first field focused.
    void settingsMenuKeyboardWalk_data() {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QStringList>("expected");
        // The focus starts on the account panel, so six Tabs visit the five other entries and then
        // wrap round to the panel again.
        QTest::newRow("Tab") << false << QStringList{"外观",        "自定义报价配置", "快捷键设置",
                                                     "关于Orvanel", "检查更新",       "个人中心"};
        // The first step back from the account panel wraps to the last entry and the second goes
        // on upwards. Two steps are enough to show both the wrap and the direction.
        QTest::newRow("Backtab") << true << QStringList{"检查更新", "关于Orvanel"};
    }
    void settingsMenuKeyboardWalk() {
        QFETCH(bool, backwards);
        QFETCH(QStringList, expected);
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        // Opened by the host's message instead of a click, so the focus found below was set by the
        // menu and not by a mouse press.
        desktopChannel().invokeLibrary(QStringLiteral("openSettings"));
        QVERIFY(m_app->settingsMenuOpen());
        // The focused widget may be an inner part without a name of its own, so the nearest named
        // ancestor answers for it. The placeholder makes a lost focus readable in the failure
        // text.
        auto name = [] {
            for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
                if (!w->accessibleName().isEmpty()) return w->accessibleName();
            return QStringLiteral("<none>");
        };
        QCOMPARE(name(), QStringLiteral("个人中心"));
        QStringList seen;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Qt reports Shift+Tab as Key_Backtab with Shift still held. Each key goes to the
            // widget that has the focus at that moment, so the walk follows the real focus.
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            seen << name();
        }
        QCOMPARE(seen, expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!m_app->settingsMenuOpen());
        QCOMPARE(QApplication::focusWidget(), m_app->settingsMenu()->button());

        desktopChannel().invokeLibrary(QStringLiteral("openSettings"));
        QCOMPARE(name(), QStringLiteral("个人中心"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The dialog may take the focus only after the event loop has run, so this polls where the
        // menu's own focus was checked at once.
        QTRY_COMPARE(name(), QStringLiteral("用户名"));
        // name() could have taken the field's name from an ancestor. The cast makes sure the focus
        // is on the line edit itself, ready for typing.
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        // Esc closes the dialog; the focus comes back to the menu button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), m_app->settingsMenu()->button());
    }

    void qtTextsAreInChinese() {
        QVERIFY(installQtChineseTranslations());
        // Looks up one of Qt's own texts by its class and English source, which shows that the
        // translations are really in use and not only that the call returned true.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    }

    void desktopChannelTogglesTheSettingsMenu() {
        auto &channel = desktopChannel();
        auto answer = channel.invokeLibrary(QStringLiteral("openSettings"));
        QVERIFY(answer.isSuccess());
        QVERIFY(answer.value.isNull());
        QVERIFY(m_app->settingsMenuOpen());
        // The same message closes an open menu, so the host needs no second message and no
        // knowledge of the state.
        channel.invokeLibrary(QStringLiteral("openSettings"));
        QVERIFY(!m_app->settingsMenuOpen());
        // Any other message gets an empty answer and does nothing.
        answer = channel.invokeLibrary(QStringLiteral("somethingElse"), 1);
        QVERIFY(answer.isSuccess());
        QVERIFY(answer.value.isNull());
        QVERIFY(!m_app->settingsMenuOpen());
    }

    void ctrlCommaTogglesTheSettingsMenu() {
        const auto command = commandKey();
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        // Each extra modifier makes a different shortcut. Matching on Ctrl and the comma alone,
        // without looking at the rest, would open the menu in these three steps.
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command | Qt::ShiftModifier);
        QVERIFY(!m_app->settingsMenuOpen());
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command | Qt::AltModifier);
        QVERIFY(!m_app->settingsMenuOpen());
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command | Qt::MetaModifier);
        QVERIFY(!m_app->settingsMenuOpen());
        // Super + "," was the shortcut once; it does nothing now.
        QTest::keyClick(m_app.get(), Qt::Key_Comma, Qt::MetaModifier);
        QVERIFY(!m_app->settingsMenuOpen());
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command);
        QVERIFY(m_app->settingsMenuOpen());
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command);
        QVERIFY(!m_app->settingsMenuOpen());
    }

    void sidebarToggleFlipsForEveryTool() {
        auto *toggle = buttonNamed(m_app.get(), QStringLiteral("折叠侧栏"));
        QVERIFY(toggle);
        QVERIFY(toggle->isVisible());
        toggle->click();
        QVERIFY(m_app->navigationCollapsed());
        // The button is named after what a click will do next, so after collapsing it is found
        // under the name for expanding.
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("展开侧栏")));
        m_app->switchTool(Tool::Video);
        // The collapsed state belongs to the shell, not to a tool, so it survives the switch.
        QVERIFY(m_app->navigationCollapsed());
    }

    void signedOutTheMenuOffersTheSignIn() {
        restartOnTheFake(false);
        // Taken after the start-up restore, so that the one extra read counted below can only come
        // from opening the menu.
        const int reads = m_store->reads;
        auto *button = buttonNamed(m_app.get(), QStringLiteral("设置菜单"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("设置菜单"));
        button->click();
        QVERIFY(m_app->settingsMenuOpen());
        QVERIFY(m_app->settingsMenu()->isMenuShown());
        // Nobody signed in and no restore running: opening tries again.
        QTRY_COMPARE(m_store->reads, reads + 1);
        QCOMPARE(menuName(m_app.get()), QStringLiteral("登录账号"));
        for (const char *entry : {"外观", "自定义报价配置", "快捷键设置", "关于Orvanel", "检查更新"})
            QVERIFY2(menuEntry(m_app.get(), QString::fromUtf8(entry)), entry);
        // The sign-out entry is absent, not merely disabled, while nobody is signed in.
        QVERIFY(!menuEntry(m_app.get(), QStringLiteral("退出登录")));
        auto *update = qobject_cast<AppButton *>(menuEntry(m_app.get(), QStringLiteral("检查更新")));
        // The update entry carries the built version, prefixed with "v", at its right-hand end.
        QCOMPARE(update->config().trailingText, QStringLiteral("v") + QString::fromLatin1(buildconfig::kVersion));
        QTest::qWait(20);
        m_app->grab().save(shotPath(QStringLiteral("shell-menu-signed-out")));
        // A press outside closes it.
        QTest::mouseClick(m_app.get(), Qt::LeftButton, {}, QPoint(900, 400));
        QVERIFY(!m_app->settingsMenuOpen());
        // The shell's flag and the menu's own state are checked separately, since the press must
        // change both.
        QVERIFY(!m_app->settingsMenu()->isMenuShown());
    }

    void signedInTheMenuShowsTheAccount() {
        restartOnTheFake(true);
        auto *avatar = m_app->settingsMenu()->findChild<AccountAvatar *>();
        // The avatar shows the first letter of the user name in upper case: "alice" gives "A".
        QCOMPARE(avatar->initial(), std::optional<QString>(QStringLiteral("A")));
        m_app->openSettings();
        QCOMPARE(menuName(m_app.get()), QStringLiteral("alice"));
        QVERIFY(menuEntry(m_app.get(), QStringLiteral("退出登录")));
        QTest::qWait(20);  // the popover settles its scroll bar on the next turn
        m_app->grab().save(shotPath(QStringLiteral("shell-menu-signed-in")));
        // "外观" closes the menu and opens its dialog.
        menuEntry(m_app.get(), QStringLiteral("外观"))->click();
        QVERIFY(!m_app->settingsMenuOpen());
        QVERIFY(m_app->settingsDialogOpen());
        QCOMPARE(topTitle(m_app.get()), QStringLiteral("外观"));
        dialogButton(m_app.get(), QStringLiteral("关闭弹窗"))->click();
        QTRY_VERIFY(!m_app->settingsDialogOpen());
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("检查更新"))->click();
        // This entry opens no dialog that the test waits for; what counts is that the menu closes
        // at once.
        QVERIFY(!m_app->settingsMenuOpen());
    }

    void oneSettingsDialogAtATime() {
        restartOnTheFake(false);
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QTest::keyClick(m_app.get(), Qt::Key_Comma, commandKey());
        QVERIFY(m_app->settingsMenuOpen());
        menuEntry(m_app.get(), QStringLiteral("个人中心"))->click();
        QVERIFY(m_app->settingsDialogOpen());
        QVERIFY(!m_app->settingsMenuOpen());
        QCOMPARE(topTitle(m_app.get()), QStringLiteral("登录Orvanel"));
        // Kept so that the check after the second request compares the dialog itself, not just a
        // title that a second one would share.
        DialogRoute *account = topRoute(m_app.get());
        // Waits for the dialog to finish its own work, so that the picture shows the form at rest.
        QTRY_VERIFY(!AccountDialog::of(account->content())->isBusy());
        m_app->grab().save(shotPath(QStringLiteral("shell-account-dialog")));
        // Neither the host nor the shortcut opens the menu now, and a further
        // dialog request (the records panel's) is dropped.
        desktopChannel().invokeLibrary(QStringLiteral("openSettings"));
        QTest::keyClick(m_app.get(), Qt::Key_Comma, commandKey());
        QVERIFY(!m_app->settingsMenuOpen());
        auto second = testing::start(showAccountDialog(m_app.get()));
        // A dropped request still finishes its task, so whoever awaits it isn't left hanging, and
        // the first dialog stays on top.
        QTRY_VERIFY(second->done);
        QCOMPARE(topRoute(m_app.get()), account);
        // The barrier does not close a settings dialog; its close button does.
        QTest::mouseClick(account, Qt::LeftButton, {}, QPoint(900, 20));
        QVERIFY(!account->isFinished());
        dialogButton(m_app.get(), QStringLiteral("关闭弹窗"))->click();
        QTRY_VERIFY(!m_app->settingsDialogOpen());
        // The block ends with the dialog: once it has closed, the menu opens again.
        m_app->openSettings();
        QVERIFY(m_app->settingsMenuOpen());
    }

    void theRecordsPanelEntryOpensTheAccountDialog() {
        restartOnTheFake(false);
        const int reads = m_store->reads;
        // The task lasts as long as the dialog, so it is kept and checked after closing. The title
        // can be read at once because the dialog is already up when the call returns.
        auto shown = testing::start(showAccountDialog(m_app.get()));
        QCOMPARE(topTitle(m_app.get()), QStringLiteral("登录Orvanel"));
        QVERIFY(m_app->settingsDialogOpen());
        // Without the shell's restore the dialog reads the account itself.
        QTRY_COMPARE(m_store->reads, reads + 1);
        dialogButton(m_app.get(), QStringLiteral("关闭弹窗"))->click();
        QTRY_VERIFY(shown->done);
        QVERIFY(!m_app->settingsDialogOpen());
    }

    // The shell tells each screen of a change in one configuration call: a
    // tool switch reaches the two screens whose active flag changed, an
    // account change reaches all three at once (the quotation tool's emptied
    // catalog with it), and nothing else calls them.
    void oneConfigurationCallPerChange() {
        restartOnTheFake(false);
        QTRY_VERIFY(!m_app->accountRestoreRunning());
        QTest::qWait(50);  // the start-up catalog read settles
        // Attached once start-up has settled, so the counts begin at 0 and include only what the
        // test itself causes.
        QSignalSpy drawing(m_app->drawingScreen(), &ToolScreen::configured);
        QSignalSpy video(m_app->effectScreen(), &ToolScreen::configured);
        QSignalSpy quote(m_app->quoteScreen(), &ToolScreen::configured);
        const auto counts = [&] { return QList<int>{int(drawing.count()), int(video.count()), int(quote.count())}; };
        m_app->switchTool(Tool::Video);
        // From Drawing to Video, the first loses its active flag and the second gains it. Quote
        // was inactive and stays so, hence no call for it.
        QCOMPARE(counts(), (QList<int>{1, 1, 0}));
        m_app->switchTool(Tool::Video);  // the current tool again: nothing changes
        QCOMPARE(counts(), (QList<int>{1, 1, 0}));
        auto out = testing::start(m_cloud->authenticate(QStringLiteral("alice"), QStringLiteral("password-a"), false));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        // One more call for each screen on top of {1, 1, 0}. A separate call for the emptied
        // catalog would have made Quote's count 2.
        QCOMPARE(counts(), (QList<int>{2, 2, 1}));
        QCOMPARE(m_app->quoteScreen()->config().userId, m_cloud->userId());
        QCOMPARE(m_app->effectScreen()->config().userId, m_cloud->userId());
        QTest::qWait(100);  // the account's catalog read fails here: no further call
        QCOMPARE(counts(), (QList<int>{2, 2, 1}));
    }

    void signingOutFromTheMenuAsksFirst() {
        restartOnTheFake(true);
        // Without saved entries to begin with, finding the store empty at the end would prove
        // nothing.
        QVERIFY(!m_store->entries.isEmpty());
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("退出登录"))->click();
        QVERIFY(!m_app->settingsMenuOpen());
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("退出登录？"));
        // The corner lies on the barrier, outside the question. Unlike a settings dialog, this one
        // closes on such a press, and that counts as a no.
        QTest::mouseClick(topRoute(m_app.get()), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!topRoute(m_app.get()));
        QVERIFY(m_cloud->userId());
        // Declining must not reach the service: the user stays signed in and no logout is sent.
        QCOMPARE(m_service->count("POST", QStringLiteral("auth/logout")), 0);

        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("退出登录"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("退出登录？"));
        dialogButton(m_app.get(), QStringLiteral("退出登录"))->click();
        QTRY_VERIFY(!m_cloud->userId());
        QCOMPARE(m_service->count("POST", QStringLiteral("auth/logout")), 1);
        // The saved session has to go as well, or a later start could find it and bring the
        // account back.
        QVERIFY(m_store->entries.isEmpty());
        m_app->openSettings();
        QCOMPARE(menuName(m_app.get()), QStringLiteral("登录账号"));
        QVERIFY(!menuEntry(m_app.get(), QStringLiteral("退出登录")));
    }

    void aFailedSignOutShowsAToastAndStillSignsOut() {
        restartOnTheFake(true);
        // Set after the sign-in, so that only the logout is answered with a 500. The account is
        // dropped on this side whatever the service says.
        m_service->fault("POST", QStringLiteral("auth/logout"),
                         testing::FakeFault::status(500, QStringLiteral("DOWN")));
        m_app->openSettings();
        menuEntry(m_app.get(), QStringLiteral("退出登录"))->click();
        QTRY_COMPARE(topTitle(m_app.get()), QStringLiteral("退出登录？"));
        dialogButton(m_app.get(), QStringLiteral("退出登录"))->click();
        QTRY_VERIFY(!m_cloud->userId());
        AppToast *toast = nullptr;
        // The toast appears some time after the reply, so the search is repeated inside the polled
        // expression, which also keeps the pointer for the checks below.
        QTRY_VERIFY((toast = m_app->findChild<AppToast *>()));
        QCOMPARE(toast->message(), QStringLiteral("退出登录失败"));
        QVERIFY(toast->isError());
    }
};

REGISTER_TEST(TestShell)
TEST_MAIN(QApplication)
#include "test_shell.moc"
