#pragma once

// The project stage of a scan: the projects under the roots, each
// inspected on a worker pool, and the roots that could not be walked.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

// How the scan's git pool bounds what slow repositories cost it.
struct GitReadLimits {
  // The time all git children of one project share.
  std::chrono::milliseconds budget = kGitBudget;
  // A read still running after this long no longer holds a thread of the
  // pool: another thread starts beside it for the projects that wait, up to
  // `max_slow` such reads at once. A repository that makes git wait (a pipe
  // where git reads a file, a configuration that takes long to parse) then
  // costs its own budget, not the budgets of every project queued behind it.
  std::chrono::milliseconds slow_after = std::chrono::seconds(2);
  std::size_t max_slow = 64;
  // The memory bound of each git child of a read (run_git.h) that starts
  // beside the pool's readers: while a full bound is held by a read on each
  // of the pool's threads (the scan's own thread, which helps at the end,
  // always reads with the full bound), a read that starts beside them, on a
  // thread started beside slow ones, has a small bound, so that all the
  // scan's gits together take at most the full bounds of the pool's threads
  // and the scan's, and `max_slow` + 1 of these, however many reads turn
  // slow. Their gits run with smaller thread stacks too (run_git.h), and a
  // checkout of 100,000 files still reads within it; a read that fails under
  // it is read once more with the full bound, once one is free.
  std::uint64_t beside_readers_data_limit = 64ull << 20;
  // After this long since the pool started, a read gets only `slow_after`
  // of budget: however many slow repositories a home holds, the scan's git
  // ends, and a repository that reads within that time still gets its
  // record.
  std::chrono::milliseconds stage_bound = std::chrono::seconds(60);
};

// The scan's git pool: reads each repository's and worktree's git state
// and version ahead (`read_project_ahead`) on threads of its own, as
// project discovery hands the candidates over, while the scan goes on with
// the hosts. Looking git up (which waits for the login shell's PATH) is the
// pool's first work, so it runs beside the discovery too. A watcher thread
// starts a thread beside each read that turns slow (GitReadLimits), and
// joins each thread that leaves the pool once it has left.
class ProjectGitReads {
 public:
  using FindGit = std::function<std::optional<std::filesystem::path>()>;

  // Starts `workers` threads (0: one per core, and at least 8) at once.
  explicit ProjectGitReads(FindGit find_git, std::size_t workers = 0, GitReadLimits limits = {});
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
  using Clock = std::chrono::steady_clock;
  struct Queued {
    std::size_t index;
    ProjectCandidate candidate;
  };
  // A thread of the pool; `done` once it left, to be joined.
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void work(Worker* self);
  // Starts a thread; with the mutex held.
  void start_worker();
  void watch();
  void join();
  // Joins the threads that left; with the mutex held by `lock`, released
  // meanwhile.
  void join_left(std::unique_lock<std::mutex>& lock);
  // The reads running longer than `limits_.slow_after` at `now`; with the
  // mutex held.
  std::size_t slow_reads(Clock::time_point now) const;

  FindGit find_git_;
  std::size_t workers_;
  GitReadLimits limits_;
  Clock::time_point started_ = Clock::now();
  std::once_flag git_found_;
  std::optional<std::filesystem::path> git_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Wakes the watcher: a candidate queued, a read ended, the pool closed.
  std::condition_variable watch_;
  std::deque<Queued> queue_;
  // When each running read started.
  std::multiset<Clock::time_point> running_;
  // The threads taking reads from the queue, the calling thread of `take`
  // included while it helps.
  std::size_t live_ = 0;
  // The reads on the pool's threads whose gits run with the full memory
  // bound now; the scan's own thread's is not counted.
  std::size_t full_bounds_ = 0;
  // Wakes a read waiting for a full bound to read once more.
  std::condition_variable full_bound_freed_;
  std::map<std::size_t, ProjectReadAhead> reads_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
  std::thread watcher_;
  std::list<Worker> threads_;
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
