#pragma once

// Catalog documents and inputs for the quotation engine's tests, shared with
// the benchmark. The JSON files live in tests/quote_engine/fixtures/:
//   catalog_basic.json     compatibility mode, public prices hidden,
//                          account prices visible, every equipment kind
//   catalog_estimate.json  estimating mode ("catalogEstimates" true), public
//                          prices visible, several receiver/processor/power
//                          brands and the integrated 600 × 337.5 cabinet module
//   input_complete.json    a full quote on catalog_basic: border, cabinet,
//                          custom items, markup, tax and a price override
//   input_minimal.json     only a 3 × 10 locked grid
#include <nlohmann/json.hpp>

#include <string>

namespace quote_fixtures {

using Json = nlohmann::ordered_json;

Json load(const std::string &name);

// Applies edits to a copy of `document`. Each edit is {"path", "value"}; an
// edit without "value" removes the member. A path is a JSON pointer whose
// segments may also be "[key=value]", the first element of a list whose
// member `key` is the text `value`:
//   {"path": "/calculation/variants/[sku=PSU-200]/spec/watts", "value": "100"}
Json edited(Json document, const Json &edits);

// RFC 7386 merge patch of a copy of `base` (null removes a member).
Json merged(Json base, const Json &patch);

}  // namespace quote_fixtures
