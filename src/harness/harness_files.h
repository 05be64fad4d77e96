#pragma once

// File reading and writing shared by the harness folder's format check, its
// template and every editor of the wiring (links, managed blocks, Codex
// settings), with the record of one wiring or unwiring pass.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velorin {

// The bytes of the regular file at `path` (links followed), read once.
// Anything else is never opened for reading (a named pipe cannot hold the
// caller up). The error is the system's text ("Is a directory (os error
// 21)") or "Not a regular file".
Result<std::string, std::string> read_regular_text(const std::filesystem::path& path);

// One change of the wiring. Both texts are plain English, never
// translated: they make finding ids and are read back by their fixed
// beginnings. `done` names the change as carried out, `drift` the same
// change found without carrying it out (empty for unwiring).
struct WiringChange {
  std::string done;
  std::string drift;
  bool operator==(const WiringChange&) const = default;
};

// The state of one wiring or unwiring pass.
struct WireContext {
  std::filesystem::path harness;       // the harness folder as the pass resolved it
  std::vector<WiringChange> changes;  // in the order they were found
  bool apply = false;                 // false: report only, write nothing
};

// The fixed operations of `file_error`.
enum class FileOperation { Read, Write, Create, Remove, RemoveLink, SetPermissions };

// The translated message of a failed file operation: "Cannot read {}: {}",
// "Cannot write {}: {}", "Cannot create {}: {}", "Cannot remove {}: {}",
// "Cannot remove the link {}: {}" or "Cannot set permissions on {}: {}".
std::string file_error(FileOperation operation, const std::filesystem::path& path,
                       std::string_view error);

// A file the program is about to replace: its text and permission bits.
struct ExistingFile {
  std::string text;
  mode_t mode = 0;
};

// Reads a file that is to be rewritten: a missing file gives empty text and
// `default_mode`; a symbolic link (even to a regular file) is refused with
// "{} is a link; Velorin will not replace it.", anything but a regular file
// with "{} exists and is not a file.", a failed read (or text that is not
// UTF-8) with "Cannot read {}: {}".
Result<ExistingFile, std::string> read_for_update(const std::filesystem::path& path,
                                                  mode_t default_mode);

// Writes a whole file through the atomic write and gives it `mode`:
// "Cannot write {}: {}" or "Cannot set permissions on {}: {}" on failure.
Status<std::string> write_keeping_mode(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode);

// Removes the directory entry at `path` (a link itself, never its target):
// "Cannot remove the link {}: {}" on failure.
Status<std::string> remove_link(const std::filesystem::path& path);

}  // namespace velorin
