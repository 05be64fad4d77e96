#pragma once

// Reading the small files of the sessions subsystem: sessions.json, the
// status reports and the first line of a Codex transcript. Only regular
// files are ever opened, and they are opened without blocking, so a named
// pipe or a device standing where a file is expected can neither hang the
// status thread (which holds the store lock while it reads) nor be read.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace velorin {

// Why a file could not be read: the system's error number, or 0 for a path
// that exists but is not a regular file (nor a folder, which gives EISDIR).
struct SessionFileError {
  int code = 0;
  bool not_found() const;
  // The system's text ("Is a directory (os error 21)"), or "Not a regular
  // file"; not translated.
  std::string message() const;
};

// The whole file, links followed. A file larger than `limit` bytes fails
// with EFBIG.
Result<std::string, SessionFileError> read_session_file(const std::filesystem::path& path,
                                                        std::size_t limit);

// The bytes before the first line feed, reading at most `limit` bytes of
// the file; without a line feed in that range, everything read.
Result<std::string, SessionFileError> read_first_line(const std::filesystem::path& path,
                                                      std::size_t limit);

}  // namespace velorin
