/*
 * Turns the configuration of Claude Code, Codex and OMP into items and findings of one HostScan. A
 * check for one agent reads its file, splits off hooks and MCP servers, and hands the parts to
 * check_hooks, check_mcp_servers and check_host_setting, which append to the scan's items and
 * record findings linked to them by position. One SourceEntries per file or folder counts what
 * those helpers admit, so it is made before them and asked for its refusal after the last of them.
 * Input that cannot be read becomes a finding of its own and ends that check.
 */
#include "scan/host_files.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/i18n.h"
#include "base/parse_limit.h"
#include "base/text.h"
#include "harness/canonical_json.h"
#include "harness/file_readers.h"
#include "harness/hooks_text.h"
#include "harness/mcp_text.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "platform/folder_listing.h"
#include "removal/guard.h"

namespace velorin {

// Each entry is a path for remove_key_path, where a dot steps into a table: "tui.status_line"
// takes out that one member, and members of tui not named here still count as settings. An entry
// without a dot removes the whole top-level value.
const std::array<std::string_view, 8> kIgnoredCodexKeys = {
    // Merged from the harness folder's communication and status-line files.
    "model_verbosity", "personality", "tui.status_line", "tui.status_line_use_colors",
    // State Codex keeps on its own: trusted folders, hook trust, notices.
    "projects", "hooks.state", "tui.model_availability_nux", "notice"};

namespace {

namespace fs = std::filesystem;

// Both parts have to match: two labels under the same Owner value are two sources with a finding
// each, while hooks without a label fall together when their Owner value is equal.
bool same_owner(const ItemOwner& a, const ItemOwner& b) {
  return a.owner == b.owner && a.label == b.label;
}

// Declared ahead because arrays and tables hold nodes and nodes can be arrays or tables, so the
// three conversions call each other down the nesting.
json::Value toml_node_to_json(const toml::node& node);

json::Value toml_array_to_json(const toml::array& array) {
  json::Value out = json::Value::array();
  for (const toml::node& element : array) out.push(toml_node_to_json(element));
  return out;
}

json::Value toml_node_to_json(const toml::node& node) {
  if (const toml::table* table = node.as_table()) return toml_to_json(*table);
  if (const toml::array* array = node.as_array()) return toml_array_to_json(*array);
  if (auto s = node.value_exact<std::string>()) return json::Value::string(lossy_utf8(*s));
  if (auto i = node.value_exact<std::int64_t>()) return json::Value::integer(*i);
  if (auto d = node.value_exact<double>()) return json::Value::floating(*d);
  if (auto b = node.value_exact<bool>()) return json::Value::boolean(*b);
  // Dates and times: their TOML text, the same for equal values.
  return json::Value::string(render_toml_value(node));
}

}  // namespace

// Copies the members one by one, so the result does not depend on the lifetime of the parsed
// document, and a name given twice stays two entries.
McpServers object_members(const json::Value& value) {
  McpServers servers;
  if (!value.is_object()) return servers;
  for (const json::Member& member : value.members()) servers.emplace_back(member.key, member.value);
  return servers;
}

McpServers top_level_servers(const json::Value& document) {
  if (!document.is_object()) return {};
  const json::Value* servers = document.find("mcpServers");
  return servers ? object_members(*servers) : McpServers{};
}

json::Value toml_to_json(const toml::table& table) {
  json::Value out = json::Value::object();
  for (const auto& [key, node] : table) {
    out.add(lossy_utf8(key.str()), toml_node_to_json(node));
  }
  return out;
}

// Matches are visited from front to back and each one overwrites the result: for key "a",
// {"a":1,"a":2} returns 2 and keeps neither member. Moving the value out is fine because the
// predicate then returns true and the emptied member is erased.
std::optional<json::Value> take_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  std::optional<json::Value> taken;
  auto& members = object.members();
  std::erase_if(members, [&](json::Member& member) {
    if (member.key != key) return false;
    taken = std::move(member.value);
    return true;
  });
  return taken;
}

