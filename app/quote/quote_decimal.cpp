/*
 * Decimal texts from JSON become exact scaled integers here and are written back as the shortest
 * decimal text. A text is matched against its pattern first and only then parsed, because the
 * parser does no checking of its own. The rest is rounding, 64-bit narrowing and three-way
 * comparison, where a negative result puts the first argument first. SKU ordering, UTF-16
 * conversion and trimming share one UTF-8 decoder, so they agree on how ill-formed bytes are read.
 */
#include "app/quote/quote_decimal.h"

#include "app/quote/quote_engine.h"

#include <limits>

namespace quote_engine_detail {

const Big &areaScale() {
    static const Big value = Big(kScale) * kScale * kScale;
    return value;
}

// Callers dereference pointers and optionals straight after a failed check has called this, with
// no return in between, so it must keep throwing.
void reject(std::string_view code) { throw QuoteCalculationError(std::string(code)); }

void malformed(std::string what) { throw QuoteDataError("malformed quote data: " + what); }

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool matchesDecimal(std::string_view text, int intDigits, int fracDigits) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (n == 0 || !isAsciiDigit(text[0])) return false;
    if (text[0] == '0') {
        // Only the zero itself is consumed, so "01" stops at the "1", which is not a point, and
        // fails, while "0.5" goes on.
        i = 1;
    } else {
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        if (i > std::size_t(intDigits)) return false;
    }
    if (i == n) return true;
    if (text[i] != '.') return false;
    ++i;
    const std::size_t fractionStart = i;
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    const std::size_t fraction = i - fractionStart;
    // Requiring the end of the text rejects trailing characters such as "1.5x"; requiring one
    // fraction digit rejects "5.".
    return i == n && fraction >= 1 && fraction <= std::size_t(fracDigits);
}

bool isDimensionText(std::string_view text) { return matchesDecimal(text, 7, 6); }

bool isQuantityText(std::string_view text) { return matchesDecimal(text, 15, 18); }

// The scale must be 10 to the power `digits`, or the two halves do not line up. With 6 digits,
// "12.5" gives 12 * 1000000, then the fraction 5 is padded with five zeros to 500000, for 12500000
// in total.
Big scaled(std::string_view text, int digits, const Big &scale) {
    const auto point = text.find('.');
    const auto whole = text.substr(0, point);
    Big value = 0;
    for (char c : whole)
        value = value * 10 + (c - '0');
    value *= scale;
    Big fraction = 0;
    int count = 0;
    if (point != std::string_view::npos) {
        for (char c : text.substr(point + 1)) {
            fraction = fraction * 10 + (c - '0');
            ++count;
        }
    }
    // Padding only ever multiplies: a fraction longer than `digits` would not be cut and would
    // spill into the integer part.
    for (; count < digits; ++count)
        fraction *= 10;
    return value + fraction;
}

Big decimalValue(const Json *value, std::string_view code, bool allowZero) {
    if (!value || !value->is_string()) reject(code);
    const auto &text = value->get_ref<const std::string &>();
    if (!isDimensionText(text)) reject(code);
    Big result = scaled(text, 6, Big(kScale));
    // Testing the parsed value rather than the text catches "0.000" as well as "0".
    if (result == 0 && !allowZero) reject(code);
    return result;
}

// Unlike decimalValue, this lets zero through, so a caller that needs a positive quantity must
// test for it.
Big quantityValue(const Json *value) {
    if (!value || !value->is_string()) reject("INVALID_QUANTITY");
    const auto &text = value->get_ref<const std::string &>();
    if (!isQuantityText(text)) reject("INVALID_QUANTITY");
    return scaled(text, 18, areaScale());
}

// Any `digits` other than 6 selects the 10^18 scale. At 6 digits, 1050000 splits into 1 and 50000;
// the remainder is padded to "050000" and stripped to "05", giving "1.05".
std::string asDecimal(const Big &value, int digits) {
    const Big scale = digits == 6 ? Big(kScale) : areaScale();
    // The sign is written separately because the integer part may be 0: -500000 must come out as
    // "-0.5", and a negative remainder would put a minus inside the fraction.
    const Big magnitude = value < 0 ? Big(-value) : value;
    std::string text = value < 0 ? "-" : "";
    text += Big(magnitude / scale).str();
    const Big remainder = magnitude % scale;
    if (remainder != 0) {
        std::string fraction = remainder.str();
        fraction.insert(0, std::size_t(digits) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        text += '.';
        text += fraction;
    }
    return text;
}

bool isInteger(const Json &value) {
    if (!value.is_number_integer()) return false;
    // The library counts unsigned values as integers too, so the upper half of their range has to
    // be excluded here.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return true;
}

std::optional<std::int64_t> integerOf(const Json *value) {
    if (!value || !isInteger(*value)) return std::nullopt;
    // isInteger has already limited the value to 2^63 - 1, so the cast keeps it unchanged.
    if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
    return value->get<std::int64_t>();
}

std::int64_t boundedInteger(const Json *value, std::int64_t minimum, std::int64_t maximum, std::string_view code) {
    const auto number = integerOf(value);
    if (!number || *number < minimum || *number > maximum) reject(code);
    return *number;
}

// Doubling both sides keeps the half exact when b is odd: 7/3 gives 17/6 = 2, and 5/2 gives 12/4 =
// 3.
Big roundHalfUp(const Big &a, const Big &b) { return (2 * a + b) / (2 * b); }

Big ceilDiv(const Big &a, const Big &b) { return (a + b - 1) / b; }

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    // Callers pass counts bounded far below the 64-bit range.
    return (a + b - 1) / b;
}

