#include "app/quote/quote_preview.h"

#include "app/quote/quote_engine.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// What crosses back from the worker: QFuture would wrap a foreign exception
// in QUnhandledException, so the worker catches everything itself.
struct WorkerOutcome {
    QuotePreview preview;
    std::exception_ptr error;
};

WorkerOutcome runQuote(const nlohmann::ordered_json &document, const nlohmann::ordered_json &input,
                       bool accountPricing) {
    WorkerOutcome outcome;
    try {
        outcome.preview.result = calculateLocalQuote(document, input, accountPricing);
        if (accountPricing && outcome.preview.result.at("status") == "priced")
            outcome.preview.hash = quoteCalculationHash(outcome.preview.result);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

}  // namespace

QCoro::Task<QuotePreview> previewLocalQuote(nlohmann::ordered_json document, nlohmann::ordered_json input,
                                            bool accountPricing) {
    // The worker owns its copies; nothing it touches is shared with the
    // caller while it runs.
    auto future = QtConcurrent::run([document = std::move(document), input = std::move(input), accountPricing]() {
        return runQuote(document, input, accountPricing);
    });
    WorkerOutcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(outcome.preview);
}
