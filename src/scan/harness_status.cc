#include "scan/harness_status.h"

#include <sys/stat.h>

#include "base/i18n.h"
#include "base/paths.h"
#include "git/git_state.h"
#include "harness/drift.h"
#include "harness/harness_format.h"
#include "harness/wiring.h"
#include "platform/file_kind.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

PendingFinding global_error(FindingCategory category, std::string subject, std::string title,
                            std::string detail, std::vector<fs::path> paths,
                            std::vector<HashInput> hash_inputs) {
  PendingFinding pending;
  pending.subject = std::move(subject);
  pending.title = std::move(title);
  pending.detail = std::move(detail);
  pending.paths = std::move(paths);
  pending.hash_inputs = std::move(hash_inputs);
  pending.scope = FindingScope::global();
  pending.severity = Severity::Error;
  pending.category = category;
  return pending;
}

}  // namespace

HarnessStatus harness_status_findings(const fs::path& harness, const fs::path& home,
                                      std::span<const fs::path> codex_homes,
                                      const std::optional<fs::path>& git, FindingList& findings) {
  HarnessStatus status;
  status.path = path_text(harness);
  status.present = is_folder_following_links(harness);
  const std::string relative = relative_path_text(home, harness);

  if (!status.present) {
    record_finding(
        findings,
        global_error(FindingCategory::VelorinMissing, relative,
                     translate("The harness folder is not on this machine"),
                     translate("The Velorin code expects its harness folder at {}, but the folder "
                               "does not exist. Without it nothing can be published to your "
                               "agents. Restore the folder, or turn the Velorin code off and on "
                               "again in Settings to create a new one.",
                               status.path),
                     {harness}, {}));
    status.sync = SyncStatus{false, {}, translate("the harness folder is missing")};
    return status;
  }

  if (git && exists_following_links(harness / ".git")) {
    auto state = git_folder_state(*git, harness);
    if (state) {
      status.branch = state->branch;
      status.head = state->head;
      status.dirty = state->dirty;
      status.ahead = state->ahead;
      status.behind = state->behind;
    } else {
      incomplete_finding(findings, FindingScope::global(), relative + "/.git",
                         translate("Could not read the git state of the harness folder"),
                         state.error(), {harness});
    }
  }

  const std::vector<FormatProblem> format_problems = check_harness_format(harness);
  for (const FormatProblem& problem : format_problems) {
    record_finding(
        findings,
        global_error(FindingCategory::HarnessFormat, problem.path,
                     translate("The harness folder departs from its format: {}", problem.path),
                     translate("{} Fix: {}", problem.problem, problem.fix),
                     {harness / problem.path}, {text_input("format", problem.path)}));
  }

  auto pass = wire_harness(harness, home, codex_homes, false);
  if (!pass) {
    incomplete_finding(
        findings, FindingScope::global(), "velorin-sync",
        translate("Could not check what your agents load against the harness folder"), pass.error(),
        {harness});
    status.sync = SyncStatus{false, {}, pass.error()};
    return status;
  }
  const std::vector<std::string> drifts = drift_texts(*pass);
  for (const std::string& drift : drifts) {
    record_finding(
        findings,
        global_error(FindingCategory::VelorinDrift, drift, describe_drift(drift),
                     translate("What your agents load does not match the harness folder, and "
                               "Velorin cannot fix it by itself because the folder departs from "
                               "its format. Fix the format problem shown in Review; Velorin then "
                               "connects the folder within seconds."),
                     {}, {text_input("drift", drift)}));
  }
  std::vector<std::string> lines = describe_drift_lines(drifts);
  // A Codex value the wiring leaves out (Codex refuses it) keeps the agents
  // from loading what the folder says, and no pass can change that: it
  // counts as one thing not in line, shown by its format finding.
  if (!codex_homes.empty()) {
    for (const FormatProblem& problem : format_problems) {
      if (!problem.codex_refuses) continue;
      lines.push_back(translate("The harness folder departs from its format: {}", problem.path));
    }
  }
  status.sync = SyncStatus{lines.empty(), std::move(lines), std::nullopt};
  return status;
}

}  // namespace velorin
