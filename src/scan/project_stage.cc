#include "scan/project_stage.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/i18n.h"
#include "base/paths.h"

namespace velorin {

void record_root_problems(FindingList& findings, const std::vector<ProjectScanProblem>& problems) {
  for (const ProjectScanProblem& problem : problems) {
    incomplete_finding(findings, FindingScope::global(), "roots/" + slash_path_text(problem.path),
                       translate("Could not scan {} for projects", problem.path), problem.message,
                       {problem.path});
  }
}

ProjectGitReads::ProjectGitReads(const std::vector<ProjectCandidate>& candidates,
                                 std::optional<std::filesystem::path> git, std::size_t workers)
    : candidates_(candidates),
      git_(std::move(git)),
      reads_(candidates.size()),
      pool_(candidates.size(), workers == 0 ? core_count() : workers,
            [this](std::size_t i) { reads_[i] = read_project_git(candidates_[i], git_); }) {}

std::vector<ProjectGitRead> ProjectGitReads::take() {
  pool_.finish(/*help=*/true);
  return std::move(reads_);
}

std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs,
                                               std::size_t workers,
                                               std::vector<ProjectGitRead>* git_reads) {
  const std::size_t count = candidates.size();
  std::vector<std::optional<InspectedProject>> slots(count);
  if (workers == 0) workers = core_count();
  // The calling thread is one of the workers.
  WorkerPool pool(count, workers - 1, [&](std::size_t i) {
    std::optional<ProjectGitRead> git;
    if (git_reads) git = std::move((*git_reads)[i]);
    slots[i] = inspect_project(candidates[i], inputs, std::move(git));
  });
  pool.finish(/*help=*/true);

  std::vector<InspectedProject> results;
  results.reserve(count);
  for (auto& slot : slots) results.push_back(std::move(*slot));
  std::stable_sort(results.begin(), results.end(),
                   [](const InspectedProject& a, const InspectedProject& b) {
                     return a.project.id < b.project.id;
                   });
  return results;
}

}  // namespace velorin
