/*
 * Reads JSON fixtures from the source tree and derives changed copies of them, so that a test
 * states just what differs from a shared document. A path edit is split into segments, walked one
 * member at a time to the parent of its target, and then applied there. Both ways of changing a
 * document take it by value and return it, so the caller's copy stays as it was.
 */
#include "quote_engine/quote_fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quote_fixtures {

Json load(const std::string &name) {
    const std::string path = std::string(ZELVANOR_SOURCE_DIR) + "/tests/quote_engine/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return Json::parse(bytes.str());
}

namespace {

// Goes one segment down. For "[sku=PSU-200]" the equals sign is at 4, so the key is the 3
// characters from 1, "sku", and the value the 7 from 5, "PSU-200". No match throws, so a stale
// path fails the test.
Json &step(Json &at, const std::string &segment) {
    if (segment.size() > 2 && segment.front() == '[' && segment.back() == ']') {
        const auto equals = segment.find('=');
        const auto key = segment.substr(1, equals - 1);
        const auto value = segment.substr(equals + 1, segment.size() - equals - 2);
        for (auto &element : at) {
            if (element.is_object() && element.contains(key) && element[key] == value) return element;
        }
        throw std::runtime_error("no element " + segment);
    }
    if (at.is_array()) return at.at(std::stoul(segment));
    // On an object this creates an absent member as null, which is how an edit adds a new one.
    return at[segment];
}

}  // namespace

Json edited(Json document, const Json &edits) {
    for (const auto &edit : edits) {
        const auto path = edit.at("path").get<std::string>();
        std::vector<std::string> segments;
        // Starts behind the leading slash of the path.
        std::size_t start = 1;
        while (start <= path.size()) {
            const auto end = path.find('/', start);
            segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        Json *at = &document;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
            at = &step(*at, segments[i]);
        const auto &last = segments.back();
        if (!edit.contains("value")) {
            if (at->is_array())
                at->erase(std::stoul(last));
            else
                at->erase(last);
        } else if (at->is_array() && last == "-") {
            at->push_back(edit["value"]);
        } else {
            step(*at, last) = edit["value"];
        }
    }
    return document;
}

Json merged(Json base, const Json &patch) {
    base.merge_patch(patch);
    return base;
}

}  // namespace quote_fixtures