// Steps down one object per dot and leaves the last part to take_member. For "tui.status_line" the
// first dot is at 3, so the walk enters tui, continues at 4, finds no further dot and removes
// status_line there. A parent emptied this way stays in place as {}.
std::optional<json::Value> remove_key_path(json::Value& object, std::string_view path) {
  json::Value* current = &object;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) break;
    const std::string_view part = path.substr(start, dot - start);
    if (!current->is_object()) return std::nullopt;
    json::Value* next = nullptr;
    for (json::Member& member : current->members()) {
      if (member.key == part) next = &member.value;  // the last one counts
    }
    if (!next || !next->is_object()) return std::nullopt;
    current = next;
    start = dot + 1;
  }
  return take_member(*current, path.substr(start));
}

// Compares phrases, not event names, so several hooks of one event, or two events that share a
// phrase, give one line in the finding.
std::vector<std::string> hook_moments_text(const std::vector<std::string>& events) {
  std::vector<std::string> moments;
  for (const std::string& event : events) {
    std::string phrase = hook_event_phrase(event);
    if (std::find(moments.begin(), moments.end(), phrase) == moments.end()) {
      moments.push_back(std::move(phrase));
    }
  }
  return moments;
}

// The item is built first because the entry limit judges the item itself; when it is refused, the
// function returns before the scan gets an item or a finding.
void check_host_setting(HostScan& scan, const fs::path& path, Host agent, ItemKind kind,
                        std::optional<std::string> content, std::optional<std::string> extra,
                        SourceEntries& entries) {
  const std::string rel = relative_path_text(scan.home, path);
  const std::string name = lossy_utf8(path.filename().native());
  Item item = new_item("global|" + rel, kind, name, path, std::nullopt,
                       ItemOwner{Owner::Unknown, std::nullopt}, std::nullopt, {agent});
  if (!entries.admit(item)) return;
  // The index is taken just before the push, so it names the new item. Unlike a pointer or
  // reference, it stays valid when later pushes make the vector reallocate.
  const std::size_t position = scan.items.size();
  scan.items.push_back(std::move(item));

  PendingFinding pending;
  pending.subject = rel;
  pending.category = FindingCategory::HostSetting;
  pending.severity = Severity::Info;
  pending.scope = FindingScope::global(agent);
  pending.title =
      translate("{} settings in {}", host_label(agent), home_relative_text(scan.home, path));
  pending.detail = translate(
      "This file changes how {} behaves on this machine, and Velorin does not manage it.{} "
      "Validate it once you have checked it; Velorin flags it again when it changes.",
      host_label(agent), extra ? " " + *extra : std::string());
  // A caller that has taken parts out of the file passes the remaining text, so a change in the
  // removed parts leaves this fingerprint alone. The path is then set directly, because
  // add_finding_path would bring in the file itself.
  if (content) {
    pending.paths = {path};
    pending.hash_inputs = {text_input("settings", *content)};
  } else {
    add_finding_path(pending, path, rel);
  }
  add_item_finding(scan, std::move(pending), {position});
}

// Makes one item and one finding per server. The finding's subject is the item's id without
// "global|", for example ".codex/config.toml#mcp:docs" for a server named docs.
void check_mcp_servers(HostScan& scan, const fs::path& path, const McpServers& servers, Host agent,
                       SourceEntries& entries) {
  const std::string rel = relative_path_text(scan.home, path);
  const std::string shown = home_relative_text(scan.home, path);
  for (const auto& [name, value] : servers) {
    const std::string command = mcp_server_command_text(value);
    const ItemOwner owner = scan.owners.command(name, command);
    const std::string location = mcp_server_location(value);
    Item item = new_item("global|" + rel + "#mcp:" + name, ItemKind::Mcp, name, path, std::nullopt,
                         owner, location, {agent});
    // The first refusal ends the loop and the remaining servers are left out. Nothing is reported
    // here: the caller does that once, through report_left_out_entries.
    if (!entries.admit(item)) break;
    const std::size_t position = scan.items.size();
    scan.items.push_back(std::move(item));

    PendingFinding pending;
    pending.subject = rel + "#mcp:" + name;
    pending.category = FindingCategory::ForeignEntry;
    pending.severity = Severity::Warning;
    pending.scope = FindingScope::global(agent);
    pending.title =
        translate("MCP server '{}' is set up for {} outside Velorin", name, host_label(agent));
    pending.detail = translate(
        "{} starts this server ({}) and gives its tools to the agent in every session. It is set "
        "up in {}, which Velorin does not manage. It comes from {}.",
        host_label(agent), lower_unicode(location), shown, owner_label(owner.owner, owner.label));
    pending.paths = {path};
    // The entry may carry a token in a URL or in its environment: it enters
    // only the hash, never a text of the report.
    pending.hash_inputs = {text_input("mcp:" + name, canonical_json_text(value))};
    add_item_finding(scan, std::move(pending), {position});
  }
}

