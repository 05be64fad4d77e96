#pragma once

// The one way into toml++. Include this header, never <toml++/toml.h>
// directly: it fixes the library's configuration for every includer.
//
// - The parser is the shared library's (TOML_HEADER_ONLY=0). That copy is
//   built without assertions; a header-only parser compiled into our Debug
//   and sanitizer builds aborts on malformed input such as `k = [1, }`
//   instead of reporting it.
// - The assertions of the inline parts of the headers are off too, so that
//   no input can end the process from there either.
// - Exceptions are on (the library's build): `parse_toml` below turns a
//   parse failure into an error value with its place.

#ifdef TOML_HEADER_ONLY
#undef TOML_HEADER_ONLY
#endif
#define TOML_HEADER_ONLY 0
#ifndef TOML_SHARED_LIB
#define TOML_SHARED_LIB 1
#endif
#ifdef TOML_ASSERT
#undef TOML_ASSERT
#endif
#define TOML_ASSERT(expr) static_assert(true)
#ifdef TOML_EXCEPTIONS
#undef TOML_EXCEPTIONS
#endif
#define TOML_EXCEPTIONS 1

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/parse_limit.h"
#include "base/result.h"
#include "base/toml_cost.h"

namespace velorin {

// Why a text is not valid TOML: the reader's description (which never
// quotes the text) and the place of the problem (line and column counted
// from 1, columns in code points).
struct TomlError {
  std::string description;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The text passes a limit of a parse and was not parsed (no place
  // given): `refused` says which.
  bool too_large = false;
  TomlRefusal refused = TomlRefusal::None;
  // The memory limit the parse was refused for.
  std::size_t memory_limit = kParseMemoryLimit;
  // "{description} (line {}, column {})", the frame translated; for a
  // refused text the translated words for its limit: the parse-limit text,
  // or that it is nested too deeply or has too many repeated keys.
  std::string message() const;
};

// Parses a whole document as TOML 1.1, as Codex reads its config (the
// forms 1.1 adds go through base/toml11_forms.h). Never aborts and never
// throws. A text whose
// cost (base/toml_cost.h) passes a limit, in memory (`memory_limit`, at
// most kParseMemoryLimit), depth or searches, is refused unparsed
// ("document too large", with `too_large` set and the limit in `refused`).
Result<toml::table, TomlError> parse_toml(std::string_view text,
                                          std::size_t memory_limit = kParseMemoryLimit);

// TOML value equality: the same kind and the same value; arrays element by
// element in order, tables key by key. A NaN equals a NaN, so a document
// holding one still equals itself.
bool toml_values_equal(const toml::node& a, const toml::node& b);

// The value written in TOML syntax on one line: strings as basic strings,
// arrays as "[a, b]", tables as inline tables "{ k = v }".
std::string render_toml_value(const toml::node& value);

// A key as written in TOML: bare when it can be, otherwise a basic string.
std::string render_toml_key(std::string_view key);

}  // namespace velorin
