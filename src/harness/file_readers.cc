#include "harness/file_readers.h"

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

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

Result<std::optional<json::Value>, std::string> read_json_file(const fs::path& path,
                                                               std::uint64_t byte_limit,
                                                               json::ReadLimits limits,
                                                               ParseShare* memory) {
  auto text = read_text_if_present(path, byte_limit);
  if (!text) return Err{text.error().message()};
  if (!*text) return std::optional<json::Value>();
  const std::string& content = **text;
  if (trim_unicode(content).empty()) return std::optional<json::Value>(json::Value::object());
  if (memory) {
    *memory = reserve_parse_memory(content.size());
    limits.memory = std::min(limits.memory, memory->limit());
  }
  json::Document document = json::read_document(content, limits);
  if (document.too_large) return Err{parse_limit_text(limits.memory)};
  const std::optional<json::Error>& error =
      document.syntax_error ? document.syntax_error : document.trailing_error;
  if (error) {
    // The file may be valid, only too deep to read.
    if (document.too_deep) return Err{nesting_limit_text(json::kMaxNestingDepth)};
    // The reader's column 0 stands before the line's first byte.
    std::uint32_t line = std::max<std::uint32_t>(error->position.line, 1);
    std::uint32_t column = std::max<std::uint32_t>(error->position.column, 1);
    return Err{translate("the file is not valid JSON (the problem is on line {}, column {})", line,
                         column)};
  }
  return std::optional<json::Value>(std::move(document.root));
}

Result<toml::table, std::string> parse_toml_text(std::string_view text, std::size_t memory_limit) {
  auto table = parse_toml(text, memory_limit);
  if (table) return std::move(table).value();
  const TomlError& error = table.error();
  if (error.too_large) return Err{error.message()};
  if (error.line == 0 || error.column == 0) return Err{translate("the file is not valid TOML")};
  auto [line, column] = place_of(text, offset_of(text, error.line, error.column));
  return Err{
      translate("the file is not valid TOML (the problem is on line {}, column {})", line, column)};
}

Result<std::optional<toml::table>, std::string> read_toml_file(const fs::path& path,
                                                               std::uint64_t byte_limit,
                                                               ParseShare* memory) {
  auto text = read_text_if_present(path, byte_limit);
  if (!text) return Err{text.error().message()};
  if (!*text) return std::optional<toml::table>();
  std::size_t memory_limit = kParseMemoryLimit;
  if (memory) {
    *memory = reserve_parse_memory((**text).size());
    memory_limit = memory->limit();
  }
  auto table = parse_toml_text(**text, memory_limit);
  if (!table) return Err{std::move(table.error())};
  return std::optional<toml::table>(std::move(table).value());
}

}  // namespace velorin
