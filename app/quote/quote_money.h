#pragma once

// The money format of the quotation sheet and the workspace.
#include <nlohmann/json.hpp>

#include <string>

// An integer amount in fen as yuan: the whole yuan, ".", two digits of fen
// ("1280.00" for 128000, "0.05" for 5, "-0.05" for -5). Anything that is not
// a JSON integer (null, a text, a floating number, a truth value) gives "—".
std::string quoteMoney(const nlohmann::ordered_json &value);
