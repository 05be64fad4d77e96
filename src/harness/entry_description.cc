/*
 * Finds the description, and for a loadable TOML file the Codex name, of a skill or subagent. The
 * kind and the path's extension choose a Markdown or a TOML reader, whose result may come from a
 * memo shared across the scan. What the memo holds depends on the file alone; the Codex name,
 * which can depend on the link used, is worked out afterwards for each path. Markdown goes through
 * a small line scanner, not a YAML parser.
 */
#include "harness/entry_description.h"

#include "base/text.h"
#include "harness/blocks.h"
#include "harness/file_readers.h"
#include "harness/short_texts.h"
#include "harness/subagent_names.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Counted in characters. A UTF-8 character takes at most 4 bytes, so the 4 * 300 = 1200 bytes
// after which a block stops being gathered hold at least 300 of them.
constexpr std::size_t kMaxDescription = 300;

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

EntryFileTexts markdown_texts(const fs::path& path) {
  auto prefix = read_regular_file_prefix(path, kFrontMatterBytes);
  if (!prefix) return {};
  // A prefix that fills the limit counts as cut short, even when the file ends exactly there,
  // because the size alone cannot tell the two apart.
  return {.description =
              front_matter_description(lossy_utf8(*prefix), prefix->size() == kFrontMatterBytes)};
}

EntryFileTexts toml_texts(const fs::path& path) {
  // Declared before the table so that it is destroyed after it: the reservation must last as long
  // as the parsed values.
  ParseShare memory;
  auto table = read_toml_file(path, kAgentSettingsFileLimit, &memory);
  if (!table || !*table) return {};
  // The file counts as loadable once it parses, whether or not it has a description, so the caller
  // can still derive a Codex name.
  EntryFileTexts texts{std::nullopt, true, codex_name_inside(**table)};
  if (const toml::node* node = (**table).get("description")) {
    if (const auto* text = node->as_string()) {
      texts.description = shorten_text(trim_unicode(text->get()), kMaxDescription);
    }
  }
  return texts;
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

EntryTexts entry_texts(const fs::path& path, ItemKind kind, DescriptionMemo* memo) {
  if (kind != ItemKind::Skill && kind != ItemKind::Subagent) return {};
  fs::path file = path;
  EntryFileTexts (*read)(const fs::path&) = nullptr;
  // A skill folder is read through its SKILL.md whatever the folder's name. Anything else goes by
  // extension, and without a known one nothing is opened.
  if (kind == ItemKind::Skill && is_folder_following_links(path)) {
    file = path / "SKILL.md";
    read = markdown_texts;
  } else {
    const std::string extension = lower_ascii(path.extension().string());
    if (extension == ".toml") read = toml_texts;
    if (extension == ".md") read = markdown_texts;
  }
  if (!read) return {};
  // Without an identity, as for a missing file, the memo is bypassed and the file is read
  // directly.
  const std::optional<FileId> id = memo ? regular_file_id(file) : std::nullopt;
  // The key includes which reader ran, because links ending in ".md" and ".toml" may lead to the
  // same file and give different texts.
  const EntryFileTexts texts =
      id ? memo->get_or_read({*id, read == toml_texts}, [&] { return read(file); }) : read(file);
  EntryTexts shown{texts.description, std::nullopt};
  // Named by the link that reached it where the name is not inside.
  if (texts.loads_as_toml) shown.codex_name = codex_subagent_name_of(texts.name_inside, path);
  return shown;
}

std::optional<std::string> entry_description(const fs::path& path, ItemKind kind,
                                             DescriptionMemo* memo) {
  return entry_texts(path, kind, memo).description;
}

namespace {

// The next line of `text` from `at` (a CR before its LF dropped), moving
// `at` past it; none at the end. A text cut short has no last line past its
// last line feed.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at, bool cut) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t lf = text.find('\n', at);
  // The last piece of a cut text may be half a line or end inside a character, so it is dropped.
  if (lf == std::string_view::npos && cut) return std::nullopt;
  const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
  std::string_view line = text.substr(at, end - at);
  // For "a\r\nb" the calls give "a" and move to offset 3, then "b" and offset 4, then none.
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
  // The key must start the line, so an indented "description:" belonging to another key is passed
  // over. The loop also ends at the closing "---" or the end of the text, which the check after it
  // tells apart from a match.
  while ((line = next_line(text, at, cut)) && trim_unicode(*line) != "---") {
    if (line->starts_with(key)) break;
  }
  if (!line || !line->starts_with(key)) return std::nullopt;

  const std::string_view value = trim_unicode(line->substr(key.size()));
  std::string description;
  if (is_block_indicator(value)) {
    bool first_part = true;
    while ((line = next_line(text, at, cut)) && trim_unicode(*line) != "---") {
      // An empty or unindented line ends the block. For ">" followed by "  Runs tests" and "  and
      // reports", the result is "Runs tests and reports".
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
  // A value of only quotes ends up here as empty and gives none.
  if (description.empty()) return std::nullopt;
  return shorten_text(description, kMaxDescription);
}

}  // namespace velorin
