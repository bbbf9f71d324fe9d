#pragma once

// Fields of JSON from outside (the service's answers, stored records, quote
// results) read without trusting their types: a field of another type reads
// as absent, and an integer beyond int64 never wraps.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace jsonfields {

using Json = nlohmann::ordered_json;

// Bytes refused by parseCapped: not JSON, a byte order mark in front, or
// containers nested deeper than allowed.
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether no array or object in `bytes` lies inside more than `maxDepth`
// containers (the outermost one is depth 1). Brackets inside strings do not
// count; bytes that are no JSON at all are left to the parser.
inline bool nestsAtMost(const char *begin, const char *end, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (const char *p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end) break;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The one reader of JSON bytes from outside (answers, records, files). The
// nesting is checked by a scan of the bytes first: nlohmann's callback parser
// re-examines the parent after each closing bracket, which makes a long flat
// list cost the square of its length. Throws Unreadable.
inline Json parseCapped(const QByteArray &bytes, int maxDepth) {
    // A byte order mark is not JSON text; the parser would skip it silently.
    if (bytes.startsWith("\xEF\xBB\xBF")) throw Unreadable("byte order mark");
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    if (!nestsAtMost(begin, end, maxDepth)) throw Unreadable("nested too deeply");
    try {
        return Json::parse(begin, end);
    } catch (const Json::exception &) {
        // The parser's own text quotes the bytes; ours does not.
        throw Unreadable("not UTF-8 JSON");
    }
}

// A JSON string as QString. QString::fromStdString and fromUtf8 drop a
// leading U+FEFF, which would turn the id "\uFEFFabc" into another id.
inline QString textOf(const std::string &utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// A JSON integer (not 4.0, not "4") that fits int64.
inline std::optional<qint64> int64Of(const Json &value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return value.get<qint64>();
}

// The member `key` of an object, as int64Of reads it; absent when `object`
// is no object or lacks the member.
inline std::optional<qint64> int64At(const Json &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : int64Of(*it);
}

// The member `key` of an object when it is text.
inline std::optional<QString> textAt(const Json &object, const char *key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return textOf(it->get_ref<const std::string &>());
}

}  // namespace jsonfields
