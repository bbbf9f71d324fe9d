// The canonical hash of a result or input map. The canonical text is written
// here rather than by ordered_json::dump(): keys are sorted by UTF-16 code
// units (the sorted json type would sort by UTF-8 bytes, which differs for
// characters above U+FFFF), and the escaping is fixed by us, not by a
// library version.
#include "app/quote/quote_decimal.h"
#include "app/quote/quote_engine.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace quote_engine_detail {
namespace {

void writeText(std::string &out, const std::string &text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // values below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeCanonical(std::string &out, const Json &value, int depth) {
    // The outermost value is at depth 0 and scalars are not counted, so kMaxNesting + 1 nested
    // arrays or objects still pass.
    if (value.is_structured() && depth > kMaxNesting) malformed("nesting deeper than " + std::to_string(kMaxNesting));
    switch (value.type()) {
    case Json::value_t::object: {
        // The iterators keep the UTF-8 keys at hand for writing, while the map itself stays in its
        // own order.
        std::vector<std::pair<std::u16string, Json::const_iterator>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(toUtf16(it.key()), it);
        // U+10000 becomes D800 DC00 and sorts before U+FFFD here, though its UTF-8 form F0 90 80
        // 80 would sort after EF BF BD.
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto &[key, it] : members) {
            if (!first) out += ',';
            first = false;
            writeText(out, it.key());
            out += ':';
            writeCanonical(out, it.value(), depth + 1);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first) out += ',';
            first = false;
            writeCanonical(out, element, depth + 1);
        }
        out += ']';
        break;
    }
    case Json::value_t::string: writeText(out, value.get_ref<const std::string &>()); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::null: out += "null"; break;
    // Signed and unsigned storage of the same number give the same text, so 5 hashes alike
    // whichever way it was parsed or assigned.
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: malformed("floating number in a canonical map");
    case Json::value_t::binary:
    case Json::value_t::discarded: malformed("binary value in a canonical map");
    }
}

// Applies the same depth rule as writeCanonical without building text, and stops at the first
// branch that is too deep. The recursion ends at the limit, however deep the value goes.
bool nestsWithin(const Json &value, int depth) {
    if (!value.is_structured()) return true;
    if (depth > kMaxNesting) return false;
    for (const auto &element : value) {
        if (!nestsWithin(element, depth + 1)) return false;
    }
    return true;
}

}  // namespace

void checkNesting(const Json &value, const char *what) {
    if (!nestsWithin(value, 0)) malformed(std::string(what) + " nests deeper than " + std::to_string(kMaxNesting));
}

std::string canonicalText(const Json &value) {
    std::string out;
    writeCanonical(out, value, 0);
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length test guarantees the 64 characters that the loop writes: two for each of 32 bytes.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 digest failed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xA7 gives "a7".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace quote_engine_detail

// Member order in the map does not change the hash, but array order does.
std::string quoteCalculationHash(const nlohmann::ordered_json &map) {
    return quote_engine_detail::sha256Hex(quote_engine_detail::canonicalText(map));
}
