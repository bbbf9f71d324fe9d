#include "app/quote/screen/quote_input_text.h"

#include "app/services/trimmed_text.h"

namespace quote_input {

namespace {

constexpr qint64 kMaxWhole = 1'000'000'000;
constexpr qint64 kMaxPriceFen = 100'000'000'000;
constexpr qint64 kDimensionLimit = 10'000'000'000'000;  // 10^13
constexpr int kMaxDimensionDigits = 7;

bool isAsciiDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// The value of an ASCII digit string that the caller has bounded to at most
// 18 significant digits.
qint64 digitsValue(QStringView digits) {
    qint64 value = 0;
    for (QChar c : digits) value = value * 10 + (c.unicode() - u'0');
    return value;
}

QStringView withoutLeadingZeros(QStringView digits) {
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == u'0') ++i;
    return digits.mid(i);
}

qint64 powerOfTen(int exponent) {
    qint64 value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

}  // namespace

qint64 fixed(const QString &text, const QString &label, std::optional<qint64> max) {
    const QString trimmed = trimmedText(text);
    const qsizetype point = trimmed.indexOf(u'.');
    const QStringView whole = point < 0 ? QStringView(trimmed) : QStringView(trimmed).left(point);
    const QStringView decimals = point < 0 ? QStringView() : QStringView(trimmed).mid(point + 1);
    const bool wellFormed = isAsciiDigits(whole) && (point < 0 || (isAsciiDigits(decimals) && decimals.size() <= 2));
    if (!wellFormed) throw QuoteInputError(label + QStringLiteral("格式无效。"));
    // More than ten significant digits is above the limit whatever they are.
    const QStringView significant = withoutLeadingZeros(whole);
    if (significant.size() > 10 || digitsValue(significant) > kMaxWhole)
        throw QuoteInputError(label + QStringLiteral("超出范围。"));
    qint64 value = digitsValue(significant) * 100;
    if (!decimals.isEmpty()) value += digitsValue(decimals) * (decimals.size() == 1 ? 10 : 1);
    if (max && value > *max) throw QuoteInputError(label + QStringLiteral("超出范围。"));
    return value;
}

qint64 priceFen(const QString &text, const QString &label) { return fixed(text, label, kMaxPriceFen); }

int validityDays(const QString &text) {
    const QString trimmed = trimmedText(text);
    const QStringView significant = withoutLeadingZeros(trimmed);
    if (!isAsciiDigits(trimmed) || significant.size() > 3) throw QuoteInputError(QStringLiteral("报价有效期须为 1–365 天。"));
    const qint64 days = digitsValue(significant);
    if (days < 1 || days > 365) throw QuoteInputError(QStringLiteral("报价有效期须为 1–365 天。"));
    return static_cast<int>(days);
}

qint64 scaledDimension(const QString &text, int scale) {
    const QString invalid = QStringLiteral("请输入有效的屏体尺寸。");
    const QString trimmed = trimmedText(text);
    const QList<QStringView> pieces = QStringView(trimmed).split(u'.');
    if (pieces.size() > 2) throw QuoteInputError(invalid);
    const QStringView whole = pieces[0];
    if (!isAsciiDigits(whole) || whole.size() > kMaxDimensionDigits) throw QuoteInputError(invalid);
    QStringView decimals;
    if (pieces.size() == 2) {
        decimals = pieces[1];
        if (decimals.size() > scale || !isAsciiDigits(decimals)) throw QuoteInputError(invalid);
    }
    // Seven whole digits and at most `scale` (9) decimals stay below 2^63.
    const qint64 value = digitsValue(whole) * powerOfTen(scale)
                         + (decimals.isEmpty() ? 0 : digitsValue(decimals) * powerOfTen(scale - static_cast<int>(decimals.size())));
    if (value <= 0 || value >= kDimensionLimit) throw QuoteInputError(QStringLiteral("屏体尺寸超出范围。"));
    return value;
}

QString mm(const QString &metres) {
    const qint64 nanometres = scaledDimension(metres, 9);
    const qint64 whole = nanometres / 1'000'000;
    QString fraction = QStringLiteral("%1").arg(nanometres % 1'000'000, 6, 10, QLatin1Char('0'));
    while (fraction.endsWith(u'0')) fraction.chop(1);
    const QString wholeText = QString::number(whole);
    return fraction.isEmpty() ? wholeText : wholeText + u'.' + fraction;
}

const QList<std::pair<QString, int>> &validityOptions() {
    static const QList<std::pair<QString, int>> options = [] {
        QList<std::pair<QString, int>> list;
        list.reserve(365);
        for (int days = 1; days <= 365; ++days) list.append({QString::number(days) + QStringLiteral(" 天"), days});
        return list;
    }();
    return options;
}

}  // namespace quote_input
