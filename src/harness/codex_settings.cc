#include "harness/codex_settings.h"

#include <string_view>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "harness/earlier_codex_settings.h"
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

// The longest ending kept: a file ending in more blank lines than this gets
// them back only as its other removals leave them.
constexpr std::size_t kEndingLimit = 4096;

// A key path as the record names it ("tui.status_line").
std::string dotted(std::span<const std::string> path) {
  std::string out;
  for (const auto& key : path) {
    if (!out.empty()) out += '.';
    out += key;
  }
  return out;
}

// The value at the path as the user wrote it, or rendered when no
// key/value writes it (a table of its own, say); none when missing.
std::optional<std::string> earlier_value(const TomlEditor& document,
                                         std::span<const std::string> path,
                                         const toml::node* current) {
  if (current == nullptr) return std::nullopt;
  if (auto text = document.value_text(path)) return text;
  return render_toml_value(*current);
}

bool has_table_header(const TomlEditor& document, std::string_view key) {
  for (const TomlStatement& statement : document.statements()) {
    if (statement.kind == TomlStatement::Kind::Table && statement.path.size() == 1 &&
        statement.path.front() == key) {
      return true;
    }
  }
  return false;
}

std::string keep_failed_text(const fs::path& config, const std::string& error) {
  return translate("Cannot keep the Codex settings Velorin replaces in {}: {}", config, error);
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

Result<std::optional<CodexSettingsChange>, std::string> sync_codex_settings(
    const fs::path& harness, const fs::path& config, bool apply, const fs::path& record) {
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
  const bool had_tui_header = has_table_header(document, "tui");
  const std::string tui_path[] = {"tui"};
  // An empty inline `tui = { }` gets the first key inside its braces; it is
  // given back as the user wrote it.
  const std::optional<std::string> empty_inline_tui =
      tui && tui->empty() ? document.value_text(tui_path) : std::nullopt;
  EarlierCodexSettings earlier;
  toml::table expected = *parsed;
  bool changed = false;
  for (const auto& [key, value] : templates->communication) {
    const toml::node* current = parsed->get(key.str());
    if (current && toml_values_equal(*current, value)) continue;
    const std::string path[] = {std::string(key.str())};
    earlier.values[dotted(path)] = earlier_value(document, path, current);
    if (auto put = replace_toml_value(document, path, value); !put) return Err{put.error()};
    expected.insert_or_assign(key, value);
    changed = true;
  }
  for (const auto& [key, value] : templates->tui) {
    const toml::node* current = tui ? tui->get(key.str()) : nullptr;
    if (current && toml_values_equal(*current, value)) continue;
    const std::string path[] = {"tui", std::string(key.str())};
    earlier.values[dotted(path)] = earlier_value(document, path, current);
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
    // What the user had goes into the record before the file changes, so
    // that no pass replaces a value without a copy of it.
    if (!record.empty()) {
      earlier.tui_added = !had_tui_header && has_table_header(document, "tui");
      earlier.empty_inline_tui = empty_inline_tui;
      if (const auto ending = TomlEditor::ending_of(file->text); ending.size() <= kEndingLimit) {
        earlier.ending = std::string(ending);
      }
      if (auto kept = keep_earlier_codex_settings(record, config, earlier); !kept) {
        return Err{keep_failed_text(config, kept.error())};
      }
    }
    if (auto written = write_keeping_mode(*file, document.text()); !written) {
      return Err{written.error()};
    }
  }
  std::string shown = path_text(config);
  return std::optional<CodexSettingsChange>(CodexSettingsChange{
      "updated Codex managed settings in " + shown, "Codex managed settings differ in " + shown});
}

Status<std::string> sync_codex_settings(WireContext& context, const fs::path& config) {
  auto change = sync_codex_settings(context.harness, config, context.apply, context.record);
  if (!change) return Err{change.error()};
  if (*change) context.changes.push_back({std::move((*change)->done), std::move((*change)->drift)});
  return {};
}

Result<bool, std::string> unmerge_codex_settings(const fs::path& harness, const fs::path& config,
                                                 bool write, const fs::path& record) {
  if (!is_file_following_links(config)) return false;
  auto file = read_for_update(config, 0600);
  if (!file) return Err{file.error()};
  auto templates = read_codex_templates(harness);
  if (!templates) return Err{templates.error()};
  auto parsed = parse_toml(file->text);
  if (!parsed) return Err{invalid_existing_text(parsed.error())};
  std::optional<EarlierCodexSettings> earlier;
  if (!record.empty()) {
    auto kept = read_earlier_codex_settings(record, config);
    if (!kept) return Err{kept.error()};
    earlier = std::move(*kept);
  }

  TomlEditor document(file->text);
  toml::table expected = *parsed;
  bool changed = false;
  // Where the record tells, a key the wiring never wrote was the user's
  // own, even at the harness value, and stays.
  auto written_by_wiring = [&](std::span<const std::string> path) {
    return !earlier || earlier->values.contains(dotted(path));
  };
  // Puts the user's own value back at the path, or takes the key out when
  // the user had none (or no record tells).
  auto take_back = [&](std::span<const std::string> path, toml::table& holder,
                       const toml::key& key) -> Status<std::string> {
    std::optional<std::string> before;
    if (earlier) before = earlier->values.at(dotted(path));
    if (before) {
      // The record was written by someone else: what it gives back must be
      // one value and nothing more.
      auto value = parse_toml("v = " + *before + "\n");
      const toml::node* node = value && value->size() == 1 ? value->get("v") : nullptr;
      if (node == nullptr) return Err{unexpected_result_text()};
      document.set(path, *before);
      holder.insert_or_assign(key, *node);
    } else {
      document.remove(path);
      holder.erase(key);
    }
    changed = true;
    return {};
  };
  for (const auto& [key, value] : templates->communication) {
    const toml::node* current = parsed->get(key.str());
    if (!current || !toml_values_equal(*current, value)) continue;
    const std::string path[] = {std::string(key.str())};
    if (!written_by_wiring(path)) continue;
    if (auto back = take_back(path, expected, key); !back) return Err{back.error()};
  }
  if (const toml::table* tui = parsed->get_as<toml::table>("tui")) {
    toml::table& expected_tui = *expected.get_as<toml::table>("tui");
    for (const auto& [key, value] : templates->tui) {
      const toml::node* current = tui->get(key.str());
      if (!current || !toml_values_equal(*current, value)) continue;
      const std::string path[] = {"tui", std::string(key.str())};
      if (!written_by_wiring(path)) continue;
      if (auto back = take_back(path, expected_tui, key); !back) return Err{back.error()};
    }
    const std::string tui_path[] = {"tui"};
    if (earlier && earlier->empty_inline_tui && expected_tui.empty() &&
        document.value_text(tui_path) == "{}") {
      document.set(tui_path, *earlier->empty_inline_tui);
    }
    // A [tui] header left without keys goes too (sub-tables with headers of
    // their own keep the table), but alone it is no reason to rewrite a
    // file. Where the record tells, only the table the wiring added goes:
    // the user's own empty [tui] or `tui = {}` stays.
    const bool may_remove = earlier ? earlier->tui_added : (changed || expected_tui.empty());
    if (may_remove) document.remove_empty_table("tui");
    // Written as dotted keys only (tui.status_line = ...), the table is gone
    // with its last key, header or not.
    if (expected_tui.empty() && !mentions_root_key(document, "tui")) expected.erase("tui");
  }
  if (!changed) return false;
  if (earlier && earlier->ending && document.removed_at_end() &&
      earlier->ending->find_first_not_of(" \t\r\n") == std::string::npos) {
    document.restore_ending(*earlier->ending);
  }
  if (auto checked = check_written(document.text(), expected); !checked) {
    return Err{checked.error()};
  }
  if (write) {
    if (auto written = write_keeping_mode(*file, document.text()); !written) {
      return Err{written.error()};
    }
    if (earlier) {
      if (auto cleared = clear_earlier_codex_settings(record, config); !cleared) {
        return Err{cleared.error()};
      }
    }
  }
  return true;
}

}  // namespace velorin
