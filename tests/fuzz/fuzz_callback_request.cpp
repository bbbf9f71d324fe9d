// The browser sign-in callback: the HTTP/1.1 reading of a connection's bytes
// (whole or cut anywhere) and the JSON body it hands on.
#include "app/services/browser_sign_in.h"
#include "app/services/json_fields.h"

#include <cstdint>

using browser_login_detail::parseRequest;
using browser_login_detail::RequestParse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const RequestParse whole = parseRequest(bytes, 64 * 1024, 64 * 1024);
    // Arriving in two pieces: the first never completes what the whole refuses.
    const RequestParse part = parseRequest(bytes.left(bytes.size() / 2), 64 * 1024, 64 * 1024);
    if (part.state == RequestParse::State::Complete && whole.state != RequestParse::State::Complete) __builtin_trap();
    if (whole.state == RequestParse::State::Complete) {
        if (whole.body.size() > 64 * 1024) __builtin_trap();
        try {
            (void)jsonfields::parseCapped(whole.body, 64);
        } catch (const jsonfields::Unreadable &) {
        }
    }
    return 0;
}
