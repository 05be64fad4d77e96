#pragma once

// The project stage of a scan: the projects under the roots, each
// inspected on a worker pool, and the roots that could not be walked.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "git/git_budget.h"
#include "scan/findings.h"
#include "scan/project_discovery.h"
#include "scan/project_inspection.h"
#include "scan/worker_pool.h"

namespace velorin {

// Records one scanError finding of the global scope per discovery problem:
// subject "roots/{}" with the path's "/"-separated text, title "Could not
// scan {} for projects".
void record_root_problems(FindingList& findings, const std::vector<ProjectScanProblem>& problems);

// The scan's git pool: reads each repository's and worktree's git state
// and version ahead (`read_project_ahead`) on threads of its own, as
// project discovery hands the candidates over, while the scan goes on with
// the hosts. Looking git up (which waits for the login shell's PATH) is the
// pool's first work, so it runs beside the discovery too.
class ProjectGitReads {
 public:
  using FindGit = std::function<std::optional<std::filesystem::path>()>;

  // Starts `workers` threads (0: one per core) at once. Each project's git
  // children share `git_budget`.
  explicit ProjectGitReads(FindGit find_git, std::size_t workers = 0,
                           std::chrono::milliseconds git_budget = kGitBudget);
  // Stops and joins the threads; reads not yet started are dropped.
  ~ProjectGitReads();
  ProjectGitReads(const ProjectGitReads&) = delete;
  ProjectGitReads& operator=(const ProjectGitReads&) = delete;

  // The git program found; waits for the lookup.
  std::optional<std::filesystem::path> git();

  // Queues candidate number `index` (its place in the discovery's list)
  // when it is a repository or a worktree.
  void add(std::size_t index, const ProjectCandidate& candidate);

  // No more candidates: the calling thread helps with what is left, then
  // every thread is joined. One read per candidate up to `count`, in
  // candidate order; a candidate never added gets the read of no git. A
  // failure inside a read is raised here.
  std::vector<ProjectReadAhead> take(std::size_t count);

 private:
  struct Queued {
    std::size_t index;
    ProjectCandidate candidate;
  };
  void work();
  void join();

  FindGit find_git_;
  std::chrono::milliseconds git_budget_;
  std::once_flag git_found_;
  std::optional<std::filesystem::path> git_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::map<std::size_t, ProjectReadAhead> reads_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// Inspects every candidate on up to `workers` threads (0: one per core)
// and returns the results sorted by project id in byte order, candidates
// with the same id in discovery order, so the report never depends on
// which thread finished first. A failure inside an inspection is raised
// again on the calling thread once every worker has stopped. `git_reads`,
// when given, holds what was read ahead of each candidate.
std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs,
                                               std::size_t workers = 0,
                                               std::vector<ProjectReadAhead>* git_reads = nullptr);

}  // namespace velorin
