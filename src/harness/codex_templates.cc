/*
 * Loads the two Codex template files of the harness folder and decides which of their values may
 * be used. read_codex_templates insists on the exact set of keys, so a missing or surplus key
 * fails the whole read. A value of the wrong type or word passes that step; refused_settings finds
 * it by the rule tables, and drop_refused_settings erases it from the loaded templates. A caller
 * that writes the values, such as sync_codex_settings, drops the refused ones first and merges
 * what remains.
 */
#include "harness/codex_templates.h"

#include <algorithm>
#include <vector>

#include "base/i18n.h"
#include "harness/harness_files.h"
#include "harness/short_texts.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Both key lists must stay in ascending order, because check_template_keys sorts the keys it finds
// and compares them with these position by position. A key added here also needs a rule below, or
// its value is never checked.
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

// What Codex accepts for one managed setting.
enum class Accepts { OneOfWords, Boolean, ListOfStrings };

struct SettingRule {
  std::string_view key;
  Accepts accepts;
  // A view, not a copy: it points at the constant word arrays below, which last as long as the
  // program.
  std::span<const std::string_view> words;  // for OneOfWords
};

constexpr std::string_view kVerbosities[] = {"low", "medium", "high"};
constexpr std::string_view kPersonalities[] = {"none", "friendly", "pragmatic"};

constexpr SettingRule kCommunicationRules[] = {
    {"model_verbosity", Accepts::OneOfWords, kVerbosities},
    {"personality", Accepts::OneOfWords, kPersonalities},
};
constexpr SettingRule kTuiRules[] = {
    {"status_line", Accepts::ListOfStrings, {}},
    {"status_line_use_colors", Accepts::Boolean, {}},
};

// Words compare exactly: Codex refuses "Pragmatic".
bool fits(const SettingRule& rule, const toml::node& value) {
  switch (rule.accepts) {
    case Accepts::OneOfWords: {
      const auto* text = value.as_string();
      return text &&
             std::find(rule.words.begin(), rule.words.end(), text->get()) != rule.words.end();
    }
    case Accepts::Boolean:
      return value.is_boolean();
    case Accepts::ListOfStrings: {
      const auto* list = value.as_array();
      // An empty list passes, since all_of holds for no elements; a single element that is not a
      // string, as in ["a", 1], refuses the whole list.
      return list && std::all_of(list->begin(), list->end(),
                                 [](const toml::node& element) { return element.is_string(); });
    }
  }
  return false;
}

std::string quoted_words(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += words[i];
    out += '"';
  }
  return out;
}

// The refused values of one template table; `prefix` names the table in
// config.toml ("" or "tui.").
void collect_refused(const toml::table& table, std::span<const SettingRule> rules,
                     std::string_view file, std::string_view prefix,
                     std::vector<RefusedSetting>& out) {
  for (const SettingRule& rule : rules) {
    const toml::node* value = table.get(rule.key);
    // A missing key is no refusal here, as check_template_keys deals with those. Templates that
    // went through drop_refused_settings therefore give no further reports for the keys it erased.
    if (!value || fits(rule, *value)) continue;
    // The prefix makes this the full path, such as "tui.status_line"; drop_refused_settings relies
    // on it to tell which table the key came from.
    const std::string key = std::string(prefix) + std::string(rule.key);
    // The value as written in TOML, cut so that a long one cannot fill the
    // message.
    const std::string shown = shorten_text(render_toml_value(*value), 80);
    std::string problem;
    switch (rule.accepts) {
      case Accepts::OneOfWords:
        problem = translate("Codex does not accept `{}` = {}: it must be one of {}.", key, shown,
                            quoted_words(rule.words));
        break;
      case Accepts::Boolean:
        problem =
            translate("Codex does not accept `{}` = {}: it must be true or false.", key, shown);
        break;
      case Accepts::ListOfStrings:
        problem =
            translate("Codex does not accept `{}` = {}: it must be a list of strings.", key, shown);
        break;
    }
    out.push_back({std::string(file), key, std::move(problem),
                   translate("Change it in {}; until then Velorin leaves `{}` out of every Codex "
                             "home.",
                             file, key)});
  }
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
  // The first table is moved out of its result, but `tui` is a const pointer into `statusline`, so
  // that table is copied before `statusline` goes away.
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
  // The sizes are compared first because this form of std::equal takes no end for the second
  // range: with three actual keys and two expected ones it could read past the expected list. No
  // value returned means that the keys are right.
  if (actual.size() == expected.size() &&
      std::equal(actual.begin(), actual.end(), expected.begin())) {
    return std::nullopt;
  }
  std::vector<std::string> wanted(expected.begin(), expected.end());
  return translate("codex/{} must hold exactly {}, it holds {}.", label, quoted_list(wanted),
                   quoted_list(actual));
}

std::vector<RefusedSetting> refused_settings(const CodexTemplates& templates) {
  std::vector<RefusedSetting> out;
  collect_refused(templates.communication, kCommunicationRules, "codex/communication.toml", "",
                  out);
  collect_refused(templates.tui, kTuiRules, "codex/statusline.toml", "tui.", out);
  return out;
}

void drop_refused_settings(CodexTemplates& templates) {
  // The refusals are a finished list with strings of their own, so erasing from the tables does
  // not disturb the loop.
  for (const RefusedSetting& refused : refused_settings(templates)) {
    if (refused.key.starts_with("tui.")) {
      // Skips the four characters of "tui.", so "tui.status_line" erases `status_line`, the name
      // the key has inside the table.
      templates.tui.erase(std::string_view(refused.key).substr(4));
    } else {
      templates.communication.erase(refused.key);
    }
  }
}

// The check runs one way: keys that only `table` has are ignored, and an empty template is held by
// any table. A setting dropped from the template thus no longer counts as a difference in
// codex_settings_differ.
bool holds_template_entries(const toml::table& templ, const toml::table& table) {
  for (const auto& [key, value] : templ) {
    const toml::node* other = table.get(key.str());
    if (!other || !toml_values_equal(value, *other)) return false;
  }
  return true;
}

}  // namespace velorin
