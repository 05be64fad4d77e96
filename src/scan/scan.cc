#include "scan/scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agents/tools.h"
#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/settings_file.h"
#include "harness/entry_description.h"
#include "platform/hostname.h"
#include "platform/login_path.h"
#include "removal/guard.h"
#include "scan/classifier.h"
#include "scan/codex_homes.h"
#include "scan/entry_limits.h"
#include "scan/findings.h"
#include "scan/harness_status.h"
#include "scan/host_records.h"
#include "scan/hosts.h"
#include "scan/project_stage.h"
#include "scan/retired_tools.h"
#include "scan/stage_thread.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProbeFailed = "CLI probe panicked";
constexpr const char* kForeignFailed = "foreign scan panicked";
constexpr const char* kHarnessFailed = "Velorin check panicked";

using ProbeThreads = std::vector<std::unique_ptr<StageThread<ToolStatus>>>;

// One tool probe thread per host, in host order.
ProbeThreads start_probes(const fs::path& home) {
  ProbeThreads probes;
  for (Host host : kAllHosts) {
    probes.push_back(std::make_unique<StageThread<ToolStatus>>(
        [host, home] { return probe_tool_thread(host, home); }, kProbeFailed));
  }
  return probes;
}

// Joined in host order.
std::array<ToolStatus, 3> join_probe(ProbeThreads& probes) {
  std::array<ToolStatus, 3> tools;
  for (std::size_t i = 0; i < tools.size(); ++i) tools[i] = probes[i]->join();
  return tools;
}

// The host inspection asks the scan's classifier; host entries belong to
// no project.
OwnerRules classifier_owner_rules(const Classifier& classifier) {
  return {[&classifier](std::string_view name, const std::optional<LinkInfo>& link) {
            return classify_entry(classifier, name, link, std::nullopt);
          },
          [&classifier](std::string_view name, std::string_view command) {
            return classify_command(classifier, name, command);
          }};
}

