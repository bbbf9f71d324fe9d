// Times one typical quote and one preview round trip through the worker.
// Run by hand: build/<dir>/tests/quote_engine/bench_quote_engine [runs]
#include "app/quote/quote_engine.h"
#include "app/quote/quote_preview.h"
#include "quote_engine/quote_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Sorts its own copy, so the caller's timings keep their order. With an even count it takes the
// upper of the two middle values: 50 runs give index 25, the 26th smallest. The vector must hold
// at least one value, which holds here because main raises runs to at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes both documents by value, so the coroutine frame owns them across each suspension. The
// times pointer leads into the frame of measure, which stays alive because it awaits this
// coroutine to its end.
QCoro::Task<> previewRounds(Json document, Json input, int runs, std::vector<double> *times) {
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto preview = co_await previewLocalQuote(document, input, true);
        times->push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!preview.hash) std::fprintf(stderr, "unexpected: no hash\n");
    }
}

QCoro::Task<> measure(int runs) {
    const auto document = quote_fixtures::load("catalog_basic.json");
    const auto input = quote_fixtures::load("input_complete.json");
    const auto large = quote_fixtures::merged(input, Json::parse(R"({"layout": {"cols": 16, "rows": 16}})"));

    // The pairs hold pointers, so building the list copies neither of the two inputs.
    for (const auto &[label, quoteInput] :
         {std::pair{"typical quote (3 x 10)", &input}, std::pair{"larger quote (16 x 16)", &large}}) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto result = calculateLocalQuote(document, *quoteInput, true);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (result.at("status") != "priced")
                std::fprintf(stderr, "unexpected status %s\n", result.at("status").dump().c_str());
        }
        std::printf("%-28s median %.3f ms over %d runs\n", label, median(times), runs);
    }

    {
        // The largest screen the engine takes, in the estimating mode, which
        // lists one partition per card (here 10,000 of them).
        const auto estimate = quote_fixtures::load("catalog_estimate.json");
        const auto largest = Json::parse(R"({"layout": {"mode": "locked_grid", "cols": 1000, "rows": 100}})");
        std::vector<double> times;
        // A tenth of the runs, but at least one: 50 gives 5 and 7 gives 1. The count printed below
        // is therefore the size of the list, not runs.
        for (int i = 0; i < std::max(1, runs / 10); ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto result = calculateLocalQuote(estimate, largest, false);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%-28s median %.3f ms over %d runs\n", "largest (1000 x 100, est.)", median(times),
                    int(times.size()));
    }

    std::vector<double> times;
    co_await previewRounds(document, input, runs, &times);
    std::printf("%-28s median %.3f ms over %d runs\n", "preview round trip (worker)", median(times), runs);
}

QCoro::Task<> run(int runs) {
    try {
        co_await measure(runs);
    } catch (const QuoteCalculationError &error) {
        std::fprintf(stderr, "rejected: %s\n", error.code().c_str());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
    }
    // Reached after a caught failure too; without it the event loop would keep the process alive.
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which then becomes one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // Starts the work from inside the event loop, because a quit() issued before exec() would have
    // no effect.
    QTimer::singleShot(0, [runs] { run(runs); });
    return app.exec();
}
