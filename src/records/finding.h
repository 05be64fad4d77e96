#pragma once

// One thing a scan flags for the user to review.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "records/host.h"
#include "records/removal.h"

namespace velorin {

enum class FindingCategory {
  VelorinDrift,
  VelorinMissing,
  HarnessFormat,
  BrokenLink,
  ForeignBlock,
  UnknownContent,
  ForeignEntry,
  HostSetting,
  RetiredTool,
  HostMissing,
  ProjectInstructions,
  ClaudeShadowsAgents,
  ProjectSkills,
  BlindSpot,
  NameClash,
  ProjectSubagents,
  ProjectHooks,
  ProjectMcp,
  ProjectSettings,
  ForeignHarness,
  MissingDevices,
  ScanError,
};

enum class Severity { Error, Warning, Info };

// Set from the stored approvals: validated while the approval's fingerprint
// still matches, changed once the content moved on.
enum class ReviewState { Unreviewed, Validated, Changed };

enum class FindingScopeKind { Global, Project, Foreign };

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<FindingCategory> {
  static constexpr std::array<std::string_view, 22> names = {
      "velorinDrift",   "velorinMissing", "harnessFormat",       "brokenLink",
      "foreignBlock",   "unknownContent", "foreignEntry",        "hostSetting",
      "retiredTool",    "hostMissing",    "projectInstructions", "claudeShadowsAgents",
      "projectSkills",  "blindSpot",      "nameClash",           "projectSubagents",
      "projectHooks",   "projectMcp",     "projectSettings",     "foreignHarness",
      "missingDevices", "scanError"};
};
template <>
struct EnumNames<Severity> {
  static constexpr std::array<std::string_view, 3> names = {"error", "warning", "info"};
};
template <>
struct EnumNames<ReviewState> {
  static constexpr std::array<std::string_view, 3> names = {"unreviewed", "validated", "changed"};
};
template <>
struct EnumNames<FindingScopeKind> {
  static constexpr std::array<std::string_view, 3> names = {"global", "project", "foreign"};
};
}  // namespace velorin::json

namespace velorin {

// Where a finding applies: everywhere (about one agent, or none), in one
// project of the same Snapshot, or in one foreign tool's folder.
struct FindingScope {
  struct Global {
    std::optional<Host> host;
    bool operator==(const Global&) const = default;
  };
  struct Project {
    std::string project_id;
    bool operator==(const Project&) const = default;
  };
  struct Foreign {
    std::string tool_id;
    bool operator==(const Foreign&) const = default;
  };

  std::variant<Global, Project, Foreign> value;

  static FindingScope global(std::optional<Host> host = std::nullopt) { return {Global{host}}; }
  static FindingScope project(std::string project_id) { return {Project{std::move(project_id)}}; }
  static FindingScope foreign(std::string tool_id) { return {Foreign{std::move(tool_id)}}; }

  FindingScopeKind kind() const { return static_cast<FindingScopeKind>(value.index()); }
  bool operator==(const FindingScope&) const = default;
};

struct Finding {
  std::string id{};
  FindingScope scope{};
  FindingCategory category = FindingCategory::VelorinDrift;
  Severity severity = Severity::Error;
  std::string title{};
  std::string detail{};
  std::vector<std::string> paths{};
  std::string hash{};
  ReviewState review = ReviewState::Unreviewed;
  bool validatable = false;
  std::optional<std::string> validated_at{};
  std::optional<std::string> note{};
  std::optional<Removal> removal{};
  bool operator==(const Finding&) const = default;
};

// {"kind", then "host" (null when none: a global scope always writes it),
// "projectId" or "toolId"}.
void write(json::Writer& w, const FindingScope& scope);
// Every key always, absent values as null.
void write(json::Writer& w, const Finding& finding);

}  // namespace velorin
