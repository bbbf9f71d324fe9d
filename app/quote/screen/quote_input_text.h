#pragma once

// The exact readers of the form's decimal texts: money and percentages in
// hundredths, screen sizes in metres, validity in days. No floating point;
// digit counts are bounded before anything is converted. Each failure is a
// QuoteFormatError with the message the workspace shows.
#include <QString>

#include <optional>

namespace quote {

// Digits with at most two decimals ("12.5" gives 1250); `label` + "格式无效。"
// or + "超出范围。" (integer part over 10^9, or over `max` when given).
qint64 fixedHundredths(const QString &text, const QString &label, std::optional<qint64> max = std::nullopt);
// A unit price in yuan as fen, at most 10^11 fen.
qint64 priceFen(const QString &text, const QString &label = QStringLiteral("单价"));
// Whole days from 1 to 365.
int validityDays(const QString &text);
// 1 to 7 integer digits and up to `scale` decimals, in units of 10^-scale;
// more than 0 and under 10^13. "请输入有效的屏体尺寸。" / "屏体尺寸超出范围。".
qint64 scaledDimension(const QString &text, int scale);
// Metres as a decimal text in millimetres: "3.2" gives "3200", "1.6005" "1600.5".
QString millimetres(const QString &text);

}  // namespace quote
