/*
 * Checks the account text rules as plain functions, then two widgets that show account data. Most
 * rule tests are tables: a data slot lists inputs with expected results, and the slot of the same
 * name runs once per row. Raw input passes through trimmedInput before the mobile check, while
 * passwords are judged as typed. Failures reach the message functions as exception pointers, so
 * error codes and statuses can be mapped without a server.
 */
#include "accounts/accounts_test.h"

#include "app/build_config.h"
#include "app/services/browser_sign_in.h"
#include "app/settings/account_avatar.h"
#include "app/settings/account_rules.h"
#include "app/settings/settings_menu.h"
#include "app/settings/settings_parts.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_popover.h"

#include <QAccessible>
#include <QBuffer>
#include <QTest>

using namespace account_rules;

// QTest stores and fetches column values through Qt's meta type system, and the failure column of
// mapsAccountFailures carries this type.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Counts whole units, not UTF-16 units: an emoji repeated 4 times gives a string of size 8.
QString repeated(const QString &unit, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Builds the pointer without a throw, in the form the message functions take.
std::exception_ptr cloud(int status, const char *code) {
    return std::make_exception_ptr(CloudError(status, QString::fromLatin1(code)));
}

}  // namespace

class AccountRulesTest : public QObject {
    Q_OBJECT

private slots:
    void masksPhones_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        // The prefix is set apart only when exactly 11 digits follow +86; the number then keeps
        // its first three and last four digits.
        QTest::newRow("+86 and 11 digits") << "+8613812345678" << "+86 138****5678";
        QTest::newRow("11 digits") << "13812345678" << "138****5678";
        QTest::newRow("+ and 12 digits") << "+447912345678" << "+447****5678";
        // With 8 digits after +86 the general form applies: the plus, three digits, the stars and
        // the last four.
        QTest::newRow("+86 and 8 digits") << "+8612345678" << "+861****5678";
        // At 8 digits just the last four remain, and at 6 not even those, since they would give
        // away most of the number.
        QTest::newRow("8 digits") << "12345678" << "****5678";
        QTest::newRow("6 digits") << "123456" << "****";
        QTest::newRow("empty") << "" << "未设置";
    }
    void masksPhones() {
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        QCOMPARE(maskedPhone(phone), shown);
        // A missing number reads the same as an empty one.
        QCOMPARE(maskedPhone(std::nullopt), QStringLiteral("未设置"));
    }

    void checksMainlandMobiles_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("13") << "13812345678" << true;
        QTest::newRow("19") << "19912345678" << true;
        QTest::newRow("+86") << "+8615012345678" << true;
        // Passes because the test trims first, as a caller has to; a blank inside the number is
        // still refused.
        QTest::newRow("blanks around") << "  13812345678 " << true;
        QTest::newRow("12") << "12812345678" << false;
        QTest::newRow("10") << "10812345678" << false;
        QTest::newRow("10 digits") << "1381234567" << false;
        QTest::newRow("12 digits") << "138123456789" << false;
        // The country code counts only with its plus sign; without it these are simply 13 digits.
        QTest::newRow("86 without plus") << "8613812345678" << false;
        QTest::newRow("blank inside") << "138 12345678" << false;
        // Full-width digits are digits to Unicode, so a check by character class alone would let
        // them in.
        QTest::newRow("full-width digits") << "１３８１２３４５６７８" << false;
        // The whole text has to match. A pattern satisfied by the first line would accept this
        // one.
        QTest::newRow("line break after") << "13812345678\n1" << false;
    }
    void checksMainlandMobiles() {
        QFETCH(QString, input);
        QFETCH(bool, accepted);
        QCOMPARE(isMainlandMobile(trimmedInput(input)), accepted);
    }

    void checksSmsCodesAndProfilePhones() {
        QVERIFY(isSmsCode(trimmedInput(QStringLiteral(" 123456 "))));
        QVERIFY(!isSmsCode(QStringLiteral("12345")));
        QVERIFY(!isSmsCode(QStringLiteral("1234567")));
        QVERIFY(!isSmsCode(QStringLiteral("１２３４５６")));
        // The plus is not a digit: 13 digits follow it here. Seven digits pass, five and sixteen
        // fail, and separators are refused rather than removed.
        QVERIFY(isProfilePhone(QStringLiteral("+") + repeated(QStringLiteral("1"), 13)));
        QVERIFY(isProfilePhone(QStringLiteral("1234567")));
        QVERIFY(!isProfilePhone(QStringLiteral("12345")));
        QVERIFY(!isProfilePhone(QStringLiteral("138-1234-5678")));
        QVERIFY(!isProfilePhone(QStringLiteral("138 1234 5678")));
        QVERIFY(!isProfilePhone(repeated(QStringLiteral("1"), 16)));
    }

    void countsNamesInCodePointsAndPasswordsInUnitsAndBytes() {
        const QString emoji = QString::fromUcs4(U"\U0001F600");  // two UTF-16 units
        QVERIFY(!isRegistrationUsername(QStringLiteral("ab")));
        // Three code points meet the lower limit, although they are six UTF-16 units.
        QVERIFY(isRegistrationUsername(repeated(emoji, 3)));
        QVERIFY(isRegistrationUsername(repeated(QStringLiteral("张"), 32)));
        QVERIFY(!isRegistrationUsername(repeated(QStringLiteral("张"), 33)));
        QVERIFY(isNickname(repeated(QStringLiteral("张"), 32)));
        QVERIFY(!isNickname(repeated(QStringLiteral("张"), 33)));
        QVERIFY(!isNickname(QString()));
        QVERIFY(!isNewPassword(QStringLiteral("1234567")));
        // Only four code points, so the minimum of 8 has to be counted in UTF-16 units for this to
        // pass.
        QVERIFY(isNewPassword(repeated(emoji, 4)));                   // 8 units
        // This character takes three bytes in UTF-8: 85 of them make 255 and 86 make 258. The
        // upper limit lies between the two and counts bytes, as 86 units are far fewer.
        QVERIFY(isNewPassword(repeated(QStringLiteral("张"), 85)));   // 255 bytes
        QVERIFY(!isNewPassword(repeated(QStringLiteral("张"), 86)));  // 258 bytes
        QVERIFY(isNewPassword(QStringLiteral("        ")));           // blanks count: never trimmed
    }

    void drawsTheInitialFromTheFirstCharacter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("trimmed") << "  alice " << "A";
        QTest::newRow("Chinese") << "张三" << "张";
        // Upper-casing can lengthen the text, so an initial is a string and not a single
        // character.
        QTest::newRow("sharp s") << "ßigi" << "SS";
        // Two regional indicators form one flag; taking the first code point would leave half of
        // it.
        QTest::newRow("flag") << QString::fromUcs4(U"\U0001F1E8\U0001F1F3x")
                              << QString::fromUcs4(U"\U0001F1E8\U0001F1F3");
        // The zero-width joiners bind three people into one visible character, which has to stay
        // whole.
        QTest::newRow("family") << QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467ab")
                                << QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // The accent is a code point of its own and stays with its letter, while the letter is
        // upper-cased.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301mile") << QStringLiteral("E\u0301");
    }
    void drawsTheInitialFromTheFirstCharacter() {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(avatarInitial(name), std::optional<QString>(initial));
        // Blank and missing names give no initial at all, not an empty one.
        QCOMPARE(avatarInitial(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(avatarInitial(std::nullopt), std::nullopt);
    }

    void scalesUploadsToALongSideOf192_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("target");
        QTest::newRow("photo") << QSize(4000, 3000) << QSize(192, 144);
        // An image already within 192 keeps its size; nothing is enlarged.
        QTest::newRow("small") << QSize(100, 50) << QSize(100, 50);
        // 2 * 192 / 1000 is 0.384, which would round to 0; a side is kept at 1 or more so the
        // image does not vanish.
        QTest::newRow("thin") << QSize(1000, 2) << QSize(192, 1);
        // 300 * 192 / 1000 is 57.6, rounded to 58.
        QTest::newRow("tall") << QSize(300, 1000) << QSize(58, 192);
        // 5 * 192 / 384 is exactly 2.5. Rounding half to even would give 2.
        QTest::newRow("half rounds away from zero") << QSize(384, 5) << QSize(192, 3);
    }
    void scalesUploadsToALongSideOf192() {
        QFETCH(QSize, original);
        QFETCH(QSize, target);
        QCOMPARE(avatarTargetSize(original), target);
    }

    void mapsAccountFailures_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        // The code is looked at before the status; otherwise a wrong password would read as an
        // expired sign-in.
        QTest::newRow("credentials win over 401") << cloud(401, "INVALID_CREDENTIALS") << "用户名或密码错误。";
        QTest::newRow("taken") << cloud(409, "USERNAME_TAKEN") << "用户名已被使用。";
        QTest::newRow("avatar size") << cloud(413, "AVATAR_TOO_LARGE") << "请选择小于 10 MB 的图片。";
        QTest::newRow("avatar") << cloud(400, "INVALID_AVATAR") << "无法读取这张图片，请换一张重试。";
        QTest::newRow("other 401") << cloud(401, "UNAUTHENTICATED") << "登录已过期，请重新登录。";
        QTest::newRow("429") << cloud(429, "SLOW_DOWN") << "尝试次数过多，请稍后再试。";
        QTest::newRow("other") << cloud(500, "REQUEST_FAILED") << "账号操作失败，请重试。";
        // A network failure has no status or code to go by and gets the general message.
        QTest::newRow("network") << std::make_exception_ptr(
                                        CloudNetworkError(CloudNetworkError::Reason::ConnectionLost))
                                 << "账号操作失败，请重试。";
        // A browser failure brings its own message, which is shown unchanged.
        QTest::newRow("browser") << std::make_exception_ptr(BrowserLoginException(BrowserLoginException::timedOut()))
                                 << "登录超时，请重试。";
    }
    void mapsAccountFailures() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        QCOMPARE(accountMessage(failure), message);
    }

    void mapsSmsFailuresByCodeOnly() {
        QCOMPARE(smsMessage(cloud(429, "RATE_LIMITED")), QStringLiteral("操作过于频繁，请稍后再试。"));
        QCOMPARE(smsMessage(cloud(429, "SMS_SEND_LIMIT")), QStringLiteral("操作过于频繁，请稍后再试。"));
        // The status alone decides nothing here: an unknown code gets the general message even
        // with 429 or 401.
        QCOMPARE(smsMessage(cloud(429, "OTHER")), QStringLiteral("操作失败，请重试。"));
        QCOMPARE(smsMessage(cloud(401, "UNAUTHENTICATED")), QStringLiteral("登录已过期，请重新登录。"));
        QCOMPARE(smsMessage(cloud(401, "SESSION_GONE")), QStringLiteral("操作失败，请重试。"));
        QCOMPARE(smsMessage(cloud(400, "INVALID_SMS_CODE")), QStringLiteral("验证码无效或已过期，请检查或重新获取。"));
        QCOMPARE(editorMessage(cloud(401, "CURRENT_PASSWORD_INCORRECT")), QStringLiteral("当前密码错误。"));
        // Unlike smsMessage, the editor falls back on the status, so an unknown code with 401
        // still means an expired sign-in.
        QCOMPARE(editorMessage(cloud(401, "X")), QStringLiteral("登录已过期，请重新登录。"));
        QCOMPARE(editorMessage(cloud(500, "X")), QStringLiteral("保存失败，请重试。"));
    }
};

