/*
 * Turns a project's own agent configuration files into items and findings. A reader for each kind
 * of file parses it, splits it into hooks, MCP servers and other settings where it mixes them, and
 * hands each part to a shared check. That check appends items to inspection.items and adds one
 * finding that covers them. Each file has one SourceEntries for all its checks, and
 * report_left_out_entries must come after the last of them. The parts of a mixed file are
 * fingerprinted by their own canonical JSON text, so a change in one part does not disturb the
 * finding of another.
 */
#include "scan/project_configs.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "base/i18n.h"
#include "base/parse_limit.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/canonical_json.h"
#include "harness/file_readers.h"
#include "harness/hooks_text.h"
#include "harness/mcp_text.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "scan/host_files.h"
#include "scan/hosts.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// The project's id comes first, so the same file in two projects gives two ids: id "p1" and rest
// "R#mcp:files" make "project:p1|R#mcp:files".
std::string item_id(const ProjectInspection& inspection, std::string_view rest) {
  return "project:" + inspection.id + "|" + std::string(rest);
}

// `only_members`: the top-level members the check uses, when it uses only
// some. `memory` receives the parse's share of the process's parse memory,
// to be held while the value lives.
std::optional<json::Value> read_json(ProjectInspection& inspection, const fs::path& file,
                                     std::string_view shown, ParseShare& memory,
                                     std::vector<std::string_view> only_members = {}) {
  auto read = read_json_file(file, kProjectFileLimit, {kParseMemoryLimit, std::move(only_members)},
                             &memory);
  // The error is reported here, so callers just return when they get an empty result.
  if (!read) {
    could_not_read_in_project(inspection, file, shown, read.error());
    return std::nullopt;
  }
  return std::move(read).value();
}

// A Claude Code settings file: its hooks, then whatever else it sets.
void check_claude_settings_file(ProjectInspection& inspection, std::string_view name) {
  const fs::path file = inspection.folder / name;
  // Declared before the document, so it is destroyed after it and the memory share is held for as
  // long as the parsed value lives. The readers below keep the same order.
  ParseShare memory;
  std::optional<json::Value> document = read_json(inspection, file, name, memory);
  if (!document) return;
  // Valid JSON can also be a list or a number at its top, which the member lookups below cannot
  // work on.
  if (!document->is_object()) {
    could_not_read_in_project(inspection, file, name,
                              translate("the file does not hold a settings object"));
    return;
  }
  SourceEntries entries(inspection.entry_budget);
  // Taking the member out of the document leaves only the other settings for the step below, so
  // this order matters. A file with "hooks" and "model" gives a hooks finding and a settings
  // finding over "model" alone; a file with just "hooks" gives no settings finding.
  if (auto hooks = take_member(*document, "hooks")) {
    check_project_hooks(inspection, file, *hooks, Host::Claude, /*whole_file=*/false, entries);
  }
  if (!document->members().empty()) {
    check_project_settings(inspection, file, Host::Claude, canonical_json_text(*document), entries);
  }
  report_left_out_entries(inspection, entries, file, name);
}

void check_servers_file(ProjectInspection& inspection, std::string_view name, Host agent) {
  const fs::path file = inspection.folder / name;
  ParseShare memory;
  std::optional<json::Value> document = read_json(inspection, file, name, memory, {"mcpServers"});
  if (!document) return;
  SourceEntries entries(inspection.entry_budget);
  // No section text is passed, so the finding covers the whole file, although only its servers are
  // parsed.
  check_project_mcp_servers(inspection, file, top_level_servers(*document), agent, std::nullopt,
                            entries);
  report_left_out_entries(inspection, entries, file, name);
}

void check_codex_hooks_file(ProjectInspection& inspection) {
  constexpr std::string_view kName = ".codex/hooks.json";
  const fs::path file = inspection.folder / kName;
  ParseShare memory;
  std::optional<json::Value> document = read_json(inspection, file, kName, memory);
  if (!document) return;
  // Both layouts are accepted: an object with a "hooks" member, or a document that is itself the
  // hooks value.
  const json::Value* hooks = document->is_object() ? document->find("hooks") : nullptr;
  SourceEntries entries(inspection.entry_budget);
  check_project_hooks(inspection, file, hooks ? *hooks : *document, Host::Codex,
                      /*whole_file=*/true, entries);
  report_left_out_entries(inspection, entries, file, kName);
}

