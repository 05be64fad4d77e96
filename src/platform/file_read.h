#pragma once

// Whole-file reads with a size limit. Only regular files are opened (a link
// to one is followed): a named pipe, a socket or a device in a file's place
// is refused before anything is opened, so it can neither hang the program
// nor feed it without end. A file larger than its limit is refused too.

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// Limits that fit the files read whole. The program's own files are small;
// an agent's ~/.claude.json can reach tens of megabytes.
inline constexpr std::uint64_t kSettingsFileLimit = 1ull << 20;      // settings.json
inline constexpr std::uint64_t kRegistryFileLimit = 1ull << 20;      // the Codex homes registry
inline constexpr std::uint64_t kValidationsFileLimit = 16ull << 20;  // validations.json
inline constexpr std::uint64_t kSessionsFileLimit = 16ull << 20;     // sessions.json, quota history
inline constexpr std::uint64_t kAgentFileLimit = 256ull << 20;       // the agents' own files
// An agent's settings and configuration files (settings.json, hooks.json,
// config.toml, its MCP servers' file): real ones take kilobytes, a heavy one
// a few hundred; 16 MiB leaves a wide margin, and every scan worker can hold
// one such text beside its parse.
inline constexpr std::uint64_t kAgentSettingsFileLimit = 16ull << 20;
// ~/.claude.json, where Claude Code keeps its state for every project it ran
// in: a heavy real one takes tens of megabytes (2,200 projects take 22 MB),
// so 128 MiB leaves room for several times that.
inline constexpr std::uint64_t kClaudeStateFileLimit = 128ull << 20;
inline constexpr std::uint64_t kInstructionFileLimit = 16ull << 20;  // instructions, skills, agents
// A project's JSON and TOML files (package.json, Cargo.toml, .mcp.json, its
// agents' settings): real ones take kilobytes, and a cloned repository is
// read by several scan workers at once.
inline constexpr std::uint64_t kProjectFileLimit = 16ull << 20;

enum class FileReadErrorKind {
  NotFound,    // the file, or a folder on its way, does not exist
  Os,          // the system refused (a folder, no access, ...)
  NotRegular,  // a pipe, socket or device
  TooLarge,    // larger than the limit
};

// Why a file could not be read. Its text is the system's description with
// its number ("Is a directory (os error 21)"), "Not a regular file", or the
// translated too-large text naming the limit; callers put the path in front.
struct FileReadError {
  FileReadErrorKind kind = FileReadErrorKind::Os;
  int os_code = 0;
  std::string text;

  // TooLarge: the size the file had when it was looked at; none when it
  // grew past the limit while it was read.
  std::optional<std::uint64_t> size = std::nullopt;

  const std::string& message() const { return text; }
  bool not_found() const { return kind == FileReadErrorKind::NotFound; }
};

// The bytes of the regular file at `path`, read once, at most `limit` bytes.
Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t limit);

// The first bytes of the regular file at `path` (links followed), however
// large it is: at most `limit`, and with `until` no further than the first
// such byte (which is kept). For a file that may be huge and of which only
// the start counts, such as an agent's transcript.
Result<std::string, FileReadError> read_regular_file_prefix(
    const std::filesystem::path& path, std::size_t limit, std::optional<char> until = std::nullopt);

// Hands the bytes of the regular file at `path` (links followed) to `take`
// in pieces as they are read, holding no more than a read buffer; refused
// as too large, before anything is read, when it is larger than `limit`,
// and once it grows past it. Returns how many bytes were handed on.
Result<std::uint64_t, FileReadError> stream_regular_file(
    const std::filesystem::path& path, std::uint64_t limit,
    const std::function<void(std::string_view bytes)>& take);

// A regular file's bytes with its permission bits.
struct FileContent {
  std::string bytes;
  mode_t mode = 0;
};

// The bytes and permission bits of the regular file `name` in the folder
// open at `folder_fd`, at most `limit` bytes. A link at `name` is refused
// (as the system refuses it: "Too many levels of symbolic links"), never
// followed.
Result<FileContent, FileReadError> read_regular_file_at(int folder_fd, std::string_view name,
                                                        std::uint64_t limit);

// The text of the regular file at `path` (links followed) with invalid
// UTF-8 replaced by U+FFFD, at most `limit` bytes; none when the file or a
// folder on its path does not exist or a component of the path is not a
// folder.
Result<std::optional<std::string>, FileReadError> read_text_if_present(
    const std::filesystem::path& path, std::uint64_t limit);

// Which file a read read: a file reached through several links or names is
// one file.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// Following links, the identity of the regular file at `path`; none for
// anything else or a path that cannot be looked at. Several names (links,
// hard links) that lead to one file give one identity.
std::optional<FileId> regular_file_id(const std::filesystem::path& path);

// The lines of the regular file at `path` (links followed) as it is read,
// handed one at a time to `line` with the rules of text_lines (the LF and a
// CR directly before it dropped) and invalid UTF-8 replaced by U+FFFD. Only
// `max_line` bytes of a line are held: a longer one is handed over cut
// there, before a character the cut would split. At most `limit` bytes are
// read, as read_text_if_present reads them (past it: too large). Which file
// it was, or none when the file or a folder on its path does not exist or
// a component of the path is not a folder.
Result<std::optional<FileId>, FileReadError> read_lines_if_present(
    const std::filesystem::path& path, std::uint64_t limit, std::size_t max_line,
    const std::function<void(std::string_view)>& line);

// "the file is larger than the limit of {}" for a limit, in the current
// language, the limit shown in MiB or KiB.
std::string too_large_text(std::uint64_t limit);

// "the file would be larger than the limit of {}": a write refused for the
// same limit.
std::string would_be_too_large_text(std::uint64_t limit);

}  // namespace velorin