// Works in two passes. The first makes an item per hook and sorts the hooks into groups by owner;
// the second makes one finding per group, when its full list of hooks is known, and gives the same
// removal offer to the finding and to the group's items.
void check_hooks(HostScan& scan, const fs::path& path, const json::Value& hooks_value, Host agent,
                 SourceEntries& entries) {
  // The three vectors grow together: the same index in positions, lines and events belongs to the
  // same hook.
  struct Group {
    ItemOwner owner;
    std::vector<std::size_t> positions;
    std::vector<std::string> lines;
    std::vector<std::string> events;
  };
  const std::string rel = relative_path_text(scan.home, path);
  std::vector<std::pair<std::string, std::size_t>> counters;
  std::vector<Group> groups;

  for (const HookEntry& hook : list_hooks(hooks_value)) {
    const ItemOwner owner = scan.owners.command(hook.event, hook.command);
    auto counter = std::find_if(counters.begin(), counters.end(),
                                [&](const auto& c) { return c.first == hook.event; });
    if (counter == counters.end()) {
      counters.emplace_back(hook.event, 0);
      counter = counters.end() - 1;
    }
    // Numbers start at 1 and run separately for each event, so two PreToolUse hooks end in
    // "#hook:PreToolUse:1" and "#hook:PreToolUse:2". Removing the first one therefore gives the
    // second its id.
    const std::size_t n = ++counter->second;
    std::string description = owner.label ? translate("Runs a {} script", *owner.label)
                                          : translate("Runs a script from an unknown source");
    Item item = new_item("global|" + rel + "#hook:" + hook.event + ":" + std::to_string(n),
                         ItemKind::Hook, capitalize_first(hook_event_phrase(hook.event)), path,
                         std::nullopt, owner, std::move(description), {agent});
    // Leaves only this loop: the hooks admitted so far are already in their groups and still get
    // their findings below.
    if (!entries.admit(item)) break;
    const std::size_t position = scan.items.size();
    scan.items.push_back(std::move(item));
    // This line goes into the fingerprint, not into the finding's text. It joins event, matcher
    // and command, so a change in one of them, such as a wider matcher on the same command,
    // changes the hash input.
    std::string line = hook.event;
    if (hook.matcher) line += " (matcher " + *hook.matcher + ")";
    line += ": " + hook.command;

    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return same_owner(g.owner, owner); });
    if (group == groups.end()) {
      groups.push_back(Group{owner, {}, {}, {}});
      group = groups.end() - 1;
    }
    group->positions.push_back(position);
    group->lines.push_back(std::move(line));
    group->events.push_back(hook.event);
  }

  const std::string agent_name = agent == Host::Codex ? "Codex" : "Claude Code";
  const std::string shown = home_relative_text(scan.home, path);
  for (const Group& group : groups) {
    const std::string key = group.owner.label.value_or("unknown");
    std::optional<Removal> removal;
    // A removal is identified by file and label, so hooks without a label get no offer, and one
    // offer stands for the whole group.
    if (group.owner.label) removal = hook_removal(path, *group.owner.label);
    for (std::size_t position : group.positions) scan.items[position].removal = removal;

    const std::string scripts = group.owner.label ? translate("{} scripts", *group.owner.label)
                                                  : translate("scripts from an unknown source");
    const std::size_t count_n = group.positions.size();
    const std::string count = count_n == 1 ? translate("1 hook") : translate("{} hooks", count_n);
    std::vector<std::string> moments;
    for (const std::string& moment : hook_moments_text(group.events)) {
      moments.push_back(capitalize_first(moment));
    }
    std::string lines;
    // Lines are joined in the order the hooks were listed, so swapping two different hooks of one
    // owner also changes the fingerprint.
    for (const std::string& line : group.lines) {
      if (!lines.empty()) lines += '\n';
      lines += line;
    }

    PendingFinding pending;
    pending.subject = rel + "#hooks:" + key;
    pending.category = FindingCategory::ForeignEntry;
    pending.severity = Severity::Warning;
    pending.scope = FindingScope::global(agent);
    pending.title = translate("{} runs hooks from {}", agent_name,
                              owner_label(group.owner.owner, group.owner.label));
    pending.detail = translate(
        "{} runs {} automatically at these moments ({} set up in {}):\n{}\nVelorin does not "
        "publish hooks, so check that you still want them.",
        agent_name, scripts, count, shown, bullet_list(moments));
    pending.paths = {path};
    pending.hash_inputs = {text_input("hooks:" + key, lines)};
    pending.removal = removal;
    add_item_finding(scan, std::move(pending), group.positions);
  }
}

