#pragma once

// The tolerant readers every check of the scan stands on. A missing file,
// or a missing folder on its way (or a plain file where a folder should
// be), reads as nothing, never as an error. A file that does not parse
// gives one translated text with the place of the problem.
//
// Only regular files are ever opened: a named pipe, a socket or a device
// named like an agent file is reported as an error without being opened,
// so it can neither hang the scan nor be read from. A file past its size
// limit is an error too ("the file is larger than ..."), and so is one
// whose parsed form would take more than the parse memory limit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/result.h"
#include "base/toml.h"
#include "platform/file_read.h"

namespace velorin {

// The file's JSON value (objects keep the order of their keys); none when
// the file is missing; an empty or blank file reads as an empty object. A
// read failure is the system's text of the error (the too-large text past
// `byte_limit`), a parse failure "the file is not valid JSON (the problem
// is on line {}, column {})" (translated), a parse past the memory limit of
// `limits` the translated parse-limit text, and a value nested past the
// reader's depth that the file is nested too deeply.
//
// With `memory`, the parse reserves from the process's parse memory what
// the text it read may take (base/parse_memory.h), waiting while parses
// elsewhere hold it, and reads within that: the reservation is measured on
// the bytes read, so a file that grew since it was last looked at cannot
// pass it. `memory` holds it on return; keep it while the value lives.
Result<std::optional<json::Value>, std::string> read_json_file(
    const std::filesystem::path& path, std::uint64_t byte_limit = kAgentSettingsFileLimit,
    json::ReadLimits limits = {kParseMemoryLimit, {}}, ParseShare* memory = nullptr);

// Parses TOML text into its top-level table; the error is the translated
// "the file is not valid TOML (the problem is on line {}, column {})", the
// column counted in characters, or "the file is not valid TOML" when the
// parser gives no place, or the parse-limit text for a text holding more
// values than one parse may build within `memory_limit`. The message never
// quotes the text. Every TOML parse of the program's readers goes through
// here.
Result<toml::table, std::string> parse_toml_text(std::string_view text,
                                                 std::size_t memory_limit = kParseMemoryLimit);

// The file's top-level TOML table; none when the file is missing; a read
// failure is the system's text of the error (the too-large text past
// `byte_limit`), a parse failure the message of `parse_toml_text`. With
// `memory`, the parse reserves on the bytes read, as read_json_file's does.
Result<std::optional<toml::table>, std::string> read_toml_file(
    const std::filesystem::path& path, std::uint64_t byte_limit = kAgentSettingsFileLimit,
    ParseShare* memory = nullptr);

}  // namespace velorin
