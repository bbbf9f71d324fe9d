/*
 * Works the account dialogs as a user would, through labelled buttons and fields in a real window,
 * with the fake service behind them. init() builds an AccountWorld, open() starts the account
 * dialog, and waitIdle() lets its first read of the account end before a test touches it. The
 * helpers look at the topmost dialog, so after a click that opens or closes one a test waits for
 * the new title first. Checks then compare the visible texts, the client's account and the
 * requests the service logged.
 */
#include "accounts/account_ui.h"
#include "accounts/accounts_test.h"
#include "accounts/browser_sign_in_fixture.h"

#include "app/settings/account_avatar.h"
#include "app/settings/account_dialog.h"
#include "app/settings/account_editor.h"
#include "app/settings/settings_parts.h"
#include "app/settings/sms_code_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_toast.h"

#include <QBuffer>
#include <QImageReader>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

using namespace accountstest;
using namespace std::chrono_literals;
using testing::FakeFault;
using testing::FakeResponse;
using Json = nlohmann::ordered_json;

namespace accountstest {

// Message lines, plain labels and elided labels are separate widget types, so each is searched
// for. Visibility is judged relative to the dialog, which leaves out texts kept in hidden pages.
// Without a dialog the list is empty.
QStringList shownTexts(QWidget *window) {
    QStringList texts;
    AppDialog *dialog = topDialog(window);
    if (!dialog) return texts;
    for (MessageLine *line : dialog->findChildren<MessageLine *>())
        if (line->isVisibleTo(dialog) && !line->message().isEmpty()) texts << line->message();
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisibleTo(dialog)) texts << label->text();
    for (ElidedLabel *label : dialog->findChildren<ElidedLabel *>())
        if (label->isVisibleTo(dialog)) texts << label->text();
    return texts;
}

}  // namespace accountstest

namespace {

// Text of the first visible error line in the top dialog. Empty means no error or no dialog at
// all, so a test expecting no error must know that the dialog is there.
QString errorLine(QWidget *window) {
    AppDialog *dialog = topDialog(window);
    if (!dialog) return {};
    for (MessageLine *line : dialog->findChildren<MessageLine *>())
        if (line->kind() == MessageLine::Kind::Error && line->isVisibleTo(dialog)) return line->message();
    return {};
}

// A clock that moves only when a test adds to *now, so a one-minute countdown takes no real
// minute.
struct ManualClock {
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'750'000'000'000);
    std::function<qint64()> function() const {
        // The returned function holds the shared value, not the struct: it sees later changes of
        // *now and stays usable after the ManualClock is gone.
        auto at = now;
        return [at] { return *at; };
    }
};

// Returns a fixed path from the "file dialog", or none.
struct FixedChooser {
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> operator()() const { return pick(path); }
    // The path is a by-value parameter so that it lives in the coroutine frame. The chooser is a
    // temporary at its call site and may be gone before the task finishes.
    static QCoro::Task<std::optional<QString>> pick(std::optional<QString> path) { co_return path; }
};

// The top dialog has taken its content's height (an error line shown after
// opening included) and its body does not scroll.
bool dialogFitsContent(QWidget *window) {
    AppDialog *dialog = topDialog(window);
    // heightForWidth() is the height the content asks for at the present width. Less than that
    // would cut or scroll the body, more would leave a gap.
    return dialog && dialog->height() == dialog->heightForWidth(dialog->width()) &&
           !dialog->bodyArea()->verticalScrollBar()->isVisible();
}

bool waitClosed(QWidget *window, DialogRoute *route) {
    // A closed route may be deleted during the wait. The guard then turns null and counts as
    // closed; the last comparison uses the raw pointer as an address only and does not follow it.
    QPointer<DialogRoute> guard(route);
    return QTest::qWaitFor([&] { return !guard || guard->isFinished(); }, 5000) && topRoute(window) != route;
}

}  // namespace

