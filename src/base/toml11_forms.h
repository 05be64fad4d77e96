#pragma once

// Codex reads its config.toml as TOML 1.1; the installed toml++ reads 1.0.
// This rewrites the forms 1.1 adds into their 1.0 equivalents, so that the
// reader sees the values Codex sees: the escapes "\e" and "\xHH" in basic
// strings, times written without seconds (07:32, 1979-05-27T07:32Z), and
// inline tables spread over several lines, with comments or a comma before
// the closing brace. Everything else is copied unchanged; the rewrite is
// one linear pass and at most doubles the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorin {

struct Toml11Rewrite {
  std::string text;  // the text in 1.0 form
  bool changed = false;
  // (offset in `text`, offset in the original) at each place where the two
  // stop running in step, in ascending order.
  std::vector<std::pair<std::size_t, std::size_t>> marks;

  // The offset in the original text of a byte of `text`.
  std::size_t original_offset(std::size_t offset) const;
};

Toml11Rewrite rewrite_toml11_forms(std::string_view text);

}  // namespace velorin
