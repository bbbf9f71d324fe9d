/*
 * Checks and reshapes account input and turns failed account calls into the text a dialog shows.
 * The functions share no state. The checks take text that has already been through trimmedInput,
 * except isNewPassword, which counts spaces as part of the password. The message functions receive
 * an exception_ptr, rethrow it to recover its type, compare error codes before HTTP statuses, and
 * end in a general sentence, so a null or unknown failure still yields a message.
 */
#include "app/settings/account_rules.h"

#include "app/services/browser_sign_in.h"
#include "app/services/cloud_error.h"
#include "app/widgets/text_length.h"

#include <QRegularExpression>

#include <cmath>

namespace account_rules {

namespace {

// The anchored pattern must cover the entire text, so a valid number with anything before or after
// it fails.
bool matchesWhole(const QString &text, const char *pattern) {
    // ASCII digits only: \d would take other scripts' digits too.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return expression.match(text).hasMatch();
}

// Returns a copy, so the error stays usable after the handler ends. Exceptions of other types are
// swallowed and give none, which leads callers to their fallback message.
std::optional<CloudError> cloudErrorOf(const std::exception_ptr &failure) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null must be handled before the
    // try.
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const CloudError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

QString trimmedInput(const QString &text) { return text.trimmed(); }

// Counts a surrogate pair once: an emoji outside the BMP has size() 2 but counts as 1 here.
// Combining marks still count separately.
int codePointCount(const QString &text) { return int(text.toUcs4().size()); }

bool isRegistrationUsername(const QString &trimmed) {
    const int n = codePointCount(trimmed);
    return n >= 3 && n <= 32;
}

bool isNickname(const QString &trimmed) {
    const int n = codePointCount(trimmed);
    return n >= 1 && n <= 32;
}

// The two limits use different units. Four emoji of two UTF-16 units each reach the minimum of 8,
// while 86 Chinese characters of three bytes each make 258 bytes and are refused.
bool isNewPassword(const QString &password) { return password.size() >= 8 && password.toUtf8().size() <= 256; }

// The country code needs its plus sign: a number starting with a bare 86 fails, because the first
// digit must then be 1.
bool isMainlandMobile(const QString &trimmed) { return matchesWhole(trimmed, "(\\+86)?1[3-9][0-9]{9}"); }

bool isSmsCode(const QString &trimmed) { return matchesWhole(trimmed, "[0-9]{6}"); }

bool isProfilePhone(const QString &trimmed) { return matchesWhole(trimmed, "\\+?[0-9]{7,15}"); }

QString maskedPhone(const std::optional<QString> &phone) {
    if (!phone || phone->isEmpty()) return QStringLiteral("未设置");
    QString prefix;
    QString digits;
    // Length 14 is "+86" plus 11 digits. Any other length takes the general branch, where the
    // country code is masked as part of the digits.
    if (phone->startsWith(QLatin1String("+86")) && phone->size() == 14) {
        prefix = QStringLiteral("+86 ");
        digits = phone->mid(3);
    } else {
        prefix = phone->startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString();
        digits = *phone;
        const qsizetype plus = digits.indexOf(QLatin1Char('+'));
        if (plus >= 0) digits.remove(plus, 1);
    }
    // Seven to nine digits show only the last four, and ten or more also show the first three, so
    // at least three digits stay hidden. Eleven digits after +86 give "+86 138****5678"; fewer
    // than seven show only the stars. There are four stars whatever the number of hidden digits.
    const qsizetype n = digits.size();
    const QString head = n >= 10 ? digits.left(3) : QString();
    const QString tail = n >= 7 ? digits.right(4) : QString();
    return prefix + head + QStringLiteral("****") + tail;
}

std::optional<QString> avatarInitial(const std::optional<QString> &name) {
    if (!name) return std::nullopt;
    const QString trimmed = name->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Unicode's default case mapping can lengthen a character ("ß" → "SS").
    return leftGraphemes(trimmed, 1).toUpper();
}

// Scales both sides by one factor, capped at 1 so nothing is enlarged. 4000×3000 gives 0.048 and
// so 192×144; 1000×2 gives 192×1, because the short side would round to 0. The lower bound on the
// input also prevents division by zero for an empty size.
QSize avatarTargetSize(QSize original) {
    const int w = qMax(1, original.width());
    const int h = qMax(1, original.height());
    const double scale = std::min(1.0, 192.0 / double(std::max(w, h)));
    // std::lround rounds halves away from zero.
    return {int(std::max(1L, std::lround(w * scale))), int(std::max(1L, std::lround(h * scale)))};
}

// A browser sign-in failure brings its own message and is tried first; everything else goes
// through the code table.
QString accountMessage(const std::exception_ptr &failure) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BrowserLoginException &e) {
            return e.message();
        } catch (...) {
        }
    }
    if (const auto error = cloudErrorOf(failure)) {
        const QString &code = error->code();
        if (code == QLatin1String("INVALID_CREDENTIALS")) return QStringLiteral("用户名或密码错误。");
        if (code == QLatin1String("USERNAME_TAKEN")) return QStringLiteral("用户名已被使用。");
        if (code == QLatin1String("INVALID_USERNAME_FORMAT"))
            return QStringLiteral("用户名须为 3–32 个字符，可使用中文、其他文字、数字或下划线。");
        if (code == QLatin1String("INVALID_PASSWORD_FORMAT"))
            return QStringLiteral("密码至少 8 个字符，且不超过 256 字节。");
        if (code == QLatin1String("INVALID_CREDENTIAL_FORMAT"))
            return QStringLiteral("用户名需为 3–32 位字母、数字或下划线，密码至少 8 个字符。");
        if (code == QLatin1String("INVALID_AVATAR")) return QStringLiteral("无法读取这张图片，请换一张重试。");
        if (code == QLatin1String("AVATAR_TOO_LARGE")) return QStringLiteral("请选择小于 10 MB 的图片。");
        // Statuses come after the codes, so INVALID_CREDENTIALS sent with a 401 reads as a wrong
        // password and not as an expired session.
        if (error->status() == 401) return QStringLiteral("登录已过期，请重新登录。");
        if (error->status() == 429) return QStringLiteral("尝试次数过多，请稍后再试。");
    }
    return QStringLiteral("账号操作失败，请重试。");
}