// Holds one world and one open account dialog per test function. Tests that need a signed-in start
// call signInOnTheClient() before open(); the others go through the form.
class AccountDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountWorld> m_world;
    // Outcome of AccountDialog::show(). It is done once the account dialog has closed, so a test
    // can tell an open dialog from a closed one by it.
    std::shared_ptr<testing::Outcome<void>> m_shown;

    QWidget *window() const { return m_world->window.get(); }
    // Reads whatever dialog is on top, so it is meant for moments when no code, editor or question
    // dialog covers the account dialog.
    AccountDialog *state() const { return AccountDialog::of(topDialog(window())); }

    // Returns while the dialog is still reading the account. Without a shellRestore the dialog
    // reads the store itself; with one it waits for that operation instead.
    void open(AccountDialogServices services = {}, std::shared_ptr<PendingOperation> shellRestore = {}) {
        m_shown = testing::start(AccountDialog::show(window(), m_world->cloud.get(), shellRestore, services));
    }
    // Not being busy is not enough: after a failed read the dialog is idle too, but accountRead()
    // stays false. A test of that failure needs its own wait.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(state() && !state()->isBusy() && state()->accountRead(), 10000); }
    void signInOnTheClient(const QString &username, const QString &password) {
        auto out = testing::start(m_world->cloud->authenticate(username, password, false));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY(!out->error);
    }
    // What the web page posts back for alice.
    QByteArray aliceCallback(const QString &state) const {
        // Starts from the service's own session answer for alice's id, so the fields match those
        // of an ordinary sign-in; only the state from the opened address is added.
        Json body = m_world->accounts->sessionAnswer(m_world->accounts->userNamed(QStringLiteral("alice"))->id);
        body["state"] = state.toStdString();
        return bytesOf(body);
    }
    // The click only starts the sign-in. Callers wait for the title or the error they expect.
    void signInThroughTheForm(const QString &username, const QString &password) {
        type(field(window(), QStringLiteral("用户名")), username);
        type(field(window(), QStringLiteral("密码")), password);
        control(window(), QStringLiteral("登录"))->click();
    }

