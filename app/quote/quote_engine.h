#pragma once

// The local quotation engine: prices one LED screen from the service's
// catalog document and the quotation form's input map. Pure and
// deterministic: it reads only its arguments, keeps no state, never changes
// its arguments, and does all money, length, power and area arithmetic on
// exact integers. Free of Qt, so it runs on any thread; the background
// preview lives in quote_preview.h.
#include "app/quote/quote_money.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>
#include <string>

// A rejection of the input or the catalog: `code` is one of the engine's
// rejection codes ("INVALID_DIMENSION", "AMOUNT_LIMIT_EXCEEDED", ...). The
// workspace also raises it itself with "CALCULATION_UNAVAILABLE".
class QuoteCalculationError : public std::exception {
public:
    explicit QuoteCalculationError(std::string code) : m_code(std::move(code)) {}

    const std::string &code() const noexcept { return m_code; }
    const char *what() const noexcept override { return m_code.c_str(); }

private:
    std::string m_code;
};

// A catalog document (or an input map) that breaks its contract: a missing
// or mistyped key, a zero divisor, a negative price, nesting too deep. It
// carries no rejection code; the workspace shows it as a general failure.
class QuoteDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the result map (keys "versions", "validityDays", "screen",
// "equipment", "items", "issues", "summary", "priceVisibility", "status" in
// this order), or throws QuoteCalculationError / QuoteDataError.
// `accountPricing` is true for a signed-in account: the document's
// "accountPricing" then applies.
nlohmann::ordered_json calculateLocalQuote(const nlohmann::ordered_json &document, const nlohmann::ordered_json &input,
                                           bool accountPricing);

// Lower-case hex SHA-256 of the canonical JSON text of `map`: keys of every
// nested map sorted by UTF-16 code units, lists kept, compact. Throws
// QuoteDataError for floating numbers, binary values and nesting deeper than
// the engine accepts.
std::string quoteCalculationHash(const nlohmann::ordered_json &map);
