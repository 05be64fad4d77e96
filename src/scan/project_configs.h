#pragma once

// The configuration files the agents read inside a project: hooks that run
// scripts at fixed moments, MCP servers whose tools the agent gets, and
// settings that change how it behaves. One item per hook, server and
// settings file, and one finding per file and kind. A finding about a part
// of a file fingerprints only that part (its canonical JSON text), so that
// editing a project's hooks flags the hooks again but not the settings of
// the same file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "records/host.h"
#include "scan/findings.h"
#include "scan/host_files.h"
#include "scan/project_inspection_state.h"

namespace velorin {

// Appends the Text hash input {label, text}; the paths stay as they are.
void add_fingerprint_text(PendingFinding& finding, std::string_view label, std::string_view text);

// Each check below adds the items `entries` (the file's count) admits; the
// caller reports those left out.

// The hooks of one hooks object, numbered from 0 across the file. With
// `whole_file` the finding fingerprints the file, else only the hooks.
void check_project_hooks(ProjectInspection& inspection, const std::filesystem::path& file,
                         const json::Value& hooks, Host agent, bool whole_file,
                         SourceEntries& entries);

// The MCP servers of one file in file order. With a section text the
// finding fingerprints that text, else the whole file.
void check_project_mcp_servers(ProjectInspection& inspection, const std::filesystem::path& file,
                               const McpServers& servers, Host agent,
                               const std::optional<std::string>& section, SourceEntries& entries);

// One settings file. With a section text the finding fingerprints that
// text, else the whole file.
void check_project_settings(ProjectInspection& inspection, const std::filesystem::path& file,
                            Host agent, const std::optional<std::string>& section,
                            SourceEntries& entries);

// .claude/settings.json, .claude/settings.local.json, .mcp.json,
// .codex/hooks.json and .codex/config.toml, in this order.
void check_project_config_files(ProjectInspection& inspection);

// .omp/mcp.json and .omp/config.yml (reported whatever it holds, never read).
void check_project_omp_config_files(ProjectInspection& inspection);

}  // namespace velorin
