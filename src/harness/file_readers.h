#pragma once

// The tolerant readers every check of the scan stands on. A missing file,
// or a missing folder on its way (or a plain file where a folder should
// be), reads as nothing, never as an error. A file that does not parse
// gives one translated text with the place of the problem.
//
// Only regular files are ever opened: a named pipe, a socket or a device
// named like an agent file is reported as an error without being opened,
// so it can neither hang the scan nor be read from.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/result.h"
#include "base/toml.h"

namespace velorin {

// Why a file could not be read: the system's error number, or 0 for a
// path that is neither a regular file nor a folder.
struct ReadError {
  int code = 0;
  // The system's text ("Is a directory (os error 21)"), or "Not a regular
  // file"; not translated.
  std::string message() const;
  bool operator==(const ReadError&) const = default;
};

// The file's text with invalid UTF-8 replaced by U+FFFD; none when the file
// or a folder on its path does not exist or a component of the path is not
// a folder. Links are followed.
Result<std::optional<std::string>, ReadError> read_text_if_present(
    const std::filesystem::path& path);

// The file's JSON value (objects keep the order of their keys); none when
// the file is missing; an empty or blank file reads as an empty object. A
// read failure is the system's text of the error, a parse failure "the file
// is not valid JSON (the problem is on line {}, column {})" (translated).
Result<std::optional<json::Value>, std::string> read_json_file(const std::filesystem::path& path);

// Parses TOML text into its top-level table; the error is the translated
// "the file is not valid TOML (the problem is on line {}, column {})", the
// column counted in characters, or "the file is not valid TOML" when the
// parser gives no place. The message never quotes the text. Every TOML
// parse of the program's readers goes through here.
Result<toml::table, std::string> parse_toml_text(std::string_view text);

// The file's top-level TOML table; none when the file is missing; a read
// failure is the system's text of the error, a parse failure the message
// of `parse_toml_text`.
Result<std::optional<toml::table>, std::string> read_toml_file(const std::filesystem::path& path);

// One entry of a listed folder.
struct FolderEntry {
  std::string name;  // the file name, invalid UTF-8 replaced by U+FFFD
  std::filesystem::path path;
  std::optional<LinkInfo> link;  // present only for a symbolic link
};

// The entries of a folder sorted by name (UTF-8 bytes, so upper case
// before lower case), without those whose name begins with "."; an empty
// list when the folder is missing or is not a folder. A failure to look at
// an entry's link fails the whole listing.
Result<std::vector<FolderEntry>, OsError> list_folder_entries(const std::filesystem::path& folder);

}  // namespace velorin
