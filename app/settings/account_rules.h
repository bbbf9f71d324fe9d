#pragma once

// The rules of the account dialogs that need no widget: input checks, the
// masking of phone numbers, the avatar's initial and upload size, and the
// tables that turn failures into the dialogs' messages.
#include <QSize>
#include <QString>

#include <exception>
#include <optional>

namespace account_rules {

// Every input but a password is trimmed of surrounding white space first.
QString trimmedInput(const QString &text);
int codePointCount(const QString &text);

// A username at registration: 3 to 32 Unicode code points.
bool isRegistrationUsername(const QString &trimmed);
// A nickname: 1 to 32 code points.
bool isNickname(const QString &trimmed);
// A new password: at least 8 UTF-16 code units, at most 256 bytes in UTF-8.
bool isNewPassword(const QString &password);
// A mainland China mobile number: an optional "+86", then 1, a digit 3 to 9
// and nine more ASCII digits.
bool isMainlandMobile(const QString &trimmed);
// Exactly six ASCII digits.
bool isSmsCode(const QString &trimmed);
// A profile phone: an optional "+" and 7 to 15 ASCII digits.
bool isProfilePhone(const QString &trimmed);

// "未设置" for none or empty; else the head and tail around "****".
QString maskedPhone(const std::optional<QString> &phone);

// The first user-perceived character of the trimmed name, upper-cased;
// none for an absent or blank name.
std::optional<QString> avatarInitial(const std::optional<QString> &name);

// The size an uploaded picture is decoded at: its long side at most 192,
// each side at least 1, a smaller picture unchanged.
QSize avatarTargetSize(QSize original);
inline constexpr qint64 kMaxAvatarFileBytes = 10'485'760;  // files this long or longer are refused

// The account dialog's message for a failure of one of its actions.
QString accountMessage(const std::exception_ptr &failure);
// The SMS dialog's: codes only, never statuses.
QString smsMessage(const std::exception_ptr &failure);
// The account editor's.
QString editorMessage(const std::exception_ptr &failure);

}  // namespace account_rules
