#include "harness/codex_settings.h"

#include <string_view>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "harness/harness_files.h"
#include "platform/file_kind.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

std::string invalid_existing_text(const TomlError& error) {
  return translate("The existing Codex config is not valid TOML: {}", error);
}

std::string written_config_invalid_text(const TomlError& error) {
  return translate("The Codex config Velorin wrote is not valid: {}", error);
}

std::string unexpected_result_text() {
  return translate("The Codex config Velorin wrote does not hold the expected settings.");
}

// Parses an edited text and checks that it reads exactly as `expected`.
Status<std::string> check_written(const std::string& text, const toml::table& expected) {
  auto reread = parse_toml(text);
  if (!reread) return Err{written_config_invalid_text(reread.error())};
  if (!toml_values_equal(*reread, expected)) return Err{unexpected_result_text()};
  return {};
}

// Whether any header or key of the document still starts with `key`.
bool mentions_root_key(const TomlEditor& document, std::string_view key) {
  for (const TomlStatement& statement : document.statements()) {
    if (!statement.path.empty() && statement.path.front() == key) return true;
  }
  return false;
}

}  // namespace

Status<std::string> replace_toml_value(TomlEditor& document, std::span<const std::string> path,
                                       const toml::node& value) {
  std::string rendered = render_toml_value(value);
  auto check = parse_toml("v = " + rendered);
  if (!check) return Err{translate("Cannot write a Codex setting: {}", check.error())};
  const toml::node* read_back = check->get("v");
  if (!read_back || !toml_values_equal(*read_back, value)) {
    return Err{translate("Cannot write a Codex setting: {}",
                         translate("the value does not read back as it was written"))};
  }
  document.set(path, rendered);
  return {};
}

bool codex_settings_differ(const toml::table& templ, const toml::table& table) {
  return !holds_template_entries(templ, table);
}

Result<std::optional<CodexSettingsChange>, std::string> sync_codex_settings(const fs::path& harness,
                                                                            const fs::path& config,
                                                                            bool apply) {
  if (auto kind = entry_kind_not_following_links(config); !kind) {
    return Err{translate("Cannot read {}: {}", config, os_error_text(kind.error().code))};
  }
  auto file = read_for_update(config, 0600);
  if (!file) return Err{file.error()};
  auto templates = read_codex_templates(harness);
  if (!templates) return Err{templates.error()};
  // A value Codex refuses would stop every Codex command; the format check
  // names it, and the other settings are still kept.
  drop_refused_settings(*templates);

  auto parsed = parse_toml(file->text);
  if (!parsed) return Err{invalid_existing_text(parsed.error())};
  const toml::node* tui_node = parsed->get("tui");
  if (tui_node && !tui_node->is_table()) {
    return Err{translate("Expected a [tui] table in the Codex config.")};
  }
  const toml::table* tui = tui_node ? tui_node->as_table() : nullptr;

  TomlEditor document(file->text);
  toml::table expected = *parsed;
  bool changed = false;
  for (const auto& [key, value] : templates->communication) {
    const toml::node* current = parsed->get(key.str());
    if (current && toml_values_equal(*current, value)) continue;
    const std::string path[] = {std::string(key.str())};
    if (auto put = replace_toml_value(document, path, value); !put) return Err{put.error()};
    expected.insert_or_assign(key, value);
    changed = true;
  }
  for (const auto& [key, value] : templates->tui) {
    const toml::node* current = tui ? tui->get(key.str()) : nullptr;
    if (current && toml_values_equal(*current, value)) continue;
    const std::string path[] = {"tui", std::string(key.str())};
    if (auto put = replace_toml_value(document, path, value); !put) return Err{put.error()};
    if (!expected.get_as<toml::table>("tui")) expected.insert_or_assign("tui", toml::table{});
    expected.get_as<toml::table>("tui")->insert_or_assign(key, value);
    changed = true;
  }

  if (!changed || document.text() == file->text) return std::optional<CodexSettingsChange>();
  if (auto checked = check_written(document.text(), expected); !checked) {
    return Err{checked.error()};
  }
  if (apply) {
    if (auto written = write_keeping_mode(*file, document.text()); !written) {
      return Err{written.error()};
    }
  }
  std::string shown = path_text(config);
  return std::optional<CodexSettingsChange>(CodexSettingsChange{
      "updated Codex managed settings in " + shown, "Codex managed settings differ in " + shown});
}

Status<std::string> sync_codex_settings(WireContext& context, const fs::path& config) {
  auto change = sync_codex_settings(context.harness, config, context.apply);
  if (!change) return Err{change.error()};
  if (*change) context.changes.push_back({std::move((*change)->done), std::move((*change)->drift)});
  return {};
}

Result<bool, std::string> unmerge_codex_settings(const fs::path& harness, const fs::path& config,
                                                 bool write) {
  if (!is_file_following_links(config)) return false;
  auto file = read_for_update(config, 0600);
  if (!file) return Err{file.error()};
  auto templates = read_codex_templates(harness);
  if (!templates) return Err{templates.error()};
  auto parsed = parse_toml(file->text);
  if (!parsed) return Err{invalid_existing_text(parsed.error())};

  TomlEditor document(file->text);
  toml::table expected = *parsed;
  bool changed = false;
  for (const auto& [key, value] : templates->communication) {
    const toml::node* current = parsed->get(key.str());
    if (!current || !toml_values_equal(*current, value)) continue;
    const std::string path[] = {std::string(key.str())};
    document.remove(path);
    expected.erase(key);
    changed = true;
  }
  if (const toml::table* tui = parsed->get_as<toml::table>("tui")) {
    toml::table& expected_tui = *expected.get_as<toml::table>("tui");
    for (const auto& [key, value] : templates->tui) {
      const toml::node* current = tui->get(key.str());
      if (!current || !toml_values_equal(*current, value)) continue;
      const std::string path[] = {"tui", std::string(key.str())};
      document.remove(path);
      expected_tui.erase(key);
      changed = true;
    }
    // A [tui] header left without keys goes too (sub-tables with headers of
    // their own keep the table), but alone it is no reason to rewrite a
    // file.
    if (changed || expected_tui.empty()) document.remove_empty_table("tui");
    // Written as dotted keys only (tui.status_line = ...), the table is gone
    // with its last key, header or not.
    if (expected_tui.empty() && !mentions_root_key(document, "tui")) expected.erase("tui");
  }
  if (!changed) return false;
  if (auto checked = check_written(document.text(), expected); !checked) {
    return Err{checked.error()};
  }
  if (write) {
    if (auto written = write_keeping_mode(*file, document.text()); !written) {
      return Err{written.error()};
    }
  }
  return true;
}

}  // namespace velorin