void check_codex_config_file(ProjectInspection& inspection) {
  constexpr std::string_view kName = ".codex/config.toml";
  const fs::path file = inspection.folder / kName;
  ParseShare memory;
  auto read = read_toml_file(file, kProjectFileLimit, &memory);
  if (!read) {
    could_not_read_in_project(inspection, file, kName, read.error());
    return;
  }
  // There is no document and no error either, so nothing is reported.
  if (!*read) return;
  // As a JSON value the config can go through the same checks as the JSON files. A TOML document
  // is a table at its top, so the object test of the Claude settings is not repeated here.
  json::Value config = toml_to_json(**read);
  SourceEntries entries(inspection.entry_budget);
  // The servers leave `config` and are fingerprinted by their own text, so a changed server does
  // not also change the settings finding below.
  if (auto servers = take_member(config, "mcp_servers")) {
    check_project_mcp_servers(inspection, file, object_members(*servers), Host::Codex,
                              canonical_json_text(*servers), entries);
  }
  if (!config.members().empty()) {
    check_project_settings(inspection, file, Host::Codex, canonical_json_text(config), entries);
  }
  report_left_out_entries(inspection, entries, file, kName);
}

}  // namespace

void add_fingerprint_text(PendingFinding& finding, std::string_view label, std::string_view text) {
  finding.hash_inputs.push_back(text_input(label, text));
}

// Makes an item for each admitted hook and one finding for them all. `whole_file` says that the
// file holds nothing but hooks, so the finding covers the file itself; otherwise it covers only
// the text of `hooks_value`.
void check_project_hooks(ProjectInspection& inspection, const fs::path& file,
                         const json::Value& hooks_value, Host agent, bool whole_file,
                         SourceEntries& entries) {
  const std::string rel = relative_path_text(inspection.folder, file);
  std::vector<HookEntry> hooks = list_hooks(hooks_value);

  std::vector<std::size_t> positions;
  std::vector<std::string> lines;
  std::optional<std::string> common_label;
  bool one_tool = true;
  for (std::size_t n = 0; n < hooks.size(); ++n) {
    const HookEntry& hook = hooks[n];
    const ItemOwner source =
        classify_command(*inspection.inputs.classification, hook.event, hook.command);
    const std::string description = source.label
                                        ? translate("Runs a {} script", *source.label)
                                        : translate("Runs a script from an unknown source");
    const std::string name = capitalize_first(hook_event_phrase(hook.event));
    // The index in the id keeps two hooks for the same event apart. It follows the order in the
    // file, so moving a hook changes its id.
    Item item = new_item(item_id(inspection, rel + "#hook:" + std::to_string(n)), ItemKind::Hook,
                         name, file, std::nullopt, source, description, {agent});
    if (source.label) item.removal = hook_removal(file, *source.label);
    if (!entries.admit(item)) {
      // Cuts the list to the admitted hooks, so the title counts only those: a refusal at n = 3
      // leaves hooks 0 to 2 and the title says 3. `hook` refers to a removed element afterwards
      // and must not be used again.
      hooks.resize(n);
      break;
    }
    positions.push_back(inspection.items.size());
    inspection.items.push_back(std::move(item));

    // Once false, one_tool stays false. Labels A, A keep it true; A, B clear it at the second
    // hook; a hook without a label clears it wherever it stands.
    if (!source.label || (common_label && *common_label != *source.label)) one_tool = false;
    if (!common_label) common_label = source.label;
    std::string line = name + ": " + lower_unicode(description);
    // Hooks with the same event phrase and source share one line, so the list can be shorter than
    // the count in the title.
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(std::move(line));
  }
  // Also true when the very first hook was refused, as the list was then cut to nothing.
  if (hooks.empty()) return;

  PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ProjectHooks,
                                             Severity::Warning, rel + "#hooks");
  finding.title = hooks.size() == 1 ? translate("1 hook runs automatically in {}", inspection.name)
                                    : translate("{} hooks run automatically in {}", hooks.size(),
                                                inspection.name);
  finding.detail = translate(
      "{} runs these hooks at these moments when working in this project. Hooks can run "
      "anything, so check them:\n{}",
      host_label(agent), bullet_list(lines));
  if (whole_file) {
    add_finding_path(finding, file, rel);
  } else {
    finding.paths.push_back(file);
    // Built from the full value, so a change in a hook that was not admitted still changes the
    // fingerprint. Spacing in the file does not count, since the text is made from the parsed
    // value.
    add_fingerprint_text(finding, "hooks", canonical_json_text(hooks_value));
  }
  // The whole file's hooks can be taken out for a tool only when they all
  // belong to it.
  if (one_tool && common_label) finding.removal = hook_removal(file, *common_label);
  add_project_finding(inspection, std::move(finding), positions);
}

