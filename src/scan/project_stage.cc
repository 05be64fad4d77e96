#include "scan/project_stage.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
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

namespace {

// A git read mostly waits (for the disk, for git to start), so the pool runs
// at least this many at once whatever the core count, as the scan
// benchmark's floor does. Reads that turn slow are noticed a pool's worth
// at a time, so a small machine would otherwise take many more rounds to
// set the slow repositories of a home aside.
constexpr std::size_t kMinGitWorkers = 8;

}  // namespace

ProjectGitReads::ProjectGitReads(FindGit find_git, std::size_t workers, GitReadLimits limits)
    : find_git_(std::move(find_git)),
      workers_(workers == 0 ? std::max(core_count(), kMinGitWorkers) : workers),
      limits_(limits) {
  try {
    for (std::size_t t = 0; t < workers_; ++t) {
      std::lock_guard lock(mutex_);
      start_worker();
    }
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    join();
    throw std::runtime_error("failed to spawn thread");
  }
}

ProjectGitReads::~ProjectGitReads() {
  join();
}

void ProjectGitReads::join() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  watch_.notify_all();
  full_bound_freed_.notify_all();
  // The watcher first: it is the one that starts threads.
  if (watcher_.joinable()) watcher_.join();
  for (Worker& worker : threads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void ProjectGitReads::start_worker() {
  Worker& worker = threads_.emplace_back();
  try {
    worker.thread = std::thread([this, self = &worker] { work(self); });
  } catch (...) {
    threads_.pop_back();
    throw;
  }
  ++live_;
}

void ProjectGitReads::join_left(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> left;
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done) {
      left.push_back(std::move(it->thread));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  if (left.empty()) return;
  // A thread that left may still be on its way out of the mutex.
  lock.unlock();
  for (std::thread& thread : left) thread.join();
  lock.lock();
}

std::optional<std::filesystem::path> ProjectGitReads::git() {
  std::call_once(git_found_, [this] { git_ = find_git_(); });
  return git_;
}

void ProjectGitReads::add(std::size_t index, const ProjectCandidate& candidate) {
  // A plain folder has nothing to read ahead.
  if (candidate.kind != ProjectKind::Repo && candidate.kind != ProjectKind::Worktree) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({index, candidate});
  }
  wake_.notify_one();
  watch_.notify_one();
}

std::size_t ProjectGitReads::slow_reads(Clock::time_point now) const {
  return static_cast<std::size_t>(
      std::distance(running_.begin(), running_.upper_bound(now - limits_.slow_after)));
}

void ProjectGitReads::work(Worker* self) {
  // Marks this thread as left for the watcher to join; with the mutex held.
  const auto leave = [&] {
    --live_;
    if (self != nullptr) self->done = true;
    watch_.notify_one();
  };
  try {
    const std::optional<std::filesystem::path> git = this->git();
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopped_ || closed_ || !queue_.empty(); });
      if (stopped_ || queue_.empty()) break;
      Queued next = std::move(queue_.front());
      queue_.pop_front();
      const Clock::time_point start = Clock::now();
      const auto running = running_.insert(start);
      // The watcher learns when this read would turn slow.
      watch_.notify_one();
      std::chrono::milliseconds budget = limits_.budget;
      if (start - started_ >= limits_.stage_bound) budget = std::min(budget, limits_.slow_after);
      // As many reads as the pool has threads run their gits with the full
      // memory bound, and the scan's own thread's beside them; one beside
      // them, past slow reads, with a small one.
      const bool scans_own = self == nullptr;
      bool holds_full_bound = !scans_own && full_bounds_ < workers_;
      if (holds_full_bound) ++full_bounds_;
      std::optional<std::uint64_t> data_limit;
      if (!scans_own && !holds_full_bound) data_limit = limits_.beside_readers_data_limit;
      const auto release = [&] {
        if (!holds_full_bound) return;
        --full_bounds_;
        full_bound_freed_.notify_one();
      };
      lock.unlock();
      std::optional<ProjectReadAhead> read;
      try {
        read = read_project_ahead(next.candidate, git, budget, data_limit);
        // git may have failed for the small bound alone (a large checkout):
        // read once more with the full one, once a read holding one ends,
        // within what is left of the budget.
        if (data_limit && read->git && !read->git->ok()) {
          const Clock::time_point deadline = start + budget;
          lock.lock();
          holds_full_bound = full_bound_freed_.wait_until(
              lock, deadline, [this] { return stopped_ || full_bounds_ < workers_; });
          holds_full_bound = holds_full_bound && !stopped_;
          if (holds_full_bound) ++full_bounds_;
          lock.unlock();
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
          if (holds_full_bound && left > std::chrono::milliseconds::zero()) {
            read = read_project_ahead(next.candidate, git, left);
          }
        }
      } catch (...) {
        lock.lock();
        release();
        running_.erase(running);
        throw;
      }
      lock.lock();
      release();
      running_.erase(running);
      reads_[next.index] = std::move(*read);
      watch_.notify_one();
      // A thread started beside a slow read leaves once the pool has its
      // size again without it.
      if (live_ - slow_reads(Clock::now()) > workers_) break;
    }
    leave();
  } catch (...) {
    // Stop handing out work; the first failure is raised by `take`.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    leave();
    if (!failure_) failure_ = std::current_exception();
    wake_.notify_all();
    watch_.notify_all();
    full_bound_freed_.notify_all();
  }
}

void ProjectGitReads::watch() {
  std::unique_lock lock(mutex_);
  while (!stopped_ && !(closed_ && queue_.empty())) {
    join_left(lock);
    if (stopped_ || (closed_ && queue_.empty())) break;
    const Clock::time_point now = Clock::now();
    const std::size_t slow = slow_reads(now);
    if (!queue_.empty() && live_ - slow < workers_ && slow < limits_.max_slow) {
      try {
        start_worker();
        continue;
      } catch (const std::system_error&) {
        // The pool goes on with the threads it has.
      }
    }
    // Wakes again when the next running read turns slow, or something
    // changes.
    const auto next = running_.upper_bound(now - limits_.slow_after);
    if (next == running_.end()) {
      watch_.wait(lock);
    } else {
      watch_.wait_until(lock, *next + limits_.slow_after);
    }
  }
}

std::vector<ProjectReadAhead> ProjectGitReads::take(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ++live_;
  }
  wake_.notify_all();
  watch_.notify_all();
  work(nullptr);
  // Once the queue is empty the watcher ends, and no thread starts after it.
  if (watcher_.joinable()) watcher_.join();
  for (Worker& worker : threads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  if (failure_) std::rethrow_exception(failure_);
  std::vector<ProjectReadAhead> reads(count);
  for (auto& [index, read] : reads_) {
    if (index < count) reads[index] = std::move(read);
  }
  return reads;
}

std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs, std::size_t workers,
                                               std::vector<ProjectReadAhead>* git_reads) {
  const std::size_t count = candidates.size();
  std::vector<std::optional<InspectedProject>> slots(count);
  if (workers == 0) workers = core_count();
  // The calling thread is one of the workers.
  WorkerPool pool(count, workers - 1, [&](std::size_t i) {
    std::optional<ProjectReadAhead> ahead;
    if (git_reads) ahead = std::move((*git_reads)[i]);
    slots[i] = inspect_project(candidates[i], inputs, std::move(ahead));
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
