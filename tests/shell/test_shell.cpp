#include "app/main/led_app.h"
#include "app/main/tool_screens.h"
#include "app/quote/screen/quote_screen.h"
#include "app/services/cloud_projects.h"
#include "app/services/method_channel.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <QAbstractButton>

#include <memory>

namespace {

class EmptyStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

QAbstractButton *buttonNamed(QWidget *root, const QString &name) {
    for (auto *button : root->findChildren<QAbstractButton *>())
        if (button->accessibleName() == name) return button;
    return nullptr;
}

}  // namespace

class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<LedApp> m_app;

private slots:
    void init() {
        CloudOptions options;
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        options.secureStore = std::make_shared<EmptyStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }
    void cleanup() {
        m_app.reset();
        m_cloud.reset();
    }

    void startsOnTheDrawingToolWithNoHistory() {
        QCOMPARE(m_app->currentTool(), Tool::Drawing);
        QVERIFY(m_app->drawingScreen()->isActive());
        QVERIFY(!m_app->effectScreen()->isActive());
        QVERIFY(!m_app->quoteScreen()->isActive());
        for (const char *label : {"绘图工具", "视频工具", "报价"}) {
            auto *button = buttonNamed(m_app.get(), QString::fromUtf8(label));
            QVERIFY2(button, label);
            QCOMPARE(button->toolTip(), QString::fromUtf8(label));
        }
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("后退"))->isEnabled());
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        auto *stack = m_app->findChild<QStackedWidget *>();
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->currentWidget(), m_app->drawingScreen());
    }

    void historyDropsForwardEntriesOnANewSwitch() {
        m_app->switchTool(Tool::Video);
        m_app->switchTool(Tool::Quote);
        m_app->moveInHistory(-1);
        m_app->moveInHistory(-1);
        QCOMPARE(m_app->currentTool(), Tool::Drawing);
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        buttonNamed(m_app.get(), QStringLiteral("视频工具"))->click();
        QCOMPARE(m_app->history().entries(), (QList<Tool>{Tool::Drawing, Tool::Video}));
        QCOMPARE(m_app->history().index(), 1);
        QVERIFY(m_app->effectScreen()->isActive());
        QVERIFY(!buttonNamed(m_app.get(), QStringLiteral("前进"))->isEnabled());
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("后退"))->isEnabled());
    }

    void movingOutsideTheHistoryDoesNothing() {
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
        QVERIFY(m_app->toolOpacity() < 1.0);
        QTRY_COMPARE(m_app->toolOpacity(), 1.0);
    }

    void sidebarWidthDependsOnTheTool_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("drawing");
        QTest::addColumn<int>("video");
        QTest::newRow("731") << 731 << 0 << 208;
        QTest::newRow("732") << 732 << 208 << 208;
        QTest::newRow("1280") << 1280 << 288 << 288;
    }
    void sidebarWidthDependsOnTheTool() {
        QFETCH(int, window);
        QFETCH(int, drawing);
        QFETCH(int, video);
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Drawing, window), drawing);
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Quote, window), drawing);
        QCOMPARE(LedApp::sidebarWidthFor(Tool::Video, window), video);
    }

    void desktopChannelTogglesTheSettingsMenu() {
        auto &channel = desktopChannel();
        auto answer = channel.invokeLibrary(QStringLiteral("openSettings"));
        QVERIFY(answer.isSuccess());
        QVERIFY(answer.value.isNull());
        QVERIFY(m_app->settingsMenuOpen());
        channel.invokeLibrary(QStringLiteral("openSettings"));
        QVERIFY(!m_app->settingsMenuOpen());
        // Any other message gets an empty answer and does nothing.
        answer = channel.invokeLibrary(QStringLiteral("somethingElse"), 1);
        QVERIFY(answer.isSuccess());
        QVERIFY(answer.value.isNull());
        QVERIFY(!m_app->settingsMenuOpen());
    }

    void commandCommaTogglesTheSettingsMenu() {
#ifdef Q_OS_MACOS
        const auto command = Qt::ControlModifier;
#else
        const auto command = Qt::MetaModifier;
#endif
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command | Qt::ShiftModifier);
        QVERIFY(!m_app->settingsMenuOpen());
        QTest::keyClick(m_app.get(), Qt::Key_Comma, command | Qt::AltModifier);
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
        QVERIFY(buttonNamed(m_app.get(), QStringLiteral("展开侧栏")));
        m_app->switchTool(Tool::Video);
        QVERIFY(m_app->navigationCollapsed());
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