// `section` is the canonical text of the servers when the file holds other things too, and empty
// when the finding should cover the whole file.
void check_project_mcp_servers(ProjectInspection& inspection, const fs::path& file,
                               const McpServers& servers, Host agent,
                               const std::optional<std::string>& section, SourceEntries& entries) {
  const std::string rel = relative_path_text(inspection.folder, file);
  std::vector<std::size_t> positions;
  std::vector<std::string> lines;
  for (const auto& [name, value] : servers) {
    const std::string command = mcp_server_command_text(value);
    const ItemOwner owner = classify_command(*inspection.inputs.classification, name, command);
    const std::string location = mcp_server_location(value);
    Item item = new_item(item_id(inspection, rel + "#mcp:" + name), ItemKind::Mcp, name, file,
                         std::nullopt, owner, location, {agent});
    // The servers before this one keep their items and the finding; the caller reports that some
    // were left out.
    if (!entries.admit(item)) break;
    positions.push_back(inspection.items.size());
    inspection.items.push_back(std::move(item));
    lines.push_back(name + ": " + lower_unicode(location));
  }
  // Covers both a file without servers and a first server that was refused.
  if (positions.empty()) return;

  // A section gets the suffix "#mcp", which keeps it apart from the "#settings" finding of the
  // same file.
  PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ProjectMcp,
                                             Severity::Info, section ? rel + "#mcp" : rel);
  finding.title = positions.size() == 1
                      ? translate("1 MCP server for {} in {}", host_label(agent), inspection.name)
                      : translate("{} MCP servers for {} in {}", positions.size(),
                                  host_label(agent), inspection.name);
  finding.detail = translate(
      "{} starts these servers and gives their tools to the agent inside this project:\n{}",
      host_label(agent), bullet_list(lines));
  if (section) {
    finding.paths.push_back(file);
    add_fingerprint_text(finding, "mcp", *section);
  } else {
    add_finding_path(finding, file, rel);
  }
  add_project_finding(inspection, std::move(finding), positions);
}

// Makes a single item for all the settings together. Without `section` the file is not parsed and
// the finding covers it whole.
void check_project_settings(ProjectInspection& inspection, const fs::path& file, Host agent,
                            const std::optional<std::string>& section, SourceEntries& entries) {
  const std::string rel = relative_path_text(inspection.folder, file);
  const ItemOwner owner =
      classify_entry(*inspection.inputs.classification, rel, std::nullopt, inspection.folder);
  Item item = new_item(item_id(inspection, rel + "#settings"), ItemKind::Setting, rel, file,
                       std::nullopt, owner, std::nullopt, {agent});
  // Without an item there is no finding either; the caller's report_left_out_entries still
  // follows.
  if (!entries.admit(item)) return;
  const std::size_t position = inspection.items.size();
  inspection.items.push_back(std::move(item));

  PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ProjectSettings,
                                             Severity::Info, rel + "#settings");
  finding.title =
      translate("{} project settings in {}/{}", host_label(agent), inspection.name, rel);
  finding.detail = translate(
      "This file changes how {} behaves inside {}. Validate it once checked; Velorin flags it "
      "again when it changes.",
      host_label(agent), inspection.name);
  if (section) {
    finding.paths.push_back(file);
    add_fingerprint_text(finding, "settings", *section);
  } else {
    add_finding_path(finding, file, rel);
  }
  add_project_finding(inspection, std::move(finding), {position});
}

// A file that does not exist adds no items. The checks draw on one entry budget, so this order
// also decides which file is served first when it runs short.
void check_project_config_files(ProjectInspection& inspection) {
  check_claude_settings_file(inspection, ".claude/settings.json");
  check_claude_settings_file(inspection, ".claude/settings.local.json");
  check_servers_file(inspection, ".mcp.json", Host::Claude);
  check_codex_hooks_file(inspection);
  check_codex_config_file(inspection);
}

void check_project_omp_config_files(ProjectInspection& inspection) {
  check_servers_file(inspection, ".omp/mcp.json", Host::Omp);
  constexpr std::string_view kSettings = ".omp/config.yml";
  const fs::path settings = inspection.folder / kSettings;
  // The file is never parsed here, so its existence has to be tested first; without this a project
  // with no such file would still get a settings item.
  if (is_file_following_links(settings)) {
    SourceEntries entries(inspection.entry_budget);
    check_project_settings(inspection, settings, Host::Omp, std::nullopt, entries);
    report_left_out_entries(inspection, entries, settings, kSettings);
  }
}

}  // namespace velorin
