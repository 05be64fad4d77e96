#include "scan/project_stage.h"

#include <algorithm>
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

ProjectGitReads::ProjectGitReads(FindGit find_git, std::size_t workers,
                                 std::chrono::milliseconds git_budget)
    : find_git_(std::move(find_git)), git_budget_(git_budget) {
  if (workers == 0) workers = core_count();
  try {
    for (std::size_t t = 0; t < workers; ++t) threads_.emplace_back([this] { work(); });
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
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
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
}

void ProjectGitReads::work() {
  try {
    const std::optional<std::filesystem::path> git = this->git();
    for (;;) {
      std::optional<Queued> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopped_ || closed_ || !queue_.empty(); });
        if (stopped_ || queue_.empty()) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      ProjectReadAhead read = read_project_ahead(next->candidate, git, git_budget_);
      std::lock_guard lock(mutex_);
      reads_[next->index] = std::move(read);
    }
  } catch (...) {
    // Stop handing out work; the first failure is raised by `take`.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (!failure_) failure_ = std::current_exception();
    wake_.notify_all();
  }
}

std::vector<ProjectReadAhead> ProjectGitReads::take(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
  work();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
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