// The names of the skills and subagents the agents load globally, for the
// projects' name clash checks.
ProjectScanInputs project_scan_inputs(const HostInspection& inspection) {
  ProjectScanInputs inputs;
  for (const Item& item : inspection.items) {
    if (item.kind == ItemKind::Skill) inputs.global_skill_names.insert(item.name);
    if (item.kind == ItemKind::Subagent) inputs.global_subagent_names.insert(item.name);
  }
  return inputs;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::array<ToolStatus, 3> probe_hosts_only(const fs::path& home) {
  ProbeThreads probes = start_probes(home);
  return join_probe(probes);
}

std::vector<HostRecord> plain_host_records(const std::array<ToolStatus, 3>& tools) {
  std::vector<HostRecord> hosts;
  for (std::size_t i = 0; i < kAllHosts.size(); ++i) {
    HostRecord record;
    record.host = kAllHosts[i];
    record.label = std::string(host_label(kAllHosts[i]));
    record.installed = tools[i].executable.has_value();
    record.version = tools[i].version;
    record.tool = tools[i];
    hosts.push_back(std::move(record));
  }
  return hosts;
}

void add_unusable_validations_finding(Snapshot& snapshot, std::string_view error) {
  FindingList list;
  incomplete_finding(list, FindingScope::global(), "validations",
                     translate("Velorin validations could not be loaded"), error, {});
  std::vector<Finding> found = std::move(list).take();
  snapshot.findings.insert(snapshot.findings.begin(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.end()));
}

void apply_validations_or_report(Snapshot& snapshot,
                                 const Result<Validations, std::string>& validations) {
  if (validations) {
    apply_validations(snapshot.findings, *validations);
  } else {
    apply_validations(snapshot.findings, {});
    add_unusable_validations_finding(snapshot, validations.error());
  }
}

Device device_info(const fs::path& home) {
  return linux_device(host_name(), home.native());
}

void withhold_hidden_findings(Snapshot& snapshot) {
  std::unordered_set<std::string> hidden;
  std::erase_if(snapshot.findings, [&](const Finding& finding) {
    if (!category_hidden(finding.category)) return false;
    hidden.insert(finding.id);
    return true;
  });
  if (hidden.empty()) return;
  auto prune = [&](std::vector<std::string>& ids) {
    std::erase_if(ids, [&](const std::string& id) { return hidden.contains(id); });
  };
  for (HostRecord& host : snapshot.hosts) {
    for (Item& item : host.items) prune(item.finding_ids);
  }
  for (Project& project : snapshot.projects) {
    prune(project.finding_ids);
    for (Item& item : project.items) prune(item.finding_ids);
  }
  for (ForeignTool& tool : snapshot.foreign_tools) prune(tool.finding_ids);
}

Snapshot build_snapshot(const ScanInput& input) {
  const auto start = std::chrono::steady_clock::now();
  Snapshot snapshot;
  snapshot.scanned_at = rfc3339_utc(std::chrono::system_clock::now());

  FindingList findings;
  if (input.settings_error) {
    incomplete_finding(findings, FindingScope::global(), "settings",
                       translate("Velorin settings could not be loaded"), *input.settings_error,
                       {});
  }

  // With the harness code on, the tool probes, the harness stage and the
  // retired tools stage run on threads of their own, each stage with a
  // finding list of its own, merged after they joined: the harness stage's
  // first, the foreign stage's last. This thread meanwhile lists the
  // projects, inspects the hosts and hands the projects to the worker pool.
  // Every thread is joined before the scan returns, also when it fails.
  std::optional<std::pair<HarnessStatus, FindingList>> harness_result;
  std::optional<RetiredTools> retired;
  std::optional<HostInspection> inspection;
  std::vector<InspectedProject> projects;
  std::array<ToolStatus, 3> tools;
  std::vector<fs::path> roots;
  ScanEntryBudget entry_budget;
  ScanEntryBudget retired_budget(kRetiredToolsEntryLimit);
  // A skill or subagent file reached through several links, or from
  // several projects, is read once.
  DescriptionMemo descriptions;
  const fs::path harness = expand_home(input.settings.harness_path, input.home);
  if (!input.settings.velorin_code) {
    snapshot.hosts = plain_host_records(probe_hosts_only(input.home));
  } else {
    // Looking git up waits for the login shell's PATH: it runs on the git
    // pool, beside the discovery of the projects, whose repositories the
    // pool reads as they are found.
    ProjectGitReads git_reads([home = input.home] { return find_tool("git", home); });
    for (const std::string& root : input.settings.roots) {
      roots.push_back(expand_home(root, input.home));
    }
    const std::vector<fs::path> codex_homes = discover_codex_homes(input.home, findings);
    ProbeThreads probes = start_probes(input.home);
    StageThread<std::pair<HarnessStatus, FindingList>> harness_stage(
        [&git_reads, harness, home = input.home, codex_homes] {
          FindingList stage_findings;
          HarnessStatus status =
              harness_status_findings(harness, home, codex_homes, git_reads.git(), stage_findings);
          return std::make_pair(std::move(status), std::move(stage_findings));
        },
        kHarnessFailed);
    // The hidden findings of the stages are withheld from the Snapshot, so
    // they are not fingerprinted.
    // The retired tools take from a part of the scan's limit set apart for
    // them, so the threads' order changes nothing the others show.
    entry_budget.take(kRetiredToolsEntryLimit);
    StageThread<RetiredTools> foreign(
        [home = input.home, &retired_budget] {
          return find_retired_tools(home, /*withhold_hidden_hashes=*/true, &retired_budget);
        },
        kForeignFailed);
    // The projects under the roots, the owner classifier over them, the
    // hosts, then the projects inspected in parallel and sorted by id.
    // The projects' git runs, the slowest part of their inspection, go on
    // beside the rest of the discovery and the hosts' inspection.
    // The projects' records take from the scan's limit on entries first,
    // in walk order, up to their own part of it.
    ProjectDiscovery found = find_projects(
        roots,
        [&git_reads](std::size_t index, const ProjectCandidate& candidate) {
          git_reads.add(index, candidate);
        },
        &entry_budget);
    record_root_problems(findings, found.problems);
    std::vector<fs::path> project_folders;
    for (const ProjectCandidate& candidate : found.candidates) {
      project_folders.push_back(candidate.path);
    }
    const Classifier classifier = new_classifier(input.home, harness, project_folders);
    // The agents' own files come next: they take from the scan's limit on
    // entries before the projects' files do.
    inspection = inspect_hosts(input.home, codex_homes, classifier_owner_rules(classifier),
                               /*withhold_hidden_hashes=*/true, &entry_budget, &descriptions);
    ProjectScanInputs project_inputs = project_scan_inputs(*inspection);
    project_inputs.home = input.home;
    project_inputs.classification = &classifier;
    project_inputs.git = git_reads.git();
    project_inputs.withhold_hidden_hashes = true;
    project_inputs.descriptions = &descriptions;
    // What is left is shared out evenly, so which entries a project shows
    // does not depend on the order the workers reach the projects in.
    project_inputs.entry_share =
        entry_budget.left() / std::max<std::size_t>(found.candidates.size(), 1);
    std::vector<ProjectReadAhead> read_ahead = git_reads.take(found.candidates.size());
    projects = inspect_projects(found.candidates, project_inputs, 0, &read_ahead);
    tools = join_probe(probes);
    harness_result = harness_stage.join();
    retired = foreign.join();
  }
  snapshot.velorin = HarnessStatus{};
  if (harness_result) {
    snapshot.velorin = std::move(harness_result->first);
    dedup_findings(findings, std::move(harness_result->second));
  }
  std::optional<RemovalGuard> guard;
  if (inspection) {
    dedup_findings(findings, std::move(inspection->findings));
    guard = new_removal_guard(input.home, harness, roots, inspected_homes(*inspection));
    withdraw_refused_removals(inspection->items, *guard);
    snapshot.hosts = host_records(tools, *inspection);
  }
  for (InspectedProject& inspected : projects) {
    dedup_findings(findings, std::move(inspected.findings));
    if (guard) withdraw_refused_removals(inspected.project.items, *guard);
    snapshot.projects.push_back(std::move(inspected.project));
  }
  if (retired) {
    dedup_findings(findings, std::move(retired->findings));
    snapshot.foreign_tools = std::move(retired->tools);
  }

  snapshot.findings = std::move(findings).take();
  if (guard) withdraw_refused_removals(snapshot.findings, *guard);
  withhold_hidden_findings(snapshot);
  snapshot.duration_ms = elapsed_ms(start);
  snapshot.device = device_info(input.home);
  return snapshot;
}

}  // namespace velorin
