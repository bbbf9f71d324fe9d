/*
 * Turns typed decimal text into exact integers by treating whole and fraction digits as strings,
 * so binary rounding never enters. Each reader trims its text, checks its form and digit count,
 * converts only then, and throws QuoteFormatError for anything it refuses. priceFen is
 * fixedHundredths with a cap, and millimetres reformats what scaledDimension returns.
 */
#include "app/quote/screen/quote_input_text.h"

#include "app/quote/screen/quote_screen_state.h"

#include "app/services/trimmed_text.h"

#include <QRegularExpression>

namespace quote {

namespace {

constexpr qint64 kMaxWhole = 1'000'000'000;
constexpr qint64 kMaxPriceFen = 100'000'000'000;
constexpr qint64 kDimensionLimit = 10'000'000'000'000;

bool asciiDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

[[noreturn]] void invalidSize() { throw QuoteFormatError(QStringLiteral("请输入有效的屏体尺寸。")); }

}  // namespace

qint64 fixedHundredths(const QString &text, const QString &label, std::optional<qint64> max) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(trimmedText(text));
    if (!match.hasMatch()) throw QuoteFormatError(label + QStringLiteral("格式无效。"));
    const QString whole = match.captured(1);
    // More than ten digits is beyond the limit whatever they are.
    if (whole.size() > 10 || whole.toLongLong() > kMaxWhole)
        throw QuoteFormatError(label + QStringLiteral("超出范围。"));
    // A missing decimal is filled on the right: "12.5" gives "50", so 1200 + 50 = 1250, where a
    // bare 5 would make 1205. Without decimals the group is empty and becomes "00".
    const QString decimals = match.captured(2).leftJustified(2, QLatin1Char('0'));
    const qint64 value = whole.toLongLong() * 100 + decimals.toLongLong();
    if (max && value > *max) throw QuoteFormatError(label + QStringLiteral("超出范围。"));
    return value;
}

qint64 priceFen(const QString &text, const QString &label) { return fixedHundredths(text, label, kMaxPriceFen); }

int validityDays(const QString &text) {
    const QString trimmed = trimmedText(text);
    // The length test stands before toInt, so a long digit string is refused without being
    // converted. Leading zeros pass: "007" is 7 days.
    if (!asciiDigits(trimmed) || trimmed.size() > 3 || trimmed.toInt() < 1 || trimmed.toInt() > 365)
        throw QuoteFormatError(QStringLiteral("报价有效期须为 1–365 天。"));
    return trimmed.toInt();
}

qint64 scaledDimension(const QString &text, int scale) {
    const QStringList pieces = trimmedText(text).split(QLatin1Char('.'));
    if (pieces.size() > 2) invalidSize();
    const QString &whole = pieces.first();
    // An empty piece fails asciiDigits, so ".5" is refused here and "3." by the fraction test
    // below.
    if (whole.size() > 7 || !asciiDigits(whole)) invalidSize();
    QString fraction = pieces.size() == 2 ? pieces[1] : QString();
    if (pieces.size() == 2 && (fraction.size() > scale || !asciiDigits(fraction))) invalidSize();
    fraction = fraction.leftJustified(scale, QLatin1Char('0'));
    const qint64 value = (whole + fraction).toLongLong();  // at most 7 + 9 digits
    // At scale 9 the limit equals 10,000 metres, so "10000" fails here although its five digits
    // pass the length test.
    if (value <= 0 || value >= kDimensionLimit) throw QuoteFormatError(QStringLiteral("屏体尺寸超出范围。"));
    return value;
}

QString millimetres(const QString &text) {
    const qint64 nanometres = scaledDimension(text, 9);
    const qint64 whole = nanometres / 1'000'000;
    // The remainder keeps its leading zeros: "1.00005" is 1000050000, whole 1000 and rest
    // "050000", which trims to "05" and gives "1000.05". Unpadded it would read "1000.5".
    QString rest = QStringLiteral("%1").arg(nanometres % 1'000'000, 6, 10, QLatin1Char('0'));
    while (rest.endsWith(QLatin1Char('0')))
        rest.chop(1);
    return rest.isEmpty() ? QString::number(whole) : QString::number(whole) + QLatin1Char('.') + rest;
}

}  // namespace quote