private slots:
    void init() {
        m_world = std::make_unique<AccountWorld>();
        auto &alice = m_world->service->addUser(QStringLiteral("alice"), QStringLiteral("password-a"));
        alice.phone = QStringLiteral("+8613812345678");
        // Shown before any dialog opens, since visibility, focus and layout are checked against
        // this window.
        QVERIFY(m_world->show());
    }
    void cleanup() {
        m_world.reset();
        m_shown.reset();
    }

    void signedOutShowsTheSignInForm() {
        open();
        // Checked before waitIdle(): the form has its title from the start and does not wait for
        // the store to be read.
        QCOMPARE(topTitle(window()), QStringLiteral("登录Orvanel"));
        waitIdle();
        for (const char *name : {"手机号登录 / 注册", "使用浏览器登录", "忘记密码", "注册", "登录"})
            QVERIFY2(control(window(), QString::fromUtf8(name)), name);
        QVERIFY(field(window(), QStringLiteral("用户名")));
        QVERIFY(field(window(), QStringLiteral("密码")));
        QCOMPARE(field(window(), QStringLiteral("密码"))->echoMode(), QLineEdit::Password);
        // No saved session: one read of the store, nothing sent, no error.
        QCOMPARE(m_world->store->reads, 1);
        QCOMPARE(m_world->service->requests().size(), 0);
        QVERIFY(!state()->errorMessage());
        QVERIFY(!control(window(), QStringLiteral("重试读取账号")));
        topDialog(window())->grab().save(shotPath(QStringLiteral("account-signed-out")));
    }

    void aDoublePressSignsInOnceAndShowsThePersonalCentre() {
        open();
        waitIdle();
        // The user name is sent trimmed, as the body below shows. Passwords are left as typed,
        // which aShortUsernameIsSentForSignIn() checks with blanks.
        type(field(window(), QStringLiteral("用户名")), QStringLiteral("  alice "));
        type(field(window(), QStringLiteral("密码")), QStringLiteral("password-a"));
        QAbstractButton *signIn = control(window(), QStringLiteral("登录"));
        signIn->click();
        // Pressed again before the event loop runs. The first press has to mark the dialog busy at
        // once, or two login requests would go out.
        signIn->click();
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);
        QCOMPARE(m_world->service->count("POST", QStringLiteral("auth/login")), 1);
        QCOMPARE(m_world->service->requestsTo("POST", QStringLiteral("auth/login"))[0].body,
                 QByteArray(R"({"username":"alice","password":"password-a"})"));
        QVERIFY(!m_shown->done);  // the dialog stays open
        QTRY_VERIFY(!state()->isBusy());
        // Back to the form after signing out: the password was emptied.
        QVERIFY(control(window(), QStringLiteral("退出登录")));
    }

    void aWrongPasswordKeepsThePassword() {
        open();
        waitIdle();
        signInThroughTheForm(QStringLiteral("alice"), QStringLiteral("wrong-password"));
        QTRY_COMPARE_WITH_TIMEOUT(state()->errorMessage(), std::optional<QString>(QStringLiteral("用户名或密码错误。")),
                                  10000);
        QVERIFY(!state()->isBusy());
        QCOMPARE(topTitle(window()), QStringLiteral("登录Orvanel"));
        QCOMPARE(field(window(), QStringLiteral("密码"))->text(), QStringLiteral("wrong-password"));
        QCOMPARE(field(window(), QStringLiteral("用户名"))->text(), QStringLiteral("alice"));
        QCOMPARE(errorLine(window()), QStringLiteral("用户名或密码错误。"));
        // Retried because the dialog takes the error line's extra height in a later layout pass,
        // not at the moment the line appears.
        QTRY_VERIFY(dialogFitsContent(window()));
    }

    void checksTheFormBeforeSending_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("message");
        QTest::newRow("no username") << "" << "password-a" << false << "请输入用户名和密码。";
        QTest::newRow("blank username") << "   " << "password-a" << false << "请输入用户名和密码。";
        QTest::newRow("no password") << "alice" << "" << false << "请输入用户名和密码。";
        // Two characters, one below the lower limit of three. The limit is applied to registering
        // only, so the same name may still be sent for a sign-in.
        QTest::newRow("short registration") << "ab" << "password-a" << true << "用户名须为 3–32 个字符。";
    }
    void checksTheFormBeforeSending() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, registering);
        QFETCH(QString, message);
        open();
        waitIdle();
        // An empty value leaves the field untouched, the state in which the user first sees it.
        if (!username.isEmpty()) type(field(window(), QStringLiteral("用户名")), username);
        if (!password.isEmpty()) type(field(window(), QStringLiteral("密码")), password);
        control(window(), registering ? QStringLiteral("注册") : QStringLiteral("登录"))->click();
        // Compared without waiting: the form is checked inside the click itself, before the dialog
        // turns busy or a request is made.
        QCOMPARE(state()->errorMessage(), std::optional<QString>(message));
        QVERIFY(!state()->isBusy());
        QCOMPARE(m_world->service->requests().size(), 0);
    }

    void aShortUsernameIsSentForSignIn() {
        open();
        waitIdle();
        // Both values sit on the edge of the form's check. A two-character name is too short for a
        // new account but not for a sign-in, and three blanks count as a password because
        // passwords are not trimmed.
        signInThroughTheForm(QStringLiteral("ab"), QStringLiteral("   "));
        QTRY_VERIFY_WITH_TIMEOUT(state()->errorMessage().has_value(), 10000);
        // value(0) gives an empty request if none was sent, so the comparison fails with a message
        // instead of the index going out of range.
        QCOMPARE(m_world->service->requestsTo("POST", QStringLiteral("auth/login")).value(0).body,
                 QByteArray(R"({"username":"ab","password":"   "})"));
    }

    void waitsForTheShellRestoreInsteadOfItsOwn() {
        // Stands for a restore the main window has already begun. As long as it is unfinished the
        // dialog stays busy, and its end is taken as the end of the dialog's own read.
        auto restore = std::make_shared<PendingOperation>();
        open({}, restore);
        QTRY_VERIFY(state() && state()->isBusy());
        // Time for a dialog that ignores the pending restore to go idle or touch the store.
        QTest::qWait(50);
        QVERIFY(state()->isBusy());
        QCOMPARE(m_world->store->reads, 0);
        restore->finish();
        waitIdle();
        // Still no read after finishing: a second one would repeat the shell's work.
        QCOMPARE(m_world->store->reads, 0);
        QVERIFY(!state()->errorMessage());
    }

    void aFailedRestoreOffersToReadAgain() {
        m_world->store->failReads = true;
        open();
        // waitIdle() cannot be used here, because accountRead() stays false after a failure.
        QTRY_VERIFY_WITH_TIMEOUT(state() && !state()->isBusy() && state()->errorMessage(), 10000);
        QVERIFY(!state()->accountRead());
        QAbstractButton *retry = control(window(), QStringLiteral("重试读取账号"));
        QVERIFY(retry);
        // The store works again before the retry, so the same button now leads to a normal
        // signed-out form and disappears.
        m_world->store->failReads = false;
        retry->click();
        waitIdle();
        QVERIFY(!control(window(), QStringLiteral("重试读取账号")));
    }

    void signedInShowsThePersonalCentreWithAMaskedPhone() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        // Drops the login request just made, so the check for no requests speaks of opening the
        // dialog alone.
        m_world->service->clearLog();
        open();
        QCOMPARE(topTitle(window()), QStringLiteral("个人中心"));
        waitIdle();
        QCOMPARE(m_world->service->requests().size(), 0);  // no restore while signed in
        const QStringList texts = shownTexts(window());
        // From +8613812345678 the country code, the first three digits and the last four remain;
        // the middle digits 1234 become four stars.
        QVERIFY2(texts.contains(QStringLiteral("+86 138****5678")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("未设置")));  // no recovery phone
        QVERIFY(texts.contains(QStringLiteral("alice")));   // no nickname: the username
        for (const char *row : {"昵称", "手机号", "找回手机号", "修改密码", "更换头像", "退出登录"})
            QVERIFY2(control(window(), QString::fromUtf8(row)), row);
        auto *avatar = topDialog(window())->findChild<AccountAvatar *>();
        // The letter shown without a picture, taken in upper case from the displayed name, here
        // alice.
        QCOMPARE(avatar->initial(), std::optional<QString>(QStringLiteral("A")));
        topDialog(window())->grab().save(shotPath(QStringLiteral("account-signed-in")));
    }

    void signOutAsksFirstAndABarrierPressDoesNothing() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        QVERIFY(!m_world->savedSession().isEmpty());
        open();
        waitIdle();
        // Remembered so that the last check can tell the same dialog with new content from a new
        // one put in its place.
        DialogRoute *account = topRoute(window());
        control(window(), QStringLiteral("退出登录"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("退出登录？"));
        DialogRoute *question = topRoute(window());
        QVERIFY(question != account);
        // A press on the barrier answers no: nothing is signed out.
        QTest::mouseClick(question, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(waitClosed(window(), question));
        // Gives a sign-out started by mistake time to show before the checks.
        QTest::qWait(50);
        QVERIFY(m_world->cloud->userId());
        QCOMPARE(m_world->service->count("POST", QStringLiteral("auth/logout")), 0);
        QCOMPARE(topTitle(window()), QStringLiteral("个人中心"));

        control(window(), QStringLiteral("退出登录"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("退出登录？"));
        // The question's button has the same label as the row in the dialog underneath. Waiting
        // for the title first makes sure that this press confirms and does not ask again.
        control(window(), QStringLiteral("退出登录"))->click();  // the question's destructive button
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("登录Orvanel"), 10000);
        QCOMPARE(m_world->service->count("POST", QStringLiteral("auth/logout")), 1);
        QVERIFY(!m_world->cloud->userId());
        QVERIFY(m_world->savedSession().isEmpty());
        // The account dialog turned back into the sign-in form in place; it was neither closed nor
        // reopened.
        QCOMPARE(topRoute(window()), account);
    }

    void refusesToCloseWhileBusy() {
        open();
        waitIdle();
        // The delay holds the dialog busy long enough to try the ways of closing it: pop(), the
        // disabled close button and Escape.
        m_world->service->fault("POST", QStringLiteral("auth/login"), FakeFault::delayed(400));
        signInThroughTheForm(QStringLiteral("alice"), QStringLiteral("password-a"));
        QVERIFY(state()->isBusy());
        DialogRoute *route = topRoute(window());
        QVERIFY(!route->pop());
        QVERIFY(!topDialog(window())->closeButton()->isEnabled());
        QTest::keyClick(route, Qt::Key_Escape);
        QVERIFY(!route->isFinished());
        // The pending sign-in ends normally, which shows that the refused attempts did not disturb
        // it. Closing is then allowed again.
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);
        QVERIFY(topDialog(window())->closeButton()->isEnabled());
        QVERIFY(route->pop());
        AWAIT(m_shown);
    }

    void smsSignInCountsDownAndSendsTheRequestsInOrder() {
        ManualClock clock;
        AccountDialogServices services;
        services.sms.clock = clock.function();
        // Only the countdown's value comes from the manual clock. The label is still refreshed by
        // a real timer, and a short tick lets it catch up quickly after a jump.
        services.sms.tick = 20ms;
        open(services);
        waitIdle();
        control(window(), QStringLiteral("手机号登录 / 注册"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("手机号登录 / 注册"));
        type(field(window(), QStringLiteral("手机号")), QStringLiteral(" 13912345678 "));
        control(window(), QStringLiteral("发送验证码"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(control(window(), QStringLiteral("60 秒后重发")), 10000);
        QVERIFY(!control(window(), QStringLiteral("60 秒后重发"))->isEnabled());
        // The code belongs to this number, so the number is locked while the code is in use.
        QVERIFY(!field(window(), QStringLiteral("手机号"))->isEnabled());
        *clock.now += 59'001;
        QTRY_VERIFY(control(window(), QStringLiteral("1 秒后重发")));
        *clock.now += 999;
        QTRY_VERIFY(control(window(), QStringLiteral("重新发送验证码")));
        QVERIFY(control(window(), QStringLiteral("重新发送验证码"))->isEnabled());

        type(field(window(), QStringLiteral("短信验证码")), QStringLiteral("000000"));
        control(window(), QStringLiteral("登录 / 注册"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(errorLine(window()), QStringLiteral("验证码无效或已过期，请检查或重新获取。"), 10000);
        // A wrong code keeps the dialog in its second step, so another code can be typed without
        // sending a new message.
        QVERIFY(SmsCodeDialog::of(topDialog(window()))->codeSent());
        // The leading blank is dropped before sending, as the last body shows. Pasted codes often
        // bring one along.
        type(field(window(), QStringLiteral("短信验证码")), QStringLiteral(" 123456"));
        control(window(), QStringLiteral("登录 / 注册"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);

        const QList<testing::FakeRequest> sent = m_world->service->requests();
        // One message and two attempts. Both attempts carry the same challenge id, so the resend
        // button becoming free did not start a new challenge.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0].path, QStringLiteral("auth/login/sms"));
        QCOMPARE(sent[0].body, QByteArray(R"({"phone":"13912345678"})"));
        const QByteArray challenge = QByteArray::fromStdString(
            m_world->accounts->challenges().first().id.toStdString());
        QCOMPARE(sent[1].path, QStringLiteral("auth/login/sms/verify"));
        QCOMPARE(sent[1].body, "{\"phone\":\"13912345678\",\"challengeId\":\"" + challenge + "\",\"code\":\"000000\"}");
        QCOMPARE(sent[2].body, "{\"phone\":\"13912345678\",\"challengeId\":\"" + challenge + "\",\"code\":\"123456\"}");
        QVERIFY(!state()->infoMessage());
    }

    void smsDialogChecksItsFields_data() {
        // The purpose goes through the table as an int, a type Qt's meta-type system knows without
        // registration, and is compared with the cast enum value.
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        // Thirteen digits: the country code is not recognised without its plus sign, so the text
        // is judged as a plain number and refused.
        QTest::newRow("86 without plus") << int(AccountSmsPurpose::login) << "8613912345678"
                                         << "请输入中国大陆手机号。";
        QTest::newRow("12 prefix") << int(AccountSmsPurpose::login) << "12912345678" << "请输入中国大陆手机号。";
        // The phone number is valid here, which leaves the missing user name as the only reason
        // for the message.
        QTest::newRow("reset without username") << int(AccountSmsPurpose::reset) << "13912345678" << "请输入用户名。";
    }
    void smsDialogChecksItsFields() {
        QFETCH(int, purpose);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        open();
        waitIdle();
        control(window(), purpose == int(AccountSmsPurpose::login) ? QStringLiteral("手机号登录 / 注册")
                                                                   : QStringLiteral("忘记密码"))
            ->click();
        QTRY_VERIFY(SmsCodeDialog::of(topDialog(window())));
        // Resetting asks for the number already bound to the account and labels the field
        // accordingly; the login dialog uses the plain label.
        const QString phoneLabel = purpose == int(AccountSmsPurpose::reset) ? QStringLiteral("已绑定的手机号")
                                                                            : QStringLiteral("手机号");
        type(field(window(), phoneLabel), phone);
        control(window(), QStringLiteral("发送验证码"))->click();
        QCOMPARE(errorLine(window()), message);
        QCOMPARE(m_world->service->requests().size(), 0);
    }

    void aPasswordResetStaysSignedOutWithItsMessage() {
        m_world->accounts->userNamed(QStringLiteral("alice"))->recoveryPhone = QStringLiteral("13700000000");
        open();
        waitIdle();
        type(field(window(), QStringLiteral("用户名")), QStringLiteral("alice"));
        // Typed only so that something is there to be cleared: the check after the reset expects
        // this field to be empty.
        type(field(window(), QStringLiteral("密码")), QStringLiteral("forgotten"));
        control(window(), QStringLiteral("忘记密码"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("重置密码"));
        // The user name is carried over from the sign-in form, so it need not be typed again.
        QCOMPARE(field(window(), QStringLiteral("用户名"))->text(), QStringLiteral("alice"));
        type(field(window(), QStringLiteral("已绑定的手机号")), QStringLiteral("13700000000"));
        control(window(), QStringLiteral("发送验证码"))->click();
        // The new-password fields appear once the code has been sent, so they cannot be filled in
        // before this wait succeeds.
        QTRY_VERIFY_WITH_TIMEOUT(field(window(), QStringLiteral("新密码")), 10000);
        type(field(window(), QStringLiteral("短信验证码")), QStringLiteral("123456"));
        type(field(window(), QStringLiteral("新密码")), QStringLiteral("new-password"));
        // Differs by one trailing blank. The two passwords are compared untrimmed, because the
        // blank would be part of the password.
        type(field(window(), QStringLiteral("确认新密码")), QStringLiteral("new-password "));
        control(window(), QStringLiteral("重置密码"))->click();
        QCOMPARE(errorLine(window()), QStringLiteral("两次输入的新密码不一致。"));
        type(field(window(), QStringLiteral("确认新密码")), QStringLiteral("new-password"));
        control(window(), QStringLiteral("重置密码"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("登录Orvanel"), 10000);
        // The message appears in the account dialog after the reset dialog has closed, so it may
        // come a moment after the title.
        QTRY_COMPARE(state()->infoMessage(), std::optional<QString>(QStringLiteral("密码已重置，请用新密码登录。")));
        QCOMPARE(field(window(), QStringLiteral("密码"))->text(), QString());
        QVERIFY(!m_world->cloud->userId());
        QCOMPARE(m_world->accounts->userNamed(QStringLiteral("alice"))->password, QStringLiteral("new-password"));
    }

    void browserSignInInstallsTheSessionAndComesToTheFront() {
        RecordingOpener opener;
        int fronts = 0;
        AccountDialogServices services;
        services.browser.opener = opener.opener();
        services.browser.loginPage = QUrl(QStringLiteral("https://login.example.test/"));
        // Captured by reference, so the counter must live until the dialog has finished with the
        // callback; both stay within this function.
        services.bringToFront = [&fronts] { ++fronts; };
        open(services);
        waitIdle();
        control(window(), QStringLiteral("使用浏览器登录"))->click();
        // The opened address carries the port and the state, so nothing can be posted before it is
        // recorded.
        QTRY_COMPARE(opener.addresses->size(), 1);
        QVERIFY(state()->isBusy());
        QVERIFY(state()->browserSignInRunning());
        const QString address = opener.addresses->first();
        // Plays the web page: a plain connection to the local listener that posts alice's session
        // with the state from the address.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, portOf(address));
        QVERIFY(socket.waitForConnected(2000));
        socket.write(post("/callback", aliceCallback(stateOf(address))));
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);
        // Once on success, since the user is looking at the browser at that moment and the window
        // lies behind it.
        QCOMPARE(fronts, 1);
        QVERIFY(!state()->browserSignInRunning());
        QCOMPARE(m_world->cloud->username(), std::optional<QString>(QStringLiteral("alice")));
    }

    void browserSignInTimesOut() {
        AccountDialogServices services;
        // The opener is made from a temporary, which is fine because it owns its share of the
        // address list. Opening succeeds but no answer is posted, so only the time limit can end
        // the wait.
        services.browser.opener = RecordingOpener{}.opener();
        services.browser.timeLimit = 150ms;
        open(services);
        waitIdle();
        control(window(), QStringLiteral("使用浏览器登录"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(state()->errorMessage(), std::optional<QString>(QStringLiteral("登录超时，请重试。")),
                                  5000);
        QVERIFY(!state()->isBusy());
        QCOMPARE(topTitle(window()), QStringLiteral("登录Orvanel"));
    }

    void closingWhileTheBrowserWaitsCancelsTheSignIn_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("close button");
        QTest::newRow("Esc") << QStringLiteral("Esc");
        QTest::newRow("barrier") << QStringLiteral("barrier");
    }
    // Waiting for the browser counts as busy, yet here the dialog may be closed, unlike during a
    // request as in refusesToCloseWhileBusy(). The browser might never answer, so closing is the
    // way to cancel.
    void closingWhileTheBrowserWaitsCancelsTheSignIn() {
        QFETCH(QString, how);
        RecordingOpener opener;
        AccountDialogServices services;
        services.browser.opener = opener.opener();
        open(services);
        waitIdle();
        control(window(), QStringLiteral("使用浏览器登录"))->click();
        QTRY_VERIFY(state()->browserSession());
        // A share of the session keeps it alive after the dialog has closed, so its result and
        // port can still be checked.
        std::shared_ptr<BrowserLoginSession> session = state()->browserSession();
        // Waited for separately from the dialog: the dialog closes without showing an error, but
        // the session itself must end with the cancelled failure.
        auto result = testing::start(session->result());
        QVERIFY(state()->isBusy());
        // The hint is found by its accessible name, which also proves that a screen reader is
        // given the text.
        const QList<MessageLine *> lines = window()->findChildren<MessageLine *>();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const MessageLine *line) {
            return line->isVisible() &&
                   line->accessibleName() == QStringLiteral("请在浏览器中完成登录，关闭此窗口可取消。");
        }));
        QTRY_VERIFY(dialogFitsContent(window()));  // the progress bar and the hint have their room
        window()->grab().save(shotPath(QStringLiteral("account-waiting-for-browser")));
        DialogRoute *route = topRoute(window());
        if (how == QLatin1String("close button")) {
            AppIconButton *close = topDialog(window())->closeButton();
            QVERIFY(close->isEnabled());
            QTest::mouseClick(close, Qt::LeftButton);
        } else if (how == QLatin1String("Esc")) {
            QWidget *focus = QApplication::focusWidget();
            // A real key press goes to the focused widget first and travels up from there. The
            // route is used when the focus lies outside it.
            QTest::keyClick(focus && route->isAncestorOf(focus) ? focus : route, Qt::Key_Escape);
        } else {
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
        }
        QVERIFY(waitClosed(window(), route));
        AWAIT(m_shown);
        AWAIT(result);
        auto failure = testing::failureAs<BrowserLoginException>(result->error);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("登录已取消。"));
        QVERIFY(portCloses(session->port()));
        // The web page's answer can no longer arrive, and nothing signs in.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, session->port());
        QVERIFY(!late.waitForConnected(500));
        // Leaves time for a sign-in still under way to install its account, which must not happen
        // after cancelling.
        QTest::qWait(100);
        QCOMPARE(m_world->cloud->username(), std::nullopt);
    }

    void avatarUploadsAreScaledAndLargeFilesRefused() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        QVERIFY(big.save(photo));
        const QString huge = dir.filePath(QStringLiteral("huge.png"));
        QFile hugeFile(huge);
        QVERIFY(hugeFile.open(QIODevice::WriteOnly));
        // Exactly 10 * 1024 * 1024 bytes. The message asks for less than 10 MB, so a file right at
        // the limit is already too large.
        QVERIFY(hugeFile.resize(10'485'760));
        hugeFile.close();
        // Text under a picture's name: the content decides whether it can be read, not the
        // extension.
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        QFile textFile(text);
        QVERIFY(textFile.open(QIODevice::WriteOnly));
        textFile.write("just some text");
        textFile.close();

        // Shared, so the test can swap the file while the dialog is open. The service reads the
        // current value at each press.
        auto chooser = std::make_shared<std::optional<QString>>(photo);
        AccountDialogServices services;
        services.choosePicture = [chooser] { return FixedChooser{*chooser}(); };
        open(services);
        waitIdle();
        auto upload = [this] {
            control(window(), QStringLiteral("更换头像"))->click();
            QTRY_COMPARE(topTitle(window()), QStringLiteral("选择头像"));
            control(window(), QStringLiteral("上传头像"))->click();
        };

        upload();
        QTRY_COMPARE_WITH_TIMEOUT(m_world->service->count("PATCH", QStringLiteral("me/profile")), 1, 10000);
        QTRY_VERIFY(!state()->isBusy());
        QVERIFY(!state()->errorMessage());
        const Json sent = m_world->service->requestsTo("PATCH", QStringLiteral("me/profile"))[0].json();
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(sent["avatar"].get<std::string>()));
        // Scaled so that the longer side is 192 pixels and the proportions stay: 4000 * 0.048 =
        // 192 and 3000 * 0.048 = 144.
        QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(192, 144));
        QVERIFY(m_world->cloud->avatar());
        QVERIFY(topDialog(window())->findChild<AccountAvatar *>()->showsPicture());

        *chooser = huge;
        upload();
        // The file is filled by resizing and is no picture at all. Getting the size message and
        // not the unreadable one shows that the size is checked before any decoding.
        QTRY_COMPARE_WITH_TIMEOUT(state()->errorMessage(),
                                  std::optional<QString>(QStringLiteral("请选择小于 10 MB 的图片。")), 10000);
        *chooser = text;
        upload();
        QTRY_COMPARE_WITH_TIMEOUT(state()->errorMessage(),
                                  std::optional<QString>(QStringLiteral("无法读取这张图片，请换一张重试。")), 10000);
        *chooser = std::nullopt;  // cancelled: no message, nothing sent
        upload();
        QTRY_VERIFY(!state()->isBusy() && !state()->errorMessage());
        // Still the single request of the first upload; the two refused files and the cancelled
        // choice sent nothing.
        QCOMPARE(m_world->service->count("PATCH", QStringLiteral("me/profile")), 1);
    }

    void aChosenAvatarIsSentUnchanged() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        open();
        waitIdle();
        control(window(), QStringLiteral("更换头像"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("选择头像"));
        int options = 0;
        for (QAbstractButton *button : topDialog(window())->findChildren<QAbstractButton *>())
            if (button->accessibleName().startsWith(QStringLiteral("选择 "))) ++options;
        QCOMPARE(options, 36);
        QTest::qWait(50);  // the dialog settles its scroll bar on the next turn
        topDialog(window())->grab().save(shotPath(QStringLiteral("avatar-chooser")));
        control(window(), QStringLiteral("选择 Shapes 头像 7"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_world->service->count("PATCH", QStringLiteral("me/profile")), 1, 10000);
        QFile asset(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets/avatars/shapes-7.png"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        const Json sent = m_world->service->requestsTo("PATCH", QStringLiteral("me/profile"))[0].json();
        // The bytes of the asset file go out as they are. Decoding and encoding again, as for an
        // uploaded picture, could give a different PNG of the same image.
        QCOMPARE(QByteArray::fromStdString(sent["avatar"].get<std::string>()), asset.readAll().toBase64());
        QTRY_VERIFY(!state()->isBusy());
        bool toast = false;
        for (AppToast *shown : window()->findChildren<AppToast *>())
            toast = toast || shown->message() == QStringLiteral("头像已更新");
        QVERIFY(toast);
    }

    void theEditorSavesTheNicknameAndToasts() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        open();
        waitIdle();
        control(window(), QStringLiteral("昵称"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("修改昵称"));
        // No nickname is set, so the editor starts from the name shown at present, the user name.
        QCOMPARE(field(window(), QStringLiteral("昵称"))->text(), QStringLiteral("alice"));
        // Blanks alone are trimmed to nothing and fall below the minimum of one character; the
        // name typed next is saved without its outer blanks.
        type(field(window(), QStringLiteral("昵称")), QStringLiteral("   "));
        control(window(), QStringLiteral("保存"))->click();
        QCOMPARE(errorLine(window()), QStringLiteral("请输入 1–32 个字符的昵称。"));
        type(field(window(), QStringLiteral("昵称")), QStringLiteral("  Ally  "));
        // Enter in a single-field editor saves just as the button does.
        QTest::keyClick(field(window(), QStringLiteral("昵称")), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);
        QCOMPARE(m_world->cloud->nickname(), std::optional<QString>(QStringLiteral("Ally")));
        QTRY_VERIFY(shownTexts(window()).contains(QStringLiteral("Ally")));
        bool toast = false;
        for (AppToast *shown : window()->findChildren<AppToast *>())
            toast = toast || shown->message() == QStringLiteral("昵称已更新");
        QVERIFY(toast);
    }

    // A second save while the first one waits for the service sends nothing.
    void theEditorSavesOnceWhileBusy() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        open();
        waitIdle();
        control(window(), QStringLiteral("昵称"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("修改昵称"));
        // Keeps the first save unanswered while Enter is pressed, so the second one really meets a
        // busy editor.
        m_world->service->fault("PATCH", QStringLiteral("me/profile"), FakeFault::delayed(300));
        type(field(window(), QStringLiteral("昵称")), QStringLiteral("Ally"));
        control(window(), QStringLiteral("保存"))->click();
        auto *editor = AccountEditor::of(topDialog(window()));
        QVERIFY(editor && editor->isBusy());
        QTest::keyClick(field(window(), QStringLiteral("昵称")), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(topTitle(window()), QStringLiteral("个人中心"), 10000);
        // Counted after the editor has closed, when a second request would have reached the log.
        QCOMPARE(m_world->service->count("PATCH", QStringLiteral("me/profile")), 1);
        QCOMPARE(m_world->cloud->nickname(), std::optional<QString>(QStringLiteral("Ally")));
    }

    void theEditorShowsPasswordFailures() {
        signInOnTheClient(QStringLiteral("alice"), QStringLiteral("password-a"));
        open();
        waitIdle();
        control(window(), QStringLiteral("修改密码"))->click();
        QTRY_COMPARE(topTitle(window()), QStringLiteral("修改密码"));
        // The form cannot tell that this password is wrong, so it passes the local check and is
        // refused later by the service.
        type(field(window(), QStringLiteral("当前密码")), QStringLiteral("wrong"));
        // Seven characters, one short of the minimum. The message covers both password rules at
        // once, and its length makes it a good case for the fit check.
        type(field(window(), QStringLiteral("新密码")), QStringLiteral("1234567"));
        control(window(), QStringLiteral("保存"))->click();
        QCOMPARE(errorLine(window()), QStringLiteral("请输入当前密码。新密码至少 8 个字符且不超过 256 字节。"));
        QTRY_VERIFY(dialogFitsContent(window()));
        type(field(window(), QStringLiteral("新密码")), QStringLiteral("new-password"));
        type(field(window(), QStringLiteral("确认新密码")), QStringLiteral("new-password"));
        // Enter in "新密码" does nothing; in the confirmation it saves.
        QTest::keyClick(field(window(), QStringLiteral("新密码")), Qt::Key_Return);
        QCOMPARE(m_world->service->count("POST", QStringLiteral("me/password")), 0);
        QTest::keyClick(field(window(), QStringLiteral("确认新密码")), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(errorLine(window()), QStringLiteral("当前密码错误。"), 10000);
        // A refusal keeps what was typed, so only the wrong field has to be corrected.
        QCOMPARE(field(window(), QStringLiteral("当前密码"))->text(), QStringLiteral("wrong"));
        QCOMPARE(field(window(), QStringLiteral("确认新密码"))->text(), QStringLiteral("new-password"));
    }
};

REGISTER_TEST(AccountDialogTest)
#include "test_account_dialogs.moc"
