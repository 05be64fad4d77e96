#include "scan/project_stage.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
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

std::vector<InspectedProject> inspect_projects(const std::vector<ProjectCandidate>& candidates,
                                               const ProjectScanInputs& inputs,
                                               std::size_t workers) {
  const std::size_t count = candidates.size();
  std::vector<std::optional<InspectedProject>> slots(count);
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, count);

  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) {
        slots[i] = inspect_project(candidates[i], inputs);
      }
    } catch (...) {
      // Stop handing out work; the first failure is raised after the join.
      next = count;
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };

  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    next = count;
    for (std::thread& thread : threads) thread.join();
    throw std::runtime_error("failed to spawn thread");
  }
  work();  // the calling thread takes its share
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);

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
