/*
 * Builds findings for one project and links them to its items. Both read-failure helpers end in
 * the same scanError finding, and the one for left-out entries first charges the project's share
 * of the entry limit. All of them change the ProjectInspection passed in, without locking.
 */
#include "scan/project_inspection_state.h"

#include <utility>

#include "base/i18n.h"
#include "base/paths.h"

namespace velorin {

namespace fs = std::filesystem;

PendingFinding new_finding_draft(const FindingScope& scope, FindingCategory category,
                                 Severity severity, std::string subject) {
  PendingFinding finding;
  finding.scope = scope;
  finding.category = category;
  finding.severity = severity;
  finding.subject = std::move(subject);
  return finding;
}

std::string add_project_finding(ProjectInspection& inspection, PendingFinding finding,
                                const std::vector<std::size_t>& items) {
  std::string id = record_finding(inspection.findings, std::move(finding));
  // Positions are not range-checked, so each must index an existing item; a repeated position gets
  // the id twice.
  for (std::size_t position : items) inspection.items[position].finding_ids.push_back(id);
  return id;
}

void could_not_read_in_project(ProjectInspection& inspection, const fs::path& path,
                               std::string_view shown, std::string_view error) {
  incomplete_finding(inspection.findings, inspection.scope,
                     relative_path_text(inspection.folder, path),
                     translate("Could not read {} in {}", shown, inspection.name), error, {path});
}

void report_left_out_entries(ProjectInspection& inspection, const SourceEntries& entries,
                             const fs::path& path, std::string_view shown) {
  std::optional<std::string> refusal = entries.refusal();
  if (!refusal) return;
  // The path counts twice, as subject and in the paths: 20 path bytes and 50 of other text weigh
  // kEntryWeight + 90.
  const std::size_t weight = kEntryWeight + 2 * path.native().size() + shown.size() +
                             inspection.name.size() + refusal->size();
  // The exchange yields false the first time, so that finding skips `take`; without a budget the
  // flag stays untouched.
  if (inspection.entry_budget && std::exchange(inspection.first_cut_named, true) &&
      !inspection.entry_budget->take(weight)) {
    inspection.entries_cut = true;
    return;
  }
  could_not_read_in_project(inspection, path, shown, *refusal);
}

}  // namespace velorin
