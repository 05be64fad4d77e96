#pragma once

// Decoding a file's JSON text within a memory limit, with the error that
// names the limit for people. It lives apart from the JSON decoders: the
// text is translated, and the translation tables are themselves read by
// those decoders.

#include <cstddef>
#include <string_view>

#include "base/json/decoders.h"
#include "base/parse_limit.h"
#include "base/result.h"

namespace velorin {

template <class T>
Result<T, json::Error> decode_within(std::string_view text, std::size_t memory) {
  auto decoded = json::decode_text<T>(text, {memory, {}});
  if (!decoded && decoded.error().message == json::kTooLargeMessage) {
    return Err{json::Error{parse_limit_text(memory), {}}};
  }
  return decoded;
}

}  // namespace velorin
