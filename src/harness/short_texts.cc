/*
 * Makes short display texts out of longer ones. Lengths are counted in UTF-8 characters rather
 * than bytes, so a cut never splits a valid sequence, and the summary line goes through the same
 * shortening.
 */
#include "harness/short_texts.h"

#include "base/i18n.h"
#include "base/text.h"
#include "harness/blocks.h"

namespace velorin {
namespace {

// The text without the white space at its end.
std::string_view trim_end(std::string_view text) {
  // The trimmed view points into `text`, so the distance between the two starts plus its length is
  // where the content ends; white space in front is kept.
  std::string_view inner = trim_unicode(text);
  if (inner.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(inner.data() - text.data()) + inner.size());
}

}  // namespace

std::string shorten_text(std::string_view text, std::size_t max_chars) {
  // The byte where each character starts; an invalid byte counts as one.
  std::size_t chars = 0;
  std::size_t keep_end = 0;  // end of the first max_chars - 1 characters
  for (std::size_t i = 0; i < text.size();) {
    // Noted before the character at i is counted. With max_chars 5, "abcdef" sets keep_end to 4,
    // passes the limit at "f" and gives "abcd…".
    if (max_chars > 0 && chars == max_chars - 1) keep_end = i;
    std::size_t n = utf8_sequence_length(text, i);
    i += n == 0 ? 1 : n;
    ++chars;
    if (chars > max_chars) {
      if (max_chars == 0) return {};
      std::string out(trim_end(text.substr(0, keep_end)));
      out += "\u2026";
      return out;
    }
  }
  return std::string(text);
}

std::optional<std::string> first_text_line(std::string_view text) {
  for (std::string_view line : text_lines(text)) {
    std::string_view t = trim_unicode(line);
    if (t.empty() || t.starts_with("<!--")) continue;
    // Takes off the heading marks: "## Title" leaves " Title", which is trimmed below.
    std::size_t hashes = t.find_first_not_of('#');
    t = hashes == std::string_view::npos ? std::string_view() : t.substr(hashes);
    return shorten_text(trim_unicode(t), 160);
  }
  return std::nullopt;
}

std::string line_span_label(std::size_t first_line, std::size_t last_line) {
  if (first_line == last_line) return translate("line {}", first_line);
  return translate("lines {}\u2013{}", first_line, last_line);
}

}  // namespace velorin
