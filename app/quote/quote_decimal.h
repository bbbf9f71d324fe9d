#pragma once

// Exact decimal arithmetic, orderings and text helpers of the quotation
// engine. Internal to the engine; the tests include it to pin the rounding
// and ordering rules down directly.
//
// Every scaled value (lengths, powers, areas, quantities) and every money
// product is a boost::multiprecision::cpp_int, so no product can overflow:
// quantity (scale 10^18) times a unit price needs about 176 bits. The limits
// ("CAPACITY_EXCEEDED", "AMOUNT_LIMIT_EXCEEDED") are plain comparisons on the
// exact values. Machine integers hold only counts whose bounds are tested
// before they are multiplied.
#include <boost/multiprecision/cpp_int.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quote_engine_detail {

using Json = nlohmann::ordered_json;
using Big = boost::multiprecision::cpp_int;

// Scale of millimetres, watts, volts and kilowatts.
inline constexpr std::int64_t kScale = 1'000'000;
// Basis points.
inline constexpr std::int64_t kBasis = 10'000;
// Scale of square metres and quantities (kScale cubed).
const Big &areaScale();

// Raises QuoteCalculationError with the code.
[[noreturn]] void reject(std::string_view code);
// Raises QuoteDataError: the catalog or input has the wrong shape.
[[noreturn]] void malformed(std::string what);

// Whole-text matches over ASCII digits: at most intDigits integer digits
// without a leading zero (or exactly "0"), then optionally "." and 1 to
// fracDigits digits. Nothing else: no sign, white space or exponent.
bool matchesDecimal(std::string_view text, int intDigits, int fracDigits);
bool isDimensionText(std::string_view text);  // 7 integer digits, 6 decimals
bool isQuantityText(std::string_view text);   // 15 integer digits, 18 decimals

// `text` must already match a pattern whose fraction has at most `digits`.
Big scaled(std::string_view text, int digits, const Big &scale);

// A dimension text at scale 10^6; rejects with `code` when the value is not
// one, or is zero unless allowZero.
Big decimalValue(const Json *value, std::string_view code, bool allowZero = false);
// A quantity text at scale 10^18; rejects with "INVALID_QUANTITY".
Big quantityValue(const Json *value);

// Writes a scaled value: digits 6 (scale 10^6) or 18 (scale 10^18).
std::string asDecimal(const Big &value, int digits = 6);

// JSON integers that fit a signed 64-bit integer. 2^63 and above (stored as
// unsigned), floating numbers, texts and truth values are not integers.
bool isInteger(const Json &value);
std::optional<std::int64_t> integerOf(const Json *value);
// The integer within [minimum, maximum], else rejects with `code`.
std::int64_t boundedInteger(const Json *value, std::int64_t minimum, std::int64_t maximum, std::string_view code);

// (2a + b) / (2b): a/b to the nearest, halves up, for the engine's
// non-negative values. Truncating division.
Big roundHalfUp(const Big &a, const Big &b);
// (a + b - 1) / b: a/b rounded up for non-negative a and positive b.
Big ceilDiv(const Big &a, const Big &b);
std::int64_t ceilDiv(std::int64_t a, std::int64_t b);

// Converts back to 64 bits, saturating at the bounds.
std::int64_t saturate(const Big &value);

// Null-safe ordering helpers of the sort comparators.
int comparePrice(const std::optional<std::int64_t> &a, const std::optional<std::int64_t> &b);
int compareSku(std::string_view a, std::string_view b);

template <typename T>
int compareValues(const T &a, const T &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// UTF-16 views of UTF-8 texts (JSON strings are UTF-8).
std::u16string toUtf16(std::string_view text);
std::size_t utf16Length(std::string_view text);
int compareUtf16(std::string_view a, std::string_view b);

// Strips the Unicode white-space characters and U+FEFF at both ends.
std::string trimmed(std::string_view text);

// Deepest nesting of maps and lists accepted in outside documents; the
// service's catalogs and the workspace's inputs stay below 10.
inline constexpr int kMaxNesting = 64;
// Throws QuoteDataError when `value` nests deeper than kMaxNesting.
void checkNesting(const Json &value, const char *what);

// The canonical JSON text: keys sorted by UTF-16 code units at every level,
// compact, fixed escaping; floats and binary values throw QuoteDataError.
std::string canonicalText(const Json &value);
std::string sha256Hex(std::string_view bytes);

}  // namespace quote_engine_detail
