/*
 * Turns a bounded read that stops at a line feed into the line without it.
 */
#include "sessions/session_files.h"

#include "platform/file_read.h"

namespace velorin {

std::optional<std::string> read_first_line(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = read_regular_file_prefix(path, limit, '\n');
  if (!bytes) return std::nullopt;
  // Absent when the limit or the file's end came first.
  if (!bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  return std::move(*bytes);
}

}  // namespace velorin