// Takes the file apart in a fixed order: hooks, then MCP servers, then whatever is left as one
// settings item. Since the first two are removed before the rest is turned into text, adding a
// hook does not flag the settings as changed.
void check_claude_settings(HostScan& scan, const fs::path& path) {
  const std::string what = translate("Claude Code settings");
  // Declared before the parsed document it is passed along for, so it is destroyed after it; the
  // other readers here keep the same order.
  ParseShare memory;
  auto read = read_json_file(path, kAgentSettingsFileLimit, {kParseMemoryLimit, {}}, &memory);
  if (!read) {
    could_not_read(scan, Host::Claude, path, what, read.error());
    return;
  }
  // There are two levels of result: an error is reported above, while a successful read that holds
  // no document ends the check without a finding.
  if (!*read) return;
  json::Value settings = std::move(**read);
  if (!settings.is_object()) {
    could_not_read(scan, Host::Claude, path, what, translate("settings.json is not a JSON object"));
    return;
  }
  // One count covers all three parts, so hooks and servers use up the file's allowance before the
  // settings item asks for its place.
  SourceEntries entries(scan.entry_budget);
  if (auto hooks = take_member(settings, "hooks")) {
    check_hooks(scan, path, *hooks, Host::Claude, entries);
  }
  if (auto servers = take_member(settings, "mcpServers")) {
    check_mcp_servers(scan, path, object_members(*servers), Host::Claude, entries);
  }
  // A file that held nothing but hooks and servers is empty by now and gets no settings item.
  if (!settings.members().empty()) {
    check_host_setting(scan, path, Host::Claude, ItemKind::Setting, canonical_json_text(settings),
                       translate("Hooks and MCP servers are listed on their own."), entries);
  }
  report_left_out_entries(scan, entries, Host::Claude, path, what);
}

// Looks at the top-level "mcpServers" alone; a server entry nested under another key yields no
// item here.
void check_claude_user_servers(HostScan& scan, const fs::path& path) {
  // Often tens of megabytes (Claude Code keeps its history here): read once,
  // and only its servers are kept; the rest is checked and dropped.
  ParseShare memory;
  auto read =
      read_json_file(path, kClaudeStateFileLimit, {kParseMemoryLimit, {"mcpServers"}}, &memory);
  if (!read) {
    could_not_read(scan, Host::Claude, path, translate("Claude Code user MCP servers"),
                   read.error());
    return;
  }
  if (!*read) return;
  SourceEntries entries(scan.entry_budget);
  check_mcp_servers(scan, path, top_level_servers(**read), Host::Claude, entries);
  report_left_out_entries(scan, entries, Host::Claude, path,
                          translate("Claude Code user MCP servers"));
}

void check_codex_hooks(HostScan& scan, const fs::path& path) {
  ParseShare memory;
  auto read = read_json_file(path, kAgentSettingsFileLimit, {kParseMemoryLimit, {}}, &memory);
  if (!read) {
    could_not_read(scan, Host::Codex, path, translate("Codex hooks"), read.error());
    return;
  }
  if (!*read) return;
  const json::Value& document = **read;
  const json::Value* hooks = document.is_object() ? document.find("hooks") : nullptr;
  SourceEntries entries(scan.entry_budget);
  // The file may wrap its events in a "hooks" member or be the hooks object itself; without that
  // member the whole document is passed on.
  check_hooks(scan, path, hooks ? *hooks : document, Host::Codex, entries);
  report_left_out_entries(scan, entries, Host::Codex, path, translate("Codex hooks"));
}

