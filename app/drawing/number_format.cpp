/*
 * Turns doubles into decimal text in two ways. appendShortest takes the digits of the shortest
 * round-trip form and places the point itself, while fixedText prints a given number of decimals
 * and corrects exact ties. The trimmed texts build on fixedText, so a change to its rounding
 * reaches fmt and decimalText as well. roundHalfAway applies the same tie rule to whole numbers.
 */
#include "app/drawing/number_format.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace drawing {

namespace {

// Room for the fixed form of DBL_MAX with 17 decimals.
constexpr int kBufferSize = 400;

bool hasNonZeroDigit(const std::string &text) {
    for (char c : text) {
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// Adds one unit in the last place of a text of digits, a point and an
// optional leading minus sign.
void incrementMagnitude(std::string &text) {
    // Carries from the last digit leftwards, so "1.99" becomes "2.00". The sign is skipped, so a
    // negative text moves away from zero too: "-0.12" becomes "-0.13".
    int i = static_cast<int>(text.size()) - 1;
    for (; i >= 0; --i) {
        char &c = text[static_cast<size_t>(i)];
        if (c == '.' || c == '-') continue;
        if (c == '9') {
            c = '0';
            continue;
        }
        ++c;
        return;
    }
    // Every digit carried: "9.9" -> "10.0".
    const size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
    // The new digit goes behind a minus sign: "-9.9" is "-0.0" after the carries and "-10.0" here.
    text.insert(first, 1, '1');
}

}  // namespace

void appendShortest(std::string &out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    // Zero lies below the 1e-6 limit and would otherwise come out in exponent form. The comparison
    // matches negative zero too, whose sign is kept.
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buffer[64];
    // Without a precision argument to_chars gives the fewest digits that read back as the same
    // double, at most 17, so the buffer has ample room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
    // sci is "[-]d[.ddd]e(+|-)xx".
    size_t pos = 0;
    const bool negative = sci[0] == '-';
    if (negative) pos = 1;
    const size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = pos; i < ePos; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int exponent = 0;
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    if (negative) out += '-';
    const double magnitude = std::fabs(value);
    // The exponent says where the point goes among the digits. 337.5 has digits "3375" and
    // exponent 2, so three digits precede the point; 40 has "4" and exponent 1, so one zero is
    // added before ".0"; 0.05 has "5" and exponent -2, so one zero follows "0.".
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        const int n = static_cast<int>(digits.size());
        if (exponent >= 0) {
            if (n <= exponent + 1) {
                out += digits;
                out.append(static_cast<size_t>(exponent + 1 - n), '0');
                out += ".0";
            } else {
                out.append(digits, 0, static_cast<size_t>(exponent + 1));
                out += '.';
                out.append(digits, static_cast<size_t>(exponent + 1));
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent >= 0 ? '+' : '-';
    // Writes the exponent without the leading zero that to_chars gives, so "1e-07" becomes "1e-7".
    out += std::to_string(std::abs(exponent));
}

std::string shortestText(double value) {
    std::string out;
    appendShortest(out, value);
    return out;
}

QString formatShortest(double value) { return QString::fromStdString(shortestText(value)); }

std::string fixedText(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The limits keep the longest text within kBufferSize.
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;

    // value is halfway between two results exactly when value * 2^(d+1) is
    // an odd integer; to_chars would round that to even.
    const double scaled = std::ldexp(value, decimals + 1);
    const bool tie = std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0;

    char buffer[kBufferSize];
    std::string text;
    if (tie) {
        // A tie has exactly d + 1 decimals, the last one a 5: print them
        // exactly and round the digit text away from zero by hand.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                          decimals + 1);
        text.assign(buffer, result.ptr);
        // 0.125 is printed in full, cut to "0.12" and raised to "0.13". With no decimals 2.5
        // becomes "2.", then "2", then "3".
        text.pop_back();
        if (decimals == 0) text.pop_back();  // the point
        incrementMagnitude(text);
    } else {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        text.assign(buffer, result.ptr);
    }
    // -0.001 with two decimals prints as "-0.00" and leaves here as "0.00".
    if (!text.empty() && text[0] == '-' && !hasNonZeroDigit(text)) text.erase(0, 1);
    return text;
}

QString formatFixed(double value, int decimals) { return QString::fromStdString(fixedText(value, decimals)); }

QString formatTrimmed(double value, int decimals) {
    std::string text = fixedText(value, decimals);
    // Without this test the zeros of a whole number would go too, and "100" would become "1".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (!text.empty() && text[0] == '-' && !hasNonZeroDigit(text)) text.erase(0, 1);
    return QString::fromStdString(text);
}

QString fmt(double value) { return formatTrimmed(value, 2); }

QString decimalText(double value) { return formatTrimmed(value, 6); }

std::optional<int> roundHalfAway(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    // The range is checked on the double because converting an out-of-range value to int is
    // undefined.
    if (rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace drawing
