/*
 * Cuts white space and overwritten progress text from tool output, working on views into the
 * caller's text until a shown line is copied out.
 */
#include "agents/output_cleaning.h"

#include "base/text.h"

namespace velorin {

std::string_view trim_end_unicode(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::optional<std::string> shown_output_line(std::string_view line) {
  std::size_t end = line.size();
  // The parts between carriage returns, from the last one back.
  for (;;) {
    // For "10%\r50%\r\n" the last part is blank, so the next one back, "50%", is returned. The
    // test for `end == 0` matters when the line starts with a carriage return: `end - 1` would
    // wrap around and the search would start over from the end.
    const std::size_t cr = end == 0 ? std::string_view::npos : line.rfind('\r', end - 1);
    const std::size_t start = cr == std::string_view::npos ? 0 : cr + 1;
    const std::string_view part = trim_end_unicode(line.substr(start, end - start));
    if (!part.empty()) return std::string(part);
    if (cr == std::string_view::npos) return std::nullopt;
    end = cr;
  }
}

}  // namespace velorin
