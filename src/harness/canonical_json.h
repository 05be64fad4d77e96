#pragma once

// The canonical form of a JSON entry, used to compare entries and to show
// one that has no better text: two entries that differ only in the order
// of their keys give the same text.

#include <string>

#include "base/json/json.h"

namespace velorin {

// A copy with the members of every object, at every depth, in ascending
// byte order of their keys; of a key given twice the later value stays.
// Arrays keep their order.
json::Value normalize_json_value(const json::Value& value);

// The compact JSON text of the normalised value, written from the value
// itself without a normalised copy.
std::string canonical_json_text(const json::Value& value);

}  // namespace velorin
