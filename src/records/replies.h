#pragma once

// Small records sent to the front end: the outcome of a tool installation
// or update and its live output lines, and what a clean-up touches and did.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/host.h"
#include "records/host_record.h"

namespace velorin {

// One kind per sort of thing a clean-up touches.
enum class CleanupKind {
  Block,            // an instruction file holding the program's managed block
  Link,             // a link the wiring put into an agent's folder
  CodexSettings,    // a Codex config.toml holding settings the program merged
  InstructionFile,  // a personal instruction file of an agent
  Folder,           // the harness folder
  Autostart,        // the start-at-login registration
  AppData,          // the program's own data folders and files
};

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<CleanupKind> {
  static constexpr std::array<std::string_view, 7> names = {
      "block", "link", "codexSettings", "instructionFile", "folder", "autostart", "appData"};
};
}  // namespace velorin::json

namespace velorin {

// The outcome of installing or updating an agent's tool.
struct ToolResult {
  Host host = Host::Claude;
  bool ok = false;
  std::string message{};
  std::optional<std::string> log_path{};  // none when no log was written
  ToolStatus tool{};                      // the tool's status after the run
  bool operator==(const ToolResult&) const = default;
};

// One line of a running installer's output.
struct InstallLine {
  Host host = Host::Claude;
  std::string line{};
  bool operator==(const InstallLine&) const = default;
};

// One text per step carried out and per step that failed.
struct CleanupReport {
  std::vector<std::string> done{};
  std::vector<std::string> failed{};
  bool operator==(const CleanupReport&) const = default;
};

// One thing a clean-up would touch.
struct CleanupEntry {
  CleanupKind kind = CleanupKind::Block;
  std::string path{};
  bool operator==(const CleanupEntry&) const = default;
};

// Every key always, in order; these records are never read back.
void write(json::Writer& w, const ToolResult& result);
void write(json::Writer& w, const InstallLine& line);
void write(json::Writer& w, const CleanupReport& report);
void write(json::Writer& w, const CleanupEntry& entry);

}  // namespace velorin
