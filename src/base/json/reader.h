#pragma once

// Reading JSON text into the document model, with the exact messages and
// positions of syntax errors that stored files and the front end rely on.

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace velorin::json {

// How much of a text a read may turn into a tree. Text from elsewhere can
// hold a value in every second byte, and each value read costs far more
// than its text, so reads of files the program did not write set a limit.
struct ReadLimits {
  // The most memory the tree may take, in bytes: its values, members and
  // the texts that do not fit inside a value. Past it the read ends with a
  // too-large error. While it reads, the reader's own stacks can take up
  // to twice as much again.
  std::size_t memory = std::numeric_limits<std::size_t>::max();
  // When not empty, only the members of a top-level object with one of
  // these keys are kept (duplicates and their order too); every other
  // value is read for its syntax alone and takes no memory. A top-level
  // value that is not an object is then read for its syntax alone too: an
  // array or a text comes back empty.
  std::vector<std::string_view> only_members;
};

// The message of the error that ends a read past its memory limit.
inline constexpr std::string_view kTooLargeMessage = "document too large";

// The deepest a value may nest (arrays and objects inside each other): past
// it the read ends with an error, whose document says so (`too_deep`).
inline constexpr int kMaxNestingDepth = 128;

// A document read from text. On a syntax error the tree holds what was read
// up to the error: the failing place is an Invalid value (or a truncated
// container), so a decoder reports the first problem in text order, a
// problem with a value before the syntax error included.
struct Document {
  Value root;
  std::optional<Error> syntax_error;    // inside the value
  std::optional<Error> trailing_error;  // after a complete value
  // The syntax error is the memory limit's: the text was not read whole.
  bool too_large = false;
  // The syntax error is the nesting limit's: the text may be valid JSON,
  // only nested too deeply to read.
  bool too_deep = false;
};

Document read_document(std::string_view text, const ReadLimits& limits = {});

// Reads one JSON value; the first syntax error fails (the memory limit's
// error has the message kTooLargeMessage).
Result<Value, Error> parse(std::string_view text, const ReadLimits& limits = {});

}  // namespace velorin::json
