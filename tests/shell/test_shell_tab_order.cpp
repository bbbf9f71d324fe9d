// Tab through every dialog the settings menu opens, and the dialogs those
// open in turn: the focus visits the controls in the order they stand on
// screen, and Shift+Tab visits them in reverse. The test command runs this
// program once more on an X server, whose window activation the offscreen
// platform does not have.
#include "app/main/led_app.h"
#include "app/services/cloud_projects.h"
#include "app/settings/custom_catalog_entry.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "shell/shell_test.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using testing::dialogButton;
using testing::menuEntry;
using testing::topRoute;
using testing::topTitle;

namespace {

// The name a walk reports for the focus widget: the accessible name of it or
// of its nearest named ancestor (a field's editor reports its field).
QString focusName() {
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<DialogRoute *>(w)) return w == focus ? QStringLiteral("<route>") : QStringLiteral("<unnamed>");
        if (!w->accessibleName().isEmpty()) return w->accessibleName();
    }
    return focus ? QStringLiteral("<outside>") : QStringLiteral("<none>");
}

QStringList walk(qsizetype presses, bool backwards) {
    QStringList names;
    for (qsizetype i = 0; i < presses; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus) return names << QStringLiteral("<none>");
        if (backwards)
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(focus, Qt::Key_Tab);
        names << focusName();
    }
    return names;
}

QStringList split(const char *names) { return QString::fromUtf8(names).split(QStringLiteral(" > ")); }

}  // namespace

class TestShellTabOrder : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<LedApp> m_app;

    // Opens `path`: a menu entry, then the buttons pressed in the dialogs on
    // top; true once a dialog titled `title` is on top.
    bool open(const QStringList &path, const QString &title) {
        m_app->openSettings();
        QAbstractButton *entry = menuEntry(m_app.get(), path.first());
        if (!entry) return false;
        entry->click();
        for (const QString &name : path.mid(1)) {
            QTest::qWait(50);
            QAbstractButton *button = nullptr;
            for (int i = 0; i < 100 && !button; ++i, QTest::qWait(10))
                button = dialogButton(m_app.get(), name);
            if (!button) return false;
            button->click();
        }
        for (int i = 0; i < 200 && topTitle(m_app.get()) != title; ++i)
            QTest::qWait(10);
        QTest::qWait(100);  // the first field's focus and the layout settle
        return topTitle(m_app.get()) == title;
    }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        MotionPolicy::setReducedMotionForTesting(true);
    }
    void init() {
        // Signed out, with no custom catalog: the editor opens empty.
        QFile::remove(CustomQuoteCatalog::filePath());
        CloudOptions options;
        options.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1/"));
        options.secureStore = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(options);
        m_updater = testing::offlineUpdater();
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1280, 800);
        m_app->show();
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QTRY_VERIFY(!m_app->accountRestoreRunning());
    }
    void cleanup() {
        m_app.reset();
        m_cloud.reset();
        m_updater.reset();
        // The dialogs that were still open end their waits on the next turn.
        QTest::qWait(10);
    }

    void eachDialogTabsInScreenOrder_data() {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        // One round from the start, ending where it began.
        QTest::addColumn<QStringList>("round");
        QTest::newRow("外观") << QStringList{QStringLiteral("外观")} << QStringLiteral("外观")
                              << QStringLiteral("<route>")
                              << split("关闭弹窗 > 跟随系统 > 浅色 > 深色 > 默认 > 靛蓝 > 紫色 > 青色 > 绿色 > 橙色 > "
                                       "玫红 > 自定强调色 > 关闭弹窗");
        QTest::newRow("自定强调色")
            << QStringList{QStringLiteral("外观"), QStringLiteral("自定强调色")} << QStringLiteral("自定强调色")
            << QStringLiteral("<route>")
            << split("关闭弹窗 > #F44336 > #E91E63 > #9C27B0 > #673AB7 > #3F51B5 > #2196F3 > #03A9F4 > #00BCD4 > "
                     "#009688 > #4CAF50 > #8BC34A > #CDDC39 > #FFEB3B > #FFC107 > #FF9800 > #FF5722 > #795548 > "
                     "#607D8B > #9E9E9E > #000000 > #00174C > #122A71 > #34408B > #5057A6 > #6B6FC1 > #8689DD > "
                     "#A2A3FA > #C3C0FF > #E2DFFF > #F1EFFF > #FCFCFF > #FFFFFF > 确定 > 关闭弹窗");
        QTest::newRow("快捷键设置") << QStringList{QStringLiteral("快捷键设置")} << QStringLiteral("快捷键设置")
                                    << QStringLiteral("<route>")
                                    << split("关闭弹窗 > 撤回 > 重做 > 恢复默认 > 保存 > 关闭弹窗");
        QTest::newRow("关于") << QStringList{QStringLiteral("关于Orvanel")} << QStringLiteral("关于Orvanel")
                              << QStringLiteral("<route>") << split("关闭关于窗口 > 官网 > 检查更新 > 关闭关于窗口");
        QTest::newRow("账号") << QStringList{QStringLiteral("个人中心")} << QStringLiteral("登录Orvanel")
                              << QStringLiteral("用户名")
                              << split(
                                     "密码 > 手机号登录 / 注册 > 使用浏览器登录 > 忘记密码 > 注册 > 登录 > 关闭弹窗 > "
                                     "用户名");
        QTest::newRow("手机号登录 / 注册")
            << QStringList{QStringLiteral("个人中心"), QStringLiteral("手机号登录 / 注册")}
            << QStringLiteral("手机号登录 / 注册") << QStringLiteral("手机号")
            << split("发送验证码 > 关闭弹窗 > 手机号");
        QTest::newRow("自定义报价配置") << QStringList{QStringLiteral("自定义报价配置")}
                                        << QStringLiteral("自定义报价配置") << QStringLiteral("<route>")
                                        << split("关闭弹窗 > 模组 > 新增模组型号 > 关闭弹窗");
        QTest::newRow("新增模组型号")
            << QStringList{QStringLiteral("自定义报价配置"), QStringLiteral("新增模组型号")}
            << QStringLiteral("新增模组型号") << QStringLiteral("品牌名称")
            << split("型号 > 产品类型 > 宽度（mm） > 高度（mm） > 横向像素 > 纵向像素 > 接口类型 > 功率（W） > "
                     "电压（V） > 取消 > 新增 > 关闭弹窗 > 品牌名称");
    }

    void eachDialogTabsInScreenOrder() {
        QFETCH(QStringList, path);
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QStringList, round);
        QVERIFY(open(path, title));
        QCOMPARE(focusName(), start);
        testing::shot(m_app.get(), QStringLiteral("shell-shots"), QStringLiteral("tab-") + title);
        QCOMPARE(walk(round.size(), false), round);
        // Backwards from where the round ended: the same stops in reverse.
        QStringList stops = round;
        if (stops.first() == stops.last()) stops.removeLast();
        const qsizetype n = stops.size();
        const qsizetype at = stops.indexOf(round.last());
        QStringList back;
        for (qsizetype i = 1; i <= n; ++i)
            back << stops[(at - i + n) % n];
        QCOMPARE(walk(n, true), back);
    }
};

REGISTER_TEST(TestShellTabOrder)
TEST_MAIN(QApplication)
#include "test_shell_tab_order.moc"