// An error with a code outside this table gets the general sentence even when its status is 401 or
// 429.
QString smsMessage(const std::exception_ptr &failure) {
    if (const auto error = cloudErrorOf(failure)) {
        const QString &code = error->code();
        if (code == QLatin1String("INVALID_USERNAME_FORMAT")) return QStringLiteral("请输入有效的用户名。");
        if (code == QLatin1String("INVALID_RECOVERY_PHONE")) return QStringLiteral("请输入中国大陆手机号。");
        if (code == QLatin1String("CURRENT_PASSWORD_INCORRECT")) return QStringLiteral("当前密码错误。");
        if (code == QLatin1String("RECOVERY_PHONE_IN_USE")) return QStringLiteral("这个号码已绑定其他账号。");
        if (code == QLatin1String("INVALID_SMS_CODE")) return QStringLiteral("验证码无效或已过期，请检查或重新获取。");
        if (code == QLatin1String("RATE_LIMITED") || code == QLatin1String("SMS_SEND_LIMIT"))
            return QStringLiteral("操作过于频繁，请稍后再试。");
        if (code == QLatin1String("SMS_UNAVAILABLE")) return QStringLiteral("短信验证暂不可用，请稍后再试。");
        if (code == QLatin1String("UNAUTHENTICATED")) return QStringLiteral("登录已过期，请重新登录。");
    }
    return QStringLiteral("操作失败，请重试。");
}

// The wrong-password code is tested before 401, so a mistyped current password does not tell the
// user to sign in again.
QString editorMessage(const std::exception_ptr &failure) {
    if (const auto error = cloudErrorOf(failure)) {
        if (error->code() == QLatin1String("CURRENT_PASSWORD_INCORRECT")) return QStringLiteral("当前密码错误。");
        if (error->status() == 401) return QStringLiteral("登录已过期，请重新登录。");
        if (error->status() == 429) return QStringLiteral("尝试次数过多，请稍后再试。");
    }
    return QStringLiteral("保存失败，请重试。");
}

}  // namespace account_rules