std::int64_t saturate(const Big &value) {
    static const Big high = std::numeric_limits<std::int64_t>::max();
    static const Big low = std::numeric_limits<std::int64_t>::min();
    // Both bounds are compared as big integers before the conversion, so only a value that fits is
    // narrowed.
    if (value > high) return std::numeric_limits<std::int64_t>::max();
    if (value < low) return std::numeric_limits<std::int64_t>::min();
    return value.convert_to<std::int64_t>();
}

// A missing price sorts after every present one, and two missing prices tie.
int comparePrice(const std::optional<std::int64_t> &a, const std::optional<std::int64_t> &b) {
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    return compareValues(*a, *b);
}

namespace {

// Lower-cases ASCII letters only, so the order never depends on a locale.
std::u16string skuKey(std::string_view sku) {
    std::u16string units = toUtf16(sku);
    for (auto &u : units) {
        if (u >= u'A' && u <= u'Z') u = char16_t(u + 32);
    }
    for (auto &u : units) {
        // "_" and "-" move to the two lowest printable codes after the space, so "a_b" sorts
        // before "a-b", and both before "a1". Each replacement is one unit for one, which keeps
        // key and text the same length.
        if (u == u'_') u = u'!';
    }
    for (auto &u : units) {
        if (u == u'-') u = u'"';
    }
    return units;
}

}  // namespace

int compareSku(std::string_view a, std::string_view b) {
    const auto keyA = skuKey(a);
    const auto keyB = skuKey(b);
    const int byKey = keyA.compare(keyB);
    if (byKey != 0) return byKey < 0 ? -1 : 1;
    // Same key, so the same length: the higher code unit sorts first (abc
    // before ABC).
    const auto unitsA = toUtf16(a);
    const auto unitsB = toUtf16(b);
    for (std::size_t i = 0; i < unitsA.size() && i < unitsB.size(); ++i) {
        if (unitsA[i] != unitsB[i]) return unitsA[i] > unitsB[i] ? -1 : 1;
    }
    return 0;
}

namespace {

// Decodes one code point; ill-formed sequences give U+FFFD for one byte.
char32_t decodeOne(std::string_view text, std::size_t &i) {
    // The index must be inside the text on entry. Every path moves it forward by at least one
    // byte, which is what ends the callers' loops.
    const auto byte = static_cast<unsigned char>(text[i]);
    auto continuation = [&](std::size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    if (byte < 0x80) {
        ++i;
        return byte;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((byte & 0xE0) == 0xC0) {
        extra = 1;
        cp = byte & 0x1F;
        minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2;
        cp = byte & 0x0F;
        minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3;
        cp = byte & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (!continuation(i + k)) {
            // Only the lead byte is skipped, so the bytes after it are decoded afresh: E2 82 41
            // yields U+FFFD, U+FFFD and "A".
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Rejects overlong forms (C0 80 would decode to 0), values past the Unicode range, and
    // surrogates, which would otherwise pass for halves of a pair in the UTF-16 output.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += std::size_t(extra) + 1;
    return cp;
}

bool isTrimmedAway(char32_t cp) {
    switch (cp) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeOne(text, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
            const char32_t v = cp - 0x10000;
            units.push_back(char16_t(0xD800 + (v >> 10)));
            units.push_back(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
    }
    return units;
}

// Counts the same units toUtf16 would produce, without building the string.
std::size_t utf16Length(std::string_view text) {
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < text.size())
        length += decodeOne(text, i) >= 0x10000 ? 2 : 1;
    return length;
}

// This differs from byte order: a character above U+FFFF starts with a surrogate and so sorts
// before U+E000 to U+FFFF.
int compareUtf16(std::string_view a, std::string_view b) {
    const int order = toUtf16(a).compare(toUtf16(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        // Decoding through a copy leaves `begin` on the first kept character when the loop breaks.
        std::size_t next = begin;
        if (!isTrimmedAway(decodeOne(text, next))) break;
        begin = next;
    }
    // Walk forward to find where the trailing white space starts.
    std::size_t cut = begin;
    std::size_t i = begin;
    while (i < end) {
        const char32_t cp = decodeOne(text, i);
        // `cut` moves past each kept character, so inner white space stays once something follows
        // it: " a b " gives begin 1, cut 4 and "a b". If everything was trimmed, `cut` equals
        // `begin` and the result is empty.
        if (!isTrimmedAway(cp)) cut = i;
    }
    return std::string(text.substr(begin, cut - begin));
}

}  // namespace quote_engine_detail
