#include "harness/entry_description.h"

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
  auto prefix = read_regular_file_prefix(path, kFrontMatterBytes);
  if (!prefix) return std::nullopt;
  return front_matter_description(lossy_utf8(*prefix), prefix->size() == kFrontMatterBytes);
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

std::optional<std::string> entry_description(const fs::path& path, ItemKind kind,
                                             DescriptionMemo* memo) {
  if (kind != ItemKind::Skill && kind != ItemKind::Subagent) return std::nullopt;
  fs::path file = path;
  std::optional<std::string> (*read)(const fs::path&) = nullptr;
  if (kind == ItemKind::Skill && is_folder_following_links(path)) {
    file = path / "SKILL.md";
    read = markdown_description;
  } else {
    const std::string extension = lower_ascii(path.extension().string());
    if (extension == ".toml") read = toml_description;
    if (extension == ".md") read = markdown_description;
  }
  if (!read) return std::nullopt;
  const std::optional<FileId> id = memo ? regular_file_id(file) : std::nullopt;
  if (!id) return read(file);
  return memo->get_or_read({*id, read == toml_description}, [&] { return read(file); });
}

namespace {

// The next line of `text` from `at` (a CR before its LF dropped), moving
// `at` past it; none at the end. A text cut short has no last line past its
// last line feed.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at, bool cut) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t lf = text.find('\n', at);
  if (lf == std::string_view::npos && cut) return std::nullopt;
  const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  std::string_view line = text.substr(at, end - at);
  if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  at = lf == std::string_view::npos ? text.size() : lf + 1;
  return line;
}

}  // namespace

std::optional<std::string> front_matter_description(std::string_view text, bool cut) {
  std::size_t at = 0;
  const std::optional<std::string_view> first = next_line(text, at, cut);
  if (!first || trim_unicode(*first) != "---") return std::nullopt;

  constexpr std::string_view key = "description:";
  std::optional<std::string_view> line;
  while ((line = next_line(text, at, cut)) && trim_unicode(*line) != "---") {
    if (line->starts_with(key)) break;
  }
  if (!line || !line->starts_with(key)) return std::nullopt;

  const std::string_view value = trim_unicode(line->substr(key.size()));
  std::string description;
  if (is_block_indicator(value)) {
    bool first_part = true;
    while ((line = next_line(text, at, cut)) && trim_unicode(*line) != "---") {
      if (line->empty() || (line->front() != ' ' && line->front() != '\t')) break;
      if (!first_part) description += ' ';
      first_part = false;
      description += trim_unicode(*line);
      // Past what is shown the rest changes nothing.
      if (description.size() > 4 * kMaxDescription) break;
    }
  } else {
    description = trim_quotes(value);
  }
  if (description.empty()) return std::nullopt;
  return shorten_text(description, kMaxDescription);
}

}  // namespace velorin
