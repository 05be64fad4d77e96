#pragma once

// Reading JSON text into the document model, with the exact messages and
// positions of syntax errors that stored files and the front end rely on.

#include <optional>
#include <string_view>

#include "base/json/value.h"
#include "base/result.h"

namespace velorin::json {

// A document read from text. On a syntax error the tree holds what was read
// up to the error: the failing place is an Invalid value (or a truncated
// container), so a decoder reports the first problem in text order, a
// problem with a value before the syntax error included.
struct Document {
  Value root;
  std::optional<Error> syntax_error;    // inside the value
  std::optional<Error> trailing_error;  // after a complete value
};

Document read_document(std::string_view text);

// Reads one JSON value; the first syntax error fails.
Result<Value, Error> parse(std::string_view text);

}  // namespace velorin::json
