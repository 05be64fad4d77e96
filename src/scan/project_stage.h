#pragma once

// The project stage of a scan: the projects under the roots, each
// inspected on a worker pool, and the roots that could not be walked.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "scan/findings.h"
#include "scan/project_discovery.h"
#include "scan/project_inspection.h"
#include "scan/worker_pool.h"

namespace velorin {

// Records one scanError finding of the global scope per discovery problem:
// subject "roots/{}" with the path's "/"-separated text, title "Could not
// scan {} for projects".
void record_root_problems(FindingList& findings, const std::vector<ProjectScanProblem>& problems);

// Reads the git state of every candidate (`read_project_git`) on threads of
// its own, started at once, so that the git runs of all projects proceed
// while the scan inspects the hosts.
class ProjectGitReads {
 public:
  ProjectGitReads(const std::vector<ProjectCandidate>& candidates,
                  std::optional<std::filesystem::path> git, std::size_t workers = 0);

  // Waits for every read; one per candidate, in candidate order. A failure
  // inside a read is raised here.
  std::vector<ProjectGitRead> take();

 private:
  const std::vector<ProjectCandidate>& candidates_;
  std::optional<std::filesystem::path> git_;
  std::vector<ProjectGitRead> reads_;
  WorkerPool pool_;
};

// Inspects every candidate on up to `workers` threads (0: one per core)
// and returns the results sorted by project id in byte order, candidates
// with the same id in discovery order, so the report never depends on
// which thread finished first. A failure inside an inspection is raised
// again on the calling thread once every worker has stopped. `git_reads`,
// when given, holds each candidate's git state read ahead.
std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs,
                                               std::size_t workers = 0,
                                               std::vector<ProjectGitRead>* git_reads = nullptr);

}  // namespace velorin
