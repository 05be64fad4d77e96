#pragma once

// The first line of a file that may be huge (an agent's transcript), read
// without ever blocking: only a regular file is opened, and it is opened
// non-blocking, so a named pipe standing where a transcript is expected can
// neither hang the status thread (which holds the store lock while it
// searches) nor be read.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velorin {

// The bytes before the first line feed, reading at most `limit` bytes of
// the file; without a line feed in that range, everything read. None when
// the path is not a regular file or cannot be read.
std::optional<std::string> read_first_line(const std::filesystem::path& path, std::size_t limit);

}  // namespace velorin
