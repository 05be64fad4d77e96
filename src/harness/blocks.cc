/*
 * Cuts an instruction text into blocks in one pass over its lines. While no block is open,
 * parse_blocks gathers lines in `pending`; a start marker flushes them as unknown text and opens a
 * block, which then collects lines until its own end marker. Lines travel as views and are copied
 * only when join_lines builds a block's text. The functions after parse_blocks serve a stricter
 * reading, in which lines keep their ends and a marker must match without trimming.
 */
#include "harness/blocks.h"

#include <utility>

#include "base/text.h"

namespace velorin {
namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

bool is_name(std::string_view s) {
  // The loop alone would accept an empty name, and "<!-- :x:start -->" would then count as a
  // marker.
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Matches "<!--" \s* name ":" kind ":" suffix \s* "-->" against a trimmed
// line. The line is already trimmed, and name and kind hold no white space,
// so the optional runs of white space are exactly what trimming the inside
// of the comment removes.
std::optional<BlockKind::Section> match_section_marker(std::string_view t,
                                                       std::string_view suffix) {
  constexpr std::string_view open = "<!--";
  constexpr std::string_view close = "-->";
  // The length is tested first because the two ends can overlap: "<!-->" starts with "<!--" and
  // ends with "-->", yet 5 - 4 - 3 would wrap around in the unsigned subtraction below.
  if (t.size() < open.size() + close.size() || !t.starts_with(open) || !t.ends_with(close)) {
    return std::nullopt;
  }
  std::string_view inside =
      trim_unicode(t.substr(open.size(), t.size() - open.size() - close.size()));
  std::size_t first_colon = inside.find(':');
  if (first_colon == std::string_view::npos) return std::nullopt;
  std::size_t second_colon = inside.find(':', first_colon + 1);
  if (second_colon == std::string_view::npos) return std::nullopt;
  std::string_view name = inside.substr(0, first_colon);
  std::string_view kind = inside.substr(first_colon + 1, second_colon - first_colon - 1);
  // For "notes:a:start" the colons stand at 5 and 7, so the name is "notes", the kind "a" and the
  // rest "start". A third colon would land in that rest and fail the comparison.
  if (inside.substr(second_colon + 1) != suffix || !is_name(name) || !is_name(kind)) {
    return std::nullopt;
  }
  return BlockKind::Section{std::string(name), std::string(kind)};
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::size_t size = 0;
  for (auto line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<BlockKind::Section> match_section_start(std::string_view trimmed) {
  return match_section_marker(trimmed, "start");
}

std::optional<BlockKind::Section> match_section_end(std::string_view trimmed) {
  return match_section_marker(trimmed, "end");
}

void flush_unknown_text(std::vector<NumberedLine>& pending, std::vector<InstructionBlock>& out) {
  // A `first` equal to pending.size() means that no non-blank line was found yet. With text only
  // at indexes 1 and 3 of five lines, the block takes indexes 1 to 3.
  std::size_t first = pending.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (trim_unicode(pending[i].text).empty()) continue;
    if (first == pending.size()) first = i;
    last = i;
  }
  if (first != pending.size()) {
    std::vector<std::string_view> lines;
    lines.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) lines.push_back(pending[i].text);
    out.push_back(InstructionBlock{join_lines(lines), BlockKind::unknown(), pending[first].number,
                                   pending[last].number, true});
  }
  // Left in place, these lines would be reported again with the next unknown block.
  pending.clear();
}

std::vector<InstructionBlock> parse_blocks(std::string_view text) {
  struct OpenBlock {
    BlockKind kind;
    std::size_t first_line;
    std::vector<std::string_view> content;
  };

  std::vector<InstructionBlock> out;
  std::vector<NumberedLine> pending;
  std::optional<OpenBlock> open;

  const std::vector<std::string_view> lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t number = i + 1;
    const std::string_view line = lines[i];
    const std::string_view t = trim_unicode(line);

    if (!open) {
      if (t == kManagedBeginMarker) {
        flush_unknown_text(pending, out);
        open = OpenBlock{BlockKind::managed(), number, {}};
      } else if (auto section = match_section_start(t)) {
        flush_unknown_text(pending, out);
        open = OpenBlock{BlockKind{std::move(*section)}, number, {}};
      } else {
        pending.push_back(NumberedLine{number, line});
      }
      continue;
    }

    bool closes = false;
    if (open->kind.is_managed()) {
      closes = t == kManagedEndMarker;
    } else if (const auto* section = open->kind.section()) {
      auto end = match_section_end(t);
      // Both name and kind must equal those of the open section; the end marker of another section
      // becomes content.
      closes = end && *end == *section;
    }
    if (closes) {
      out.push_back(InstructionBlock{join_lines(open->content), std::move(open->kind),
                                     open->first_line, number, true});
      open.reset();
    } else {
      open->content.push_back(line);
    }
  }

  flush_unknown_text(pending, out);
  if (open) {
    out.push_back(InstructionBlock{join_lines(open->content), std::move(open->kind),
                                   open->first_line, lines.size(), false});
  }
  return out;
}

std::vector<std::string_view> lines_with_ends(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    // "a\r\n\nb" gives "a\r\n", "\n" and "b". After a final LF `start` equals the size, so no
    // empty piece follows.
    std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool is_managed_begin_line(std::string_view line) {
  return without_line_end(line) == kManagedBeginMarker;
}

bool is_managed_end_line(std::string_view line) {
  return without_line_end(line) == kManagedEndMarker;
}

}  // namespace velorin
