/*
 * Keeps one decimal number in a small file next to the sessions file and reads it back strictly.
 */
#include "sessions/session_id_counter.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/atomic_write.h"
#include "platform/file_read.h"

namespace velorin {
namespace fs = std::filesystem;

fs::path session_id_counter_path(const fs::path& sessions_file) {
  fs::path counter = sessions_file;
  // Appended to the full name, where replace_extension would drop ".json".
  counter += ".next-id";
  return counter;
}

std::uint64_t read_session_id_counter(const fs::path& sessions_file) {
  auto text = read_regular_file(session_id_counter_path(sessions_file), 64);
  if (!text) return 0;
  std::string_view digits = *text;
  // The writer ends the number with a line feed, which the full-match test below would reject.
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) {
    digits.remove_suffix(1);
  }
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // "12x", an empty text and a number past 64 bits all give 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

Status<OsError> write_session_id_counter(const fs::path& sessions_file, std::uint64_t next_id) {
  return write_atomically(session_id_counter_path(sessions_file), std::to_string(next_id) + "\n");
}

}  // namespace velorin
