#include "harness/entry_description.h"

#include <sys/stat.h>

#include "base/text.h"
#include "harness/blocks.h"
#include "harness/file_readers.h"
#include "harness/short_texts.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDescription = 300;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> markdown_description(const fs::path& path) {
  auto text = read_text_if_present(path, kInstructionFileLimit);
  if (!text || !*text) return std::nullopt;
  return front_matter_description(**text);
}

std::optional<std::string> toml_description(const fs::path& path) {
  ParseShare memory;
  auto table = read_toml_file(path, kAgentSettingsFileLimit, &memory);
  if (!table || !*table) return std::nullopt;
  const toml::node* node = (**table).get("description");
  if (!node) return std::nullopt;
  const auto* text = node->as_string();
  if (!text) return std::nullopt;
  return shorten_text(trim_unicode(text->get()), kMaxDescription);
}

bool is_block_indicator(std::string_view value) {
  return value.empty() || value == ">" || value == "|" || value == ">-" || value == "|-";
}

std::string_view trim_quotes(std::string_view value) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!value.empty() && quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && quote(value.back())) value.remove_suffix(1);
  return value;
}

}  // namespace

std::optional<std::string> entry_description(const fs::path& path, ItemKind kind) {
  if (kind != ItemKind::Skill && kind != ItemKind::Subagent) return std::nullopt;
  if (kind == ItemKind::Skill && is_folder_following_links(path)) {
    return markdown_description(path / "SKILL.md");
  }

  const std::string extension = lower_ascii(path.extension().string());
  if (extension == ".toml") return toml_description(path);
  if (extension == ".md") return markdown_description(path);
  return std::nullopt;
}

std::optional<std::string> front_matter_description(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  if (lines.empty() || trim_unicode(lines[0]) != "---") return std::nullopt;

  std::size_t end = 1;
  while (end < lines.size() && trim_unicode(lines[end]) != "---") ++end;

  constexpr std::string_view key = "description:";
  std::size_t at = 1;
  while (at < end && !lines[at].starts_with(key)) ++at;
  if (at == end) return std::nullopt;

  const std::string_view value = trim_unicode(lines[at].substr(key.size()));
  std::string description;
  if (is_block_indicator(value)) {
    for (std::size_t i = at + 1; i < end; ++i) {
      std::string_view line = lines[i];
      if (line.empty() || (line.front() != ' ' && line.front() != '\t')) break;
      if (i > at + 1) description += ' ';
      description += trim_unicode(line);
    }
  } else {
    description = trim_quotes(value);
  }
  if (description.empty()) return std::nullopt;
  return shorten_text(description, kMaxDescription);
}

}  // namespace velorin
