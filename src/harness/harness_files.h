#pragma once

// File reading and writing shared by the harness folder's format check, its
// template and the Codex settings editor.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// The bytes of the regular file at `path` (links followed), read once.
// Anything else is never opened for reading (a named pipe cannot hold the
// caller up). The error is the system's text ("Is a directory (os error
// 21)") or "Not a regular file".
Result<std::string, std::string> read_regular_text(const std::filesystem::path& path);

// A file the program is about to replace: its text and permission bits.
struct FileForUpdate {
  std::string text;
  mode_t mode = 0;
};

// Reads a file that is to be rewritten: a missing file gives empty text and
// `default_mode`; a symbolic link (even to a regular file) is refused with
// "{} is a link; Velorin will not replace it.", anything but a regular file
// with "{} exists and is not a file.", a failed read (or text that is not
// UTF-8) with "Cannot read {}: {}".
Result<FileForUpdate, std::string> read_for_replacing(const std::filesystem::path& path,
                                                      mode_t default_mode);

// Writes a whole file through the atomic write and gives it `mode`:
// "Cannot write {}: {}" or "Cannot set permissions on {}: {}" on failure.
Status<std::string> write_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode);

}  // namespace velorin
