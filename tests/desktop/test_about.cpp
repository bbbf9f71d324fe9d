/*
 * Clicks through the about dialog in a shown window and compares its labels, progress bar and
 * error toast. init() makes a new window, progress holder and open log for each test, and open()
 * hands them to the dialog through its config. A test then drives the dialog by setting the
 * holder's value or clicking, and reads the check counter and the logged addresses. One test
 * leaves the recording opener out and puts a script first on PATH instead.
 */
#include "app/settings/about_dialog.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_toast.h"
#include "support/dialog_test.h"
#include "support/test_registry.h"

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Shared by pointer between the test and the openers, so it outlives a call still running when the
// dialog closes. A test may flip succeed between clicks to change the next answer.
struct OpenLog {
    QStringList opened;
    bool succeed = true;
};

// Both parameters are taken by value: a coroutine copies them into its frame, where a reference
// could dangle after a suspension.
QCoro::Task<bool> recordOpen(std::shared_ptr<OpenLog> log, QString address) {
    log->opened << address;
    co_return log->succeed;
}

}  // namespace

class AboutDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, so it is gone after cleanup() until init() makes the next one.
    UpdateProgressHolder *m_progress = nullptr;
    std::shared_ptr<OpenLog> m_opens;
    int m_checks = 0;

    AppAboutDialog *open(bool systemOpener = false) {
        AboutDialogConfig config;
        config.version = QStringLiteral("1.3.8");
        config.progress = m_progress;
        config.onCheckUpdate = [this] { ++m_checks; };
        config.homePage = QUrl(QStringLiteral("https://www.example.invalid/"));
        auto opens = m_opens;
        // With systemOpener the config's opener stays unset, which leaves the opening to the
        // dialog's own default.
        if (!systemOpener) config.opener = [opens](QString address) { return recordOpen(opens, address); };
        openAppDialog(
            m_window.get(), [config](DialogRoute *route) { return AppAboutDialog::build(route, config); }, false);
        return AppAboutDialog::of(testing::topRoute(m_window.get())->content());
    }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_progress = new UpdateProgressHolder(m_window.get());
        m_opens = std::make_shared<OpenLog>();
        m_checks = 0;
    }
    void cleanup() { m_window.reset(); }

    void theUpdateButtonFollowsTheProgress() {
        AppAboutDialog *about = open();
        QCOMPARE(about->dialog()->config().maxWidth, 320);
        about->updateButton()->click();
        QCOMPARE(m_checks, 1);
        // Busy without a fraction means checking; busy with one, even 0.0, means downloading.
        m_progress->setValue({true, std::nullopt});
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("正在检查更新"));
        // A click during a running check must not start another, so the counter stays at 1.
        about->updateButton()->click();
        QCOMPARE(m_checks, 1);
        m_progress->setValue({true, 0.0});
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("正在下载"));
        QVERIFY(!about->updateButton()->isEnabled());
        QCOMPARE(about->progressBar()->value(), 0);
        // The bar counts in thousandths: 0.5 becomes 500.
        m_progress->setValue({true, 0.5});
        QCOMPARE(about->progressBar()->value(), 500);
        m_progress->setValue({});
        QCOMPARE(about->updateButton()->config().label, QStringLiteral("检查更新"));
        QVERIFY(about->updateButton()->isEnabled());
        QVERIFY(!about->progressBar()->isVisible());
    }

    void theWebsiteOpensAndAFailureIsShown() {
        AppAboutDialog *about = open();
        about->websiteButton()->click();
        QTRY_COMPARE(m_opens->opened, QStringList{QStringLiteral("https://www.example.invalid/")});
        QVERIFY(!m_window->findChild<AppToast *>());
        m_opens->succeed = false;
        about->websiteButton()->click();
        AppToast *toast = nullptr;
        // The assignment is the condition: it is polled until the toast exists, and the extra
        // parentheses mark that as intended.
        QTRY_VERIFY((toast = m_window->findChild<AppToast *>()));
        QCOMPARE(toast->message(), QStringLiteral("无法打开官网"));
        QVERIFY(toast->isError());
    }

    // The system's opener with a stand-in for xdg-open on the path: a
    // command that ends with a non-zero status (xdg-open's 3 where no
    // browser is installed) did not open the website either.
    void theSystemOpenerCountsTheExitStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toast");
        QTest::newRow("opened") << 0 << false;
        QTest::newRow("no browser") << 3 << true;
    }
    void theSystemOpenerCountsTheExitStatus() {
        QFETCH(int, status);
        QFETCH(bool, toast);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit " + QByteArray::number(status) + "\n");
        script.close();
        // Without the execute bit the search along PATH would pass over the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // Placed in front, the script is found before an installed xdg-open; the old value is kept
        // to be restored below.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        AppAboutDialog *about = open(true);
        about->websiteButton()->click();
        // A fixed wait, since a successful open gives no sign to poll for. It also keeps the
        // changed PATH in place while the command is started.
        QTest::qWait(500);
        qputenv("PATH", path);
        if (toast) {
            AppToast *shown = nullptr;
            QTRY_VERIFY((shown = m_window->findChild<AppToast *>()));
            QCOMPARE(shown->message(), QStringLiteral("无法打开官网"));
        } else {
            QVERIFY(!m_window->findChild<AppToast *>());
        }
    }
};

REGISTER_TEST(AboutDialogTest)
#include "test_about.moc"
