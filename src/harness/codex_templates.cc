#include "harness/codex_templates.h"

#include <algorithm>
#include <vector>

#include "base/i18n.h"
#include "harness/harness_files.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCommunicationKeys[] = {"model_verbosity", "personality"};
constexpr std::string_view kTuiKeys[] = {"status_line", "status_line_use_colors"};

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += keys[i];
    out += '"';
  }
  return out + "]";
}

}  // namespace

Result<CodexTemplates, std::string> read_codex_templates(const fs::path& harness) {
  auto communication = read_codex_template(harness, "communication.toml");
  if (!communication) return Err{communication.error()};
  if (auto wrong = check_template_keys(*communication, kCommunicationKeys, "communication.toml")) {
    return Err{*wrong};
  }
  auto statusline = read_codex_template(harness, "statusline.toml");
  if (!statusline) return Err{statusline.error()};
  const toml::table* tui = statusline->get_as<toml::table>("tui");
  if (!tui) return Err{translate("codex/statusline.toml must hold a [tui] table.")};
  if (auto wrong = check_template_keys(*tui, kTuiKeys, "statusline.toml [tui]")) return Err{*wrong};
  return CodexTemplates{std::move(*communication), *tui};
}

Result<toml::table, std::string> read_codex_template(const fs::path& harness,
                                                     std::string_view file_name) {
  fs::path path = harness / "codex" / file_name;
  auto text = read_regular_text(path);
  if (!text) return Err{translate("Cannot read {}: {}", path, text.error())};
  auto table = parse_toml(*text);
  if (!table) return Err{translate("{} is not valid TOML: {}", path, table.error())};
  return std::move(*table);
}

std::optional<std::string> check_template_keys(const toml::table& table,
                                               std::span<const std::string_view> expected,
                                               std::string_view label) {
  std::vector<std::string> actual;
  for (const auto& [key, value] : table) actual.emplace_back(key.str());
  std::sort(actual.begin(), actual.end());
  if (actual.size() == expected.size() &&
      std::equal(actual.begin(), actual.end(), expected.begin())) {
    return std::nullopt;
  }
  std::vector<std::string> wanted(expected.begin(), expected.end());
  return translate("codex/{} must hold exactly {}, it holds {}.", label, quoted_list(wanted),
                   quoted_list(actual));
}

bool holds_template_entries(const toml::table& templ, const toml::table& table) {
  for (const auto& [key, value] : templ) {
    const toml::node* other = table.get(key.str());
    if (!other || !toml_values_equal(value, *other)) return false;
  }
  return true;
}

}  // namespace velorin
