#pragma once

// An agent's personal instruction file (CLAUDE.md, AGENTS.md) holds text of
// several writers: the managed block this program writes, named sections
// other tools mark with HTML comment lines, and text nobody marks. This
// splits such a text into blocks in file order, with their line numbers.
//
// Splitting is tolerant and never fails. A marker is recognised on the
// line's trimmed form (Unicode White_Space removed at both ends), so an
// indented or padded marker still counts; a block whose end marker never
// comes is reported as open. Blocks never nest: inside an open block every
// other marker is ordinary content.
//
// The file editors recognise the managed block by a stricter rule, exact
// marker lines only (see `find_begin_marker_lines`), so that they never
// rewrite a text whose block they cannot delimit for certain.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velorin {

inline constexpr std::string_view kManagedBeginMarker =
    "<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->";
inline constexpr std::string_view kManagedEndMarker = "<!-- END VELORIN MANAGED INSTRUCTIONS -->";

// What a block is: the managed block, a named section (the `name` and `kind`
// its start marker "<!-- name:kind:start -->" carries), or unmarked text.
struct BlockKind {
  struct Managed {
    bool operator==(const Managed&) const = default;
  };
  struct Section {
    std::string name;
    std::string kind;
    bool operator==(const Section&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Managed, Section, Unknown> value;

  static BlockKind managed() { return {Managed{}}; }
  static BlockKind section(std::string name, std::string kind) {
    return {Section{std::move(name), std::move(kind)}};
  }
  static BlockKind unknown() { return {Unknown{}}; }

  bool is_managed() const { return std::holds_alternative<Managed>(value); }
  bool is_unknown() const { return std::holds_alternative<Unknown>(value); }
  const Section* section() const { return std::get_if<Section>(&value); }
  bool operator==(const BlockKind&) const = default;
};

struct InstructionBlock {
  // Managed block or section: the lines strictly between its markers (for an
  // open block every line after the start marker), unchanged, joined with
  // "\n". Unknown text: its lines from the first to the last non-blank one.
  std::string text;
  BlockKind kind;
  // 1-based. The start marker's line (unknown text: its first non-blank
  // line) and the end marker's line (an open block: the text's last line;
  // unknown text: its last non-blank line).
  std::size_t first_line = 0;
  std::size_t last_line = 0;
  // False only for a managed block or section whose end marker is missing.
  bool closed = true;
  bool operator==(const InstructionBlock&) const = default;
};

// The blocks of a text in file order.
std::vector<InstructionBlock> parse_blocks(std::string_view text);

// A line waiting to become part of unknown text: its 1-based number and its
// unchanged text.
struct NumberedLine {
  std::size_t number = 0;
  std::string_view text;
};

// Turns the pending lines into one Unknown block, from the first to the last
// non-blank line (blank lines between them kept), appended to `out`; nothing
// when every line is blank. Empties `pending` in both cases.
void flush_unknown_text(std::vector<NumberedLine>& pending, std::vector<InstructionBlock>& out);

// The `name` and `kind` of a named section's start (end) marker, matched
// against a line's trimmed form "<!--" name ":" kind ":start" "-->": white
// space may stand after "<!--" and before "-->" but not around the colons;
// name and kind are one or more ASCII letters, digits, "_", "." or "-".
std::optional<BlockKind::Section> match_section_start(std::string_view trimmed);
std::optional<BlockKind::Section> match_section_end(std::string_view trimmed);

// A text cut after each LF: every piece keeps its line end, the last piece
// is what follows the last LF (left out when empty).
std::vector<std::string_view> lines_with_ends(std::string_view text);

// Whether a line that still carries its line end is the managed start (end)
// marker by the editors' rule: with every CR and LF at its end removed it
// equals the marker exactly (no white space around it, case counts).
bool is_managed_begin_line(std::string_view line);
bool is_managed_end_line(std::string_view line);

// The positions in [first, last) of `lines` (lines that still carry their
// line ends, as `lines_with_ends` cuts them) that are the managed start
// (end) marker by the editors' rule, ascending. `last` is clamped to the
// number of lines. The editors accept a text with no marker line at all, or
// with exactly one start line followed later by exactly one end line; any
// other combination is a malformed managed block they leave alone.
template <class Lines>
std::vector<std::size_t> find_begin_marker_lines(const Lines& lines, std::size_t first,
                                                 std::size_t last) {
  std::vector<std::size_t> found;
  for (std::size_t i = first; i < last && i < std::size(lines); ++i) {
    if (is_managed_begin_line(lines[i])) found.push_back(i);
  }
  return found;
}
template <class Lines>
std::vector<std::size_t> find_end_marker_lines(const Lines& lines, std::size_t first,
                                               std::size_t last) {
  std::vector<std::size_t> found;
  for (std::size_t i = first; i < last && i < std::size(lines); ++i) {
    if (is_managed_end_line(lines[i])) found.push_back(i);
  }
  return found;
}

}  // namespace velorin
