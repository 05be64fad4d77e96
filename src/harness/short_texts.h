#pragma once

// The short texts the scan shows for blocks and agent entries: a long text
// cut to a number of characters, the one-line summary of a text, and the
// labels of line spans.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {

// The text itself when it has at most `max_chars` characters (Unicode
// scalar values); otherwise its first `max_chars` - 1 characters with white
// space at their end removed, followed by "…". Never longer than
// `max_chars` characters.
std::string shorten_text(std::string_view text, std::size_t max_chars);

// The summary line of a text: its first line that is neither blank nor an
// HTML comment line (trimmed, starting with "<!--"), with its leading "#"
// removed, trimmed and shortened to 160 characters. None without such a
// line; a line of "#" alone gives the empty text.
std::optional<std::string> first_text_line(std::string_view text);

// "line {}" for a span of one line, "lines {}–{}" otherwise; translated.
std::string line_span_label(std::size_t first_line, std::size_t last_line);

// One label per block, in order (anything with `first_line` and
// `last_line`).
template <class Blocks>
std::vector<std::string> block_line_labels(const Blocks& blocks) {
  std::vector<std::string> labels;
  for (const auto& block : blocks)
    labels.push_back(line_span_label(block.first_line, block.last_line));
  return labels;
}

}  // namespace velorin
