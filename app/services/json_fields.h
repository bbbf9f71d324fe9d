#pragma once

// Fields of JSON from outside (the service's answers, stored records, quote
// results) read without trusting their types: a field of another type reads
// as absent, and an integer beyond int64 never wraps.
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace jsonfields {

using Json = nlohmann::ordered_json;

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
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace jsonfields
