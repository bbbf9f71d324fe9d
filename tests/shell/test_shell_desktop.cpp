// The shell's settings that live on this desktop: the edit shortcuts, the
// appearance and the updater, with their start-up steps.
#include "app/effect/screen/effect_screen.h"
#include "app/main/led_app.h"
#include "app/services/cloud_projects.h"
#include "app/services/preference_file.h"
#include "app/settings/appearance_dialog.h"
#include "app/settings/edit_shortcuts_dialog.h"
#include "app/services/method_channel.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_toast.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_button.h"
#include "shell/shell_test.h"
#include "support/file_bytes.h"
#include "support/memory_secure_store.h"
#include "support/widget_test.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>

#include <memory>

using testing::dialogButton;
using testing::menuEntry;
using testing::topRoute;
using testing::topTitle;

namespace {

QString supportFile(const QString &name) { return applicationSupportFolder() + QLatin1Char('/') + name; }

void writeSupportFile(const QString &name, const QByteArray &bytes) {
    QDir().mkpath(applicationSupportFolder());
    QVERIFY(testing::writeFileBytes(supportFile(name), bytes));
}

}  // namespace

class TestShellDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<LedApp> m_app;

    void startShell() {
        m_app.reset();
        CloudOptions options;
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }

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
    void listenToTheHost() {
        m_hostCalls.clear();
        desktopChannel().setHostHandler([this](const QString &method, const QVariant &argument) {
            m_hostCalls << method + QLatin1Char(' ') + argument.toString();
            return MethodResponse::success();
        });
    }
    bool darkThemeInForce() const { return m_app->themeHost()->target().isDark(); }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        MotionPolicy::setReducedMotionForTesting(true);
    }
    void init() {
        QDir(applicationSupportFolder()).removeRecursively();
        QFile::remove(applicationSupportFolder());
    }
    void cleanup() {
        m_app.reset();
        m_cloud.reset();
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
        QCOMPARE(m_app->themeHost()->target().colors.primary, themeWithAccent(appLightTheme(), QColor::fromRgba(0xFF8652BE)).colors.primary);
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("light\nff8652be"));
        // Only the mode goes to the host; an accent alone sends nothing.
        QCOMPARE(m_hostCalls, QStringList{QStringLiteral("setAppearance light")});
        dialog->swatches().at(0)->click();  // 默认
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("light"));
        // The card already selected changes nothing.
        dialog->modeCards().at(1)->click();
        QCOMPARE(m_hostCalls.size(), 1);
        dialog->modeCards().at(2)->click();
        QVERIFY(darkThemeInForce());
        QCOMPARE(m_hostCalls.last(), QStringLiteral("setAppearance dark"));
        QTRY_COMPARE(testing::fileBytes(supportFile(QStringLiteral("appearance"))), QByteArray("dark"));
    }

    void followingTheSystemFollowsADarkDesktopAndBack() {
        startShell();
        QCOMPARE(m_app->appearance().mode, AppearanceMode::System);
        QVERIFY(!darkThemeInForce());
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
        SystemAppearance::instance().setColorScheme(1u);
        QVERIFY(!darkThemeInForce());
    }

    void startUpRestoresTheAppearanceAndTellsTheHost() {
        writeSupportFile(QStringLiteral("appearance"), "dark\nff178789");
        listenToTheHost();
        startShell();
        QTRY_COMPARE(m_app->appearance(), (Appearance{QColor::fromRgba(0xFF178789), AppearanceMode::Dark}));
        QVERIFY(darkThemeInForce());
        QCOMPARE(m_hostCalls, QStringList{QStringLiteral("setAppearance dark")});
    }

    void aFailedSaveShowsTheToastAndKeepsTheChoice() {
        startShell();
        QDir().mkpath(QFileInfo(applicationSupportFolder()).absolutePath());
        QVERIFY(testing::writeFileBytes(applicationSupportFolder(), "not a folder"));
        m_app->changeAppearance({std::nullopt, AppearanceMode::Dark});
        AppToast *toast = nullptr;
        QTRY_VERIFY((toast = m_app->findChild<AppToast *>()));
        QCOMPARE(toast->message(), QStringLiteral("外观设置未能保存"));
        QVERIFY(toast->isError());
        QCOMPARE(m_app->appearance().mode, AppearanceMode::Dark);
    }

    void startUpRestoresTheSavedShortcuts() {
        writeSupportFile(QStringLiteral("edit-shortcuts"), "122,1,0,0,0\n121,1,0,0,0");
        startShell();
        const EditShortcuts saved{KeyBinding{'z', true, false, false, false}, KeyBinding{'y', true, false, false, false}};
        QTRY_COMPARE(m_app->editShortcuts(), saved);
        QCOMPARE(m_app->effectScreen()->config().editShortcuts, saved);
    }

    void savedShortcutsReachTheFileAndTheVideoTool() {
        startShell();
        EditShortcutsDialog *dialog = openShortcutsDialog();
        QVERIFY(dialog);
        QVERIFY(m_app->settingsDialogOpen());
        dialog->rowButton(EditShortcutsDialog::Row::Undo)->click();
        QTest::keyClick(dialog->dialog()->bodyArea()->widget(), Qt::Key_Y, Qt::ControlModifier);
        dialog->saveButton()->click();
        QTRY_VERIFY(!m_app->settingsDialogOpen());
        QCOMPARE(testing::fileBytes(supportFile(QStringLiteral("edit-shortcuts"))), QByteArray("121,0,1,0,0\n122,0,1,0,1"));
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
        dialog->resetButton()->click();
        dialog->saveButton()->click();
        QTRY_COMPARE(dialog->message(), std::optional(QStringLiteral("快捷键保存失败，请重试。")));
        QVERIFY(m_app->settingsDialogOpen());
        QCOMPARE(m_app->editShortcuts(), defaultEditShortcuts());
    }
};

QTEST_MAIN(TestShellDesktop)
#include "test_shell_desktop.moc"
