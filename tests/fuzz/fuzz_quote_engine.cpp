// The quotation engine's catalog document and input: the bytes up to the
// first NUL are the catalog, the rest the input.
#include "app/quote/quote_engine.h"
#include "app/services/json_fields.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray catalog = split < 0 ? bytes : bytes.left(split);
    const QByteArray input = split < 0 ? QByteArray("{}") : bytes.mid(split + 1);
    try {
        const auto document = jsonfields::parseCapped(catalog, 64);
        const auto map = jsonfields::parseCapped(input, 64);
        for (const bool account : {false, true}) {
            try {
                (void)calculateLocalQuote(document, map, account);
            } catch (const QuoteCalculationError &) {
            } catch (const QuoteDataError &) {
            }
        }
        try {
            (void)quoteCalculationHash(map);
        } catch (const QuoteDataError &) {
        }
    } catch (const jsonfields::Unreadable &) {
    }
    return 0;
}
