#include "harness/file_readers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

bool reads_as_absent(int err) { return err == ENOENT || err == ENOTDIR; }

// A stat result that is not a regular file, as the readers report it.
ReadError not_readable(const struct stat& st) {
  return ReadError{S_ISDIR(st.st_mode) ? EISDIR : 0};
}

// The byte offset of a place the parser gives as a line and a column of
// characters (both from 1), clamped to the end of the text; a column past
// the end of its line runs on into the text that follows.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line; ++l) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return text.size();
    at = lf + 1;
  }
  for (std::size_t c = 1; c < column && at < text.size(); ++c) {
    std::size_t n = utf8_sequence_length(text, at);
    at += n == 0 ? 1 : n;
  }
  return at;
}

// Line and column (both from 1) of a byte offset: the line is 1 plus the
// LFs before it, the column 1 plus the characters between the last LF (or
// the start) and it. An offset inside a character or beyond the text
// counts as the end of the text.
std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  // Inside a character: walk the characters and see whether one spans it.
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t i = 0;
  while (i < offset) {
    std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) n = 1;
    if (i + n > offset) return place_of(text, text.size());
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += n;
  }
  return {line, column};
}

}  // namespace

std::string ReadError::message() const {
  if (code == 0) return "Not a regular file";
  return os_error_text(code);
}

Result<std::optional<std::string>, ReadError> read_text_if_present(const fs::path& path) {
  // Look before opening: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (reads_as_absent(err)) return std::optional<std::string>();
    return Err{ReadError{err}};
  }
  if (!S_ISREG(st.st_mode)) return Err{not_readable(st)};

  // Non-blocking, so that a pipe put in the file's place since the look
  // cannot hold up the open; checked again on the open descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (reads_as_absent(err)) return std::optional<std::string>();
    return Err{ReadError{err}};
  }
  unique_fd owner(fd);
  if (::fstat(fd, &st) != 0) return Err{ReadError{errno}};
  if (!S_ISREG(st.st_mode)) return Err{not_readable(st)};

  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{ReadError{errno}};
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (is_valid_utf8(bytes)) return std::optional<std::string>(std::move(bytes));
  return std::optional<std::string>(lossy_utf8(bytes));
}

Result<std::optional<json::Value>, std::string> read_json_file(const fs::path& path) {
  auto text = read_text_if_present(path);
  if (!text) return Err{text.error().message()};
  if (!*text) return std::optional<json::Value>();
  const std::string& content = **text;
  if (trim_unicode(content).empty()) return std::optional<json::Value>(json::Value::object());
  auto value = json::parse(content);
  if (!value) {
    const json::Position& at = value.error().position;
    // The reader's column 0 stands before the line's first byte.
    std::uint32_t line = std::max<std::uint32_t>(at.line, 1);
    std::uint32_t column = std::max<std::uint32_t>(at.column, 1);
    return Err{translate("the file is not valid JSON (the problem is on line {}, column {})", line,
                         column)};
  }
  return std::optional<json::Value>(std::move(value).value());
}

Result<toml::table, std::string> parse_toml_text(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position& begin = error.source().begin;
    if (!begin) return Err{translate("the file is not valid TOML")};
    auto [line, column] = place_of(text, offset_of(text, begin.line, begin.column));
    return Err{translate("the file is not valid TOML (the problem is on line {}, column {})", line,
                         column)};
  } catch (const std::exception&) {
    // Nothing of the parser's may escape into the scan.
    return Err{translate("the file is not valid TOML")};
  }
}

Result<std::optional<toml::table>, std::string> read_toml_file(const fs::path& path) {
  auto text = read_text_if_present(path);
  if (!text) return Err{text.error().message()};
  if (!*text) return std::optional<toml::table>();
  auto table = parse_toml_text(**text);
  if (!table) return Err{std::move(table.error())};
  return std::optional<toml::table>(std::move(table).value());
}

Result<std::vector<FolderEntry>, OsError> list_folder_entries(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (reads_as_absent(err)) return std::vector<FolderEntry>();
    return Err{OsError{err}};
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return Err{OsError{err}};
  }
  // (name as text, name as stored)
  std::vector<std::pair<std::string, std::string>> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return Err{OsError{err}};
      break;
    }
    std::string_view raw = entry->d_name;
    if (raw.starts_with('.')) continue;
    names.emplace_back(lossy_utf8(raw), std::string(raw));
  }
  std::sort(names.begin(), names.end());

  std::vector<FolderEntry> entries;
  entries.reserve(names.size());
  for (auto& [text, raw] : names) {
    fs::path path = folder / raw;
    auto link = inspect_link(path);
    if (!link) return Err{link.error()};
    entries.push_back(FolderEntry{std::move(text), std::move(path), std::move(*link)});
  }
  return entries;
}

}  // namespace velorin
