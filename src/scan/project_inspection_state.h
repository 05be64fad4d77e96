#pragma once

// The working state of one project's inspection and the helpers its stages
// share: the project's own files (scan/project_inspection.h), its entry
// folders (scan/project_entries.h) and its hooks, MCP servers and settings
// files (scan/project_configs.h).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "harness/entry_description.h"
#include "records/item.h"
#include "scan/classifier.h"
#include "scan/entry_limits.h"
#include "scan/findings.h"

namespace velorin {

// Built once per scan and shared read-only by the parallel inspections.
struct ProjectScanInputs {
  std::filesystem::path home;
  const Classifier* classification = nullptr;
  std::unordered_set<std::string> global_skill_names;
  std::unordered_set<std::string> global_subagent_names;
  std::optional<std::filesystem::path> git;  // none when git is not found
  // The findings no Snapshot shows get no fingerprint
  // (FindingList::withhold_hidden_hashes).
  bool withhold_hidden_hashes = false;
  // What each project may add of the scan's limit on entries: one share
  // for every project, so that what a project shows does not depend on
  // which was inspected first; none: only each file's and folder's own
  // limits hold.
  std::optional<std::size_t> entry_share;
  // The scan's descriptions read so far, shared by the inspections; none:
  // each is read anew.
  DescriptionMemo* descriptions = nullptr;
};

// The working state of one inspection.
struct ProjectInspection {
  FindingList findings;
  std::vector<Item> items;  // stages refer to an item by its position
  FindingScope scope;
  const ProjectScanInputs& inputs;
  std::filesystem::path folder;
  std::string name;
  std::string id;
  // The project's share of the scan's limit on entries; none: no share.
  ScanEntryBudget* entry_budget = nullptr;
  // The first scanError finding for entries left out is paid with the
  // project's record; whether it was made.
  bool first_cut_named = false;
  // A later one could not be paid from the share: the project gets one
  // finding saying it is shown in part.
  bool entries_cut = false;
};

// A finding with empty texts, no paths, no hash inputs and no removal.
PendingFinding new_finding_draft(const FindingScope& scope, FindingCategory category,
                                 Severity severity, std::string subject);

// Records the finding and appends its id to the items at the positions.
std::string add_project_finding(ProjectInspection& inspection, PendingFinding finding,
                                const std::vector<std::size_t>& items);

// The scanError finding "Could not read {shown} in {project}" with the
// refusal's text, for a file or folder whose entries were not all admitted;
// nothing when all were. The project's first such finding is paid with its
// record, later ones from its share; past it the project is marked
// `entries_cut` instead.
void report_left_out_entries(ProjectInspection& inspection, const SourceEntries& entries,
                             const std::filesystem::path& path, std::string_view shown);

// The scanError finding "Could not read {shown} in {project}".
void could_not_read_in_project(ProjectInspection& inspection, const std::filesystem::path& path,
                               std::string_view shown, std::string_view error);

}  // namespace velorin
