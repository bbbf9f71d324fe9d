/*
 * Turns an integer amount into text with integer arithmetic alone: sign and magnitude are taken
 * apart first, then the magnitude is split into whole yuan and two fen digits.
 */
#include "app/quote/quote_money.h"

#include <cstdint>

std::string quoteMoney(const nlohmann::ordered_json &value) {
    if (!value.is_number_integer()) return "—";
    // Unsigned integers above INT64_MAX are still integers: work on the
    // magnitude so that no value wraps.
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (value.is_number_unsigned()) {
        magnitude = value.get<std::uint64_t>();
    } else {
        const auto signedValue = value.get<std::int64_t>();
        negative = signedValue < 0;
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 no signed
        // 64-bit value can hold.
        magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(signedValue)
                             : static_cast<std::uint64_t>(signedValue);
    }
    const auto cents = magnitude % 100;
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += char('0' + cents / 10);
    text += char('0' + cents % 10);
    return text;
}
