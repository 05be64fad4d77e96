/*
 * Prints a line from a copy that holds its line feed, flushing even after a short write.
 */
#include "base/diagnostics.h"

#include <string>

namespace velorin {

bool print_line(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line += '\n';
  const bool ok = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
  return std::fflush(stream) == 0 && ok;
}

}  // namespace velorin