REGISTER_TEST(AccountRulesTest)

// ---- the avatar and the menu, without a service

class AccountWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void drawsThePictureElseTheInitialElseTheIcon() {
        // Twice as wide as high, to show that the avatar stays square whatever the picture's
        // shape.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");

        AccountAvatar avatar({QStringLiteral(" alice"), png, 84});
        QVERIFY(avatar.showsPicture());
        QCOMPARE(avatar.size(), QSize(84, 84));
        // Bytes that do not decode count as no picture, and the avatar falls back to the initial
        // of the trimmed name.
        avatar.applyConfig({QStringLiteral(" alice"), QByteArray("not a picture"), 84});
        QVERIFY(!avatar.showsPicture());
        QCOMPARE(avatar.initial(), std::optional<QString>(QStringLiteral("A")));
        // 84 * 0.42 is 35.28 for the initial and 84 * 0.52 is 43.68 for the icon, so both sizes
        // follow the avatar's.
        QCOMPARE(avatar.initialPixelSize(), 35.28);
        QCOMPARE(avatar.iconPixelSize(), 43.68);
        avatar.applyConfig({QStringLiteral("   "), std::nullopt, 84});
        QCOMPARE(avatar.initial(), std::nullopt);
        // Decoration only: assistive technology does not see it.
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(&avatar);
        QVERIFY(a11y && a11y->state().invisible);
    }

    void aLongNameIsCutOnOneLine() {
        QWidget window;
        auto *host = new ThemeHost(appLightTheme());
        host->attach(&window);
        window.resize(800, 600);
        SettingsMenuConfig config;
        config.accountName = QStringLiteral("一个非常非常非常非常非常非常非常非常非常非常长的账号名称");
        config.version = QString::fromLatin1(buildconfig::kVersion);
        config.open = true;
        auto *menu = new SettingsMenu(config, &window);
        menu->move(4, 550);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The same open config is applied again once the window is exposed; the menu has to be
        // shown afterwards.
        menu->applyConfig(config);
        QVERIFY(menu->isMenuShown());
        ElidedLabel *name = nullptr;
        // The label is found by its full text, which text() keeps even when less is drawn;
        // shownText() gives the cut form.
        for (ElidedLabel *label : menu->popover()->findChildren<ElidedLabel *>())
            if (label->text() == *config.accountName) name = label;
        QVERIFY(name);
        QVERIFY(name->shownText().endsWith(QChar(0x2026)));
        QVERIFY(name->shownText().size() < config.accountName->size());
        // A wrapped name would make the label higher than its one-line size hint.
        QCOMPARE(name->height(), name->sizeHint().height());
    }
};

REGISTER_TEST(AccountWidgetsTest)
#include "test_account_rules.moc"
