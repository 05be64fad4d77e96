#pragma once

// File reading and writing shared by the harness folder's format check, its
// template and every editor of the wiring (links, managed blocks, Codex
// settings), with the record of one wiring or unwiring pass.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/checked_folder.h"

namespace velorin {

// The bytes of the regular file at `path` (links followed), read once and
// at most the agents' file limit. Anything else is never opened for reading
// (a named pipe cannot hold the caller up). The error is the system's text
// ("Is a directory (os error 21)"), "Not a regular file" or the too-large
// text.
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
  std::filesystem::path harness;      // the harness folder as the pass resolved it
  std::vector<WiringChange> changes;  // in the order they were found
  bool apply = false;                 // false: report only, write nothing
  // The wiring record (wiring_record.h), where a written pass keeps what it
  // replaces in a Codex config; empty: nothing is kept.
  std::filesystem::path record;
};

// The fixed operations of `file_error`.
enum class FileOperation { Read, Write, Create, Remove, RemoveLink, SetPermissions };

// The translated message of a failed file operation: "Cannot read {}: {}",
// "Cannot write {}: {}", "Cannot create {}: {}", "Cannot remove {}: {}",
// "Cannot remove the link {}: {}" or "Cannot set permissions on {}: {}".
std::string file_error(FileOperation operation, const std::filesystem::path& path,
                       std::string_view error);

// A file the program is about to replace: its text and permission bits,
// and the folder it was read from, held open so that the new text lands in
// that folder whatever happens to the path meanwhile.
struct ExistingFile {
  std::string text;
  mode_t mode = 0;
  std::filesystem::path path;
  // None when the folder did not exist yet.
  std::optional<CheckedFolder> folder;
};

// Reads a file that is to be rewritten: its folder is resolved once (a
// link on the way, such as a home's ~/.claude kept elsewhere, is followed
// then) and held open. A missing file gives empty text and `default_mode`;
// a symbolic link (even to a regular file) is refused with "{} is a link;
// Velorin will not replace it.", anything but a regular file with "{}
// exists and is not a file.", a failed read (or text that is not UTF-8, or
// a file past the agents' file limit) with "Cannot read {}: {}".
Result<ExistingFile, std::string> read_for_update(const std::filesystem::path& path,
                                                  mode_t default_mode);

// Writes a whole file through the atomic write into the folder it was read
// from, with its mode set on the new file before it takes the name:
// "Cannot write {}: {}" on failure.
Status<std::string> write_keeping_mode(const ExistingFile& file, std::string_view bytes);

// The same for a file not read first: its folder (made when missing) is
// resolved once and held while the file is written with `mode`.
Status<std::string> write_keeping_mode(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode);

// Removes the link `name` of a held folder (the link itself, never its
// target): "Cannot remove the link {}: {}" on failure; `shown` names it.
Status<std::string> remove_link(const CheckedFolder& folder, std::string_view name,
                                const std::filesystem::path& shown);

// Resolves the folder `path` once and holds it open; `create` makes it when
// missing. A link in its place since it was resolved fails as
// "Cannot read {}: {}" or "Cannot create {}: {}" with the system's text.
Result<CheckedFolder, std::string> hold_folder(const std::filesystem::path& path, bool create);

}  // namespace velorin
