#pragma once

// Number texts of the drawing tool. Every text here is independent of the
// C locale (no printf, no iostreams), since QCoreApplication switches the C
// locale to the user's, which may use a decimal comma.
#include <QString>

#include <optional>
#include <string>

namespace drawing {

// Shortest decimal text that reads back as the same double, with ".0" after
// a whole number (40 -> "40.0", 0.9 -> "0.9", 2.4000000000000004 in full);
// exponent form ("1e+21", "1.5e-7") only outside 1e-6 <= |x| < 1e21.
// Non-finite values give "NaN", "Infinity" and "-Infinity".
std::string shortestText(double value);
void appendShortest(std::string &out, double value);
QString formatShortest(double value);

// Fixed-point text with `decimals` digits after the point (0..17). A value
// lying exactly halfway on its binary value rounds away from zero (0.125 ->
// "0.13"); 2.675 is stored below the half and gives "2.67". A result that
// rounds to zero carries no minus sign. Non-finite values give "nan", "inf"
// and "-inf".
std::string fixedText(double value, int decimals);
QString formatFixed(double value, int decimals);

// formatFixed, then trailing zeros removed, then a trailing point removed.
QString formatTrimmed(double value, int decimals);

// Millimetre values of the views and statistics: two decimals, trimmed
// (320 -> "320", 337.5 -> "337.5", 26.666... -> "26.67").
QString fmt(double value);

// Decimal texts of the quotation hand-over: six decimals, trimmed.
QString decimalText(double value);

// Rounds to the nearest integer, halves away from zero (2.5 -> 3, -2.5 ->
// -3). Non-finite values and values outside the int range give nothing, so
// that no caller converts them unchecked.
std::optional<int> roundHalfAway(double value);

}  // namespace drawing
