#pragma once

// The agents' configuration that the program does not manage: hooks that
// run scripts at fixed moments, MCP servers that give an agent tools, and
// settings files. Each file is taken apart first (Claude Code's
// settings.json holds hooks and MCP servers beside its settings; Codex's
// config.toml holds MCP servers and values the program or Codex itself
// writes, which are left out so that ordinary use does not flag the file
// again), then its parts become items and findings of the host inspection.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/toml.h"
#include "records/host.h"
#include "records/item.h"
#include "scan/host_scan.h"

namespace velorin {

// The files of each agent, in the inspection's order.
void check_claude_settings(HostScan& scan, const std::filesystem::path& path);
void check_claude_user_servers(HostScan& scan, const std::filesystem::path& path);
void check_codex_hooks(HostScan& scan, const std::filesystem::path& path);
void check_codex_config(HostScan& scan, const std::filesystem::path& path);
void check_codex_rules(HostScan& scan, const std::filesystem::path& folder);
void check_omp_servers(HostScan& scan, const std::filesystem::path& path);
// config.yml or settings.json of OMP: a setting when it is a file.
void check_omp_settings_file(HostScan& scan, const std::filesystem::path& path);

// The hooks of one hooks object: one item per hook, one finding per owner.
// `entries` counts the file's entries: the hooks past its limit are left
// out (the caller reports them).
void check_hooks(HostScan& scan, const std::filesystem::path& path, const json::Value& hooks,
                 Host agent, SourceEntries& entries);

// MCP server entries: each server's name and value, in file order.
using McpServers = std::vector<std::pair<std::string, json::Value>>;

// The members of an object as server entries; none when it is not one.
McpServers object_members(const json::Value& value);

// The servers of a document's top-level "mcpServers" when that is an
// object.
McpServers top_level_servers(const json::Value& document);

// The MCP server entries of one file, in file order, as far as `entries`
// admits them.
void check_mcp_servers(HostScan& scan, const std::filesystem::path& path, const McpServers& servers,
                       Host agent, SourceEntries& entries);

// One settings file or rules entry, when `entries` admits it. With a
// content text the fingerprint is that text; without one it covers the
// file's bytes.
void check_host_setting(HostScan& scan, const std::filesystem::path& path, Host agent,
                        ItemKind kind, std::optional<std::string> content,
                        std::optional<std::string> extra, SourceEntries& entries);

// The distinct phrases of the events, each at its first occurrence.
std::vector<std::string> hook_moments_text(const std::vector<std::string>& events);

// Removes the member a dotted key path names ("tui.status_line") and
// returns it; none when a step is missing or not an object.
std::optional<json::Value> remove_key_path(json::Value& object, std::string_view path);

// Removes every member with this key; returns the value that counts (the
// last one), or none.
std::optional<json::Value> take_member(json::Value& object, std::string_view key);

// A TOML table as the equivalent JSON object. Dates and times become their
// TOML text ("1979-05-27T07:32:00Z").
json::Value toml_to_json(const toml::table& table);

// The keys of Codex's config.toml that never count as settings, in the
// order they are removed.
extern const std::array<std::string_view, 8> kIgnoredCodexKeys;

}  // namespace velorin
