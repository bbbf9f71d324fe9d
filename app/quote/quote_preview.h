#pragma once

// Runs the quotation engine in a one-shot background worker.
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

struct QuotePreview {
    // The canonical hash of the result: only for a "priced" result made with
    // account pricing.
    std::optional<std::string> hash;
    nlohmann::ordered_json result;
};

// Copies the document and the input into a fresh worker, runs
// calculateLocalQuote there and completes on the caller's thread with the
// hash and the result. A QuoteCalculationError (or QuoteDataError) of the
// worker is rethrown to the awaiting caller unchanged.
QCoro::Task<QuotePreview> previewLocalQuote(nlohmann::ordered_json document, nlohmann::ordered_json input,
                                            bool accountPricing);
