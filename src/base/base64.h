#pragma once

// Standard Base64 (the "A"-"Z", "a"-"z", "0"-"9", "+", "/" alphabet with "="
// padding), as terminal output and input travel between the core and the page.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// The Base64 text of `bytes`, padded with "=" to a multiple of four.
std::string base64_encode(std::string_view bytes);

// Appends the Base64 text of `bytes` to `out`.
void base64_encode_to(std::string_view bytes, std::string& out);

// Decodes a Base64 text strictly: the length must be a multiple of four, only
// the standard alphabet is allowed, "=" may only pad the last group, and the
// bits that padding leaves over must be zero, so every byte string has exactly
// one accepted text. The error describes the first fault in English ("invalid
// byte 0x2D at offset 3").
Result<std::string> base64_decode(std::string_view text);

}  // namespace velorin