// The order matters: servers are taken out first, then the ignored keys, then tables left empty,
// and only what remains is hashed as settings.
void check_codex_config(HostScan& scan, const fs::path& path) {
  ParseShare memory;
  auto read = read_toml_file(path, kAgentSettingsFileLimit, &memory);
  if (!read) {
    could_not_read(scan, Host::Codex, path, translate("Codex config.toml"), read.error());
    return;
  }
  if (!*read) return;
  json::Value config = toml_to_json(**read);
  auto servers = take_member(config, "mcp_servers");
  SourceEntries entries(scan.entry_budget);
  check_mcp_servers(scan, path, servers ? object_members(*servers) : McpServers{}, Host::Codex,
                    entries);
  for (std::string_view key : kIgnoredCodexKeys) remove_key_path(config, key);
  // Taking "hooks.state" out of a hooks table that held nothing else leaves hooks as {}, which
  // would otherwise count as a setting. Only top-level members are dropped; an empty table deeper
  // down stays.
  std::erase_if(config.members(), [](const json::Member& member) {
    return member.value.is_object() && member.value.members().empty();
  });
  if (!config.members().empty()) {
    check_host_setting(
        scan, path, Host::Codex, ItemKind::Setting, canonical_json_text(config),
        translate("MCP servers are listed on their own. Velorin leaves out the settings it "
                  "publishes itself and the state Codex keeps on its own (trusted folders, hook "
                  "trust, notices), so using Codex does not flag this again."),
        entries);
  }
  report_left_out_entries(scan, entries, Host::Codex, path, translate("Codex config.toml"));
}

// The folder as a whole has one entry count, and each entry in it becomes a Rule item. No content
// text is passed, so the fingerprint comes from the file.
void check_codex_rules(HostScan& scan, const fs::path& folder) {
  auto listed = list_folder_entries(folder, kSourceEntryCount);
  if (!listed) {
    could_not_read(scan, Host::Codex, folder, translate("Codex rules"), listed.error().message());
    return;
  }
  SourceEntries entries(scan.entry_budget);
  for (const FolderEntry& entry : listed->entries) {
    check_host_setting(
        scan, entry.path, Host::Codex, ItemKind::Rule, std::nullopt,
        translate("Codex command rules: commands allowed here run without asking for approval."),
        entries);
  }
  // Entries beyond the listing's limit never reach admit, so they are noted here, before the
  // report below asks for the refusal.
  if (listed->more) entries.left_unread();
  report_left_out_entries(scan, entries, Host::Codex, folder, translate("Codex rules"));
}

// Same path as check_claude_user_servers, but under the smaller-purpose limit for agent settings
// files.
void check_omp_servers(HostScan& scan, const fs::path& path) {
  ParseShare memory;
  auto read =
      read_json_file(path, kAgentSettingsFileLimit, {kParseMemoryLimit, {"mcpServers"}}, &memory);
  if (!read) {
    could_not_read(scan, Host::Omp, path, translate("OMP MCP servers"), read.error());
    return;
  }
  if (!*read) return;
  SourceEntries entries(scan.entry_budget);
  check_mcp_servers(scan, path, top_level_servers(**read), Host::Omp, entries);
  report_left_out_entries(scan, entries, Host::Omp, path, translate("OMP MCP servers"));
}

// The file is not parsed, so its fingerprint covers it as it stands, and an edit to a comment
// counts as a change too. A path that is no file is passed over without a finding.
void check_omp_settings_file(HostScan& scan, const fs::path& path) {
  if (!is_file_following_links(path)) return;
  SourceEntries entries(scan.entry_budget);
  check_host_setting(scan, path, Host::Omp, ItemKind::Setting, std::nullopt, std::nullopt, entries);
  report_left_out_entries(scan, entries, Host::Omp, path, translate("OMP settings"));
}

}  // namespace velorin
