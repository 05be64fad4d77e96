/*
 * Keeps a marked block of instructions at the top of a text file while the rest of the file stays
 * the user's. An update reads the file, cuts the old block out, trims line ends from what is left
 * and puts the new block in front. The result is compared with the text that was read, so a file
 * already in the wanted state is neither written nor reported. A failure to read, to find
 * well-formed markers or to write returns before a change is recorded.
 */
#include "harness/managed_block.h"

#include <string>
#include <vector>

#include "base/i18n.h"
#include "base/paths.h"
#include "harness/blocks.h"

namespace velorin {

namespace fs = std::filesystem;

std::string_view trim_line_ends(std::string_view text) {
  auto is_end = [](char c) { return c == '\r' || c == '\n'; };
  while (!text.empty() && is_end(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_end(text.back())) text.remove_suffix(1);
  return text;
}

std::string managed_block_text(std::string_view global_instructions) {
  // Only the end is trimmed here; empty lines at the start of the instructions stay in the block.
  while (!global_instructions.empty() &&
         (global_instructions.back() == '\r' || global_instructions.back() == '\n')) {
    global_instructions.remove_suffix(1);
  }
  std::string block;
  // The 3 counts the LFs added after the start marker, the text and the end marker.
  block.reserve(kManagedBeginMarker.size() + kManagedEndMarker.size() + global_instructions.size() +
                3);
  block.append(kManagedBeginMarker).append("\n");
  block.append(global_instructions).append("\n");
  block.append(kManagedEndMarker).append("\n");
  return block;
}

bool holds_managed_marker_line(std::string_view text) {
  for (std::string_view line : lines_with_ends(text)) {
    if (is_managed_begin_line(line) || is_managed_end_line(line)) return true;
  }
  return false;
}

Result<std::string, std::string> remove_managed_block(std::string_view text, const fs::path& path) {
  const std::vector<std::string_view> lines = lines_with_ends(text);
  const auto begins = find_begin_marker_lines(lines, 0, lines.size());
  const auto ends = find_end_marker_lines(lines, 0, lines.size());
  if (begins.empty() && ends.empty()) return std::string(text);
  // The size checks come first, so begins[0] and ends[0] are read only when each list holds
  // exactly one line.
  if (begins.size() != 1 || ends.size() != 1 || begins[0] >= ends[0]) {
    return Err{translate(
        "The Velorin block in {} is malformed (a marker is missing, doubled or out of order). Fix "
        "or delete the markers and try again.",
        path)};
  }
  std::string rest;
  rest.reserve(text.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= begins[0] && i <= ends[0]) continue;
    rest.append(lines[i]);
  }
  return rest;
}

Status<std::string> update_managed_block(WireContext& context, std::string_view block,
                                         const fs::path& file) {
  auto existing = read_for_update(file, 0644);
  if (!existing) return Err{existing.error()};
  auto without = remove_managed_block(existing->text, file);
  if (!without) return Err{without.error()};
  // Trimming keeps repeated updates stable: without it the empty line written below the block
  // would count as user text and grow at each run.
  const std::string_view rest = trim_line_ends(*without);
  std::string updated(block);
  if (!rest.empty()) updated.append("\n").append(rest).append("\n");
  if (updated == existing->text) return {};
  // Without `apply` the file stays as it is, but the change is still listed below.
  if (context.apply) {
    if (auto written = write_keeping_mode(*existing, updated); !written) {
      return Err{written.error()};
    }
  }
  const std::string shown = path_text(file);
  context.changes.push_back(
      {"updated Velorin instructions in " + shown, "Velorin instructions differ in " + shown});
  return {};
}

}  // namespace velorin
