#pragma once

// A fixed set of threads that run one job for every index below a count,
// each index once, in rising order of pick-up. The pool starts at once and
// the caller goes on with its own work; `finish` lets the calling thread
// take a share of what is left, waits for every thread and raises the first
// failure of a job. The threads are always joined, also when the caller
// unwinds.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velorin {

// One thread per core, the default size of the scan's pools.
std::size_t core_count();

class WorkerPool {
 public:
  // Starts `threads` threads, but no more than there are jobs.
  WorkerPool(std::size_t count, std::size_t threads, std::function<void(std::size_t)> job);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // With `help`, the calling thread runs jobs too until none is left.
  void finish(bool help);

 private:
  void work();

  std::size_t count_;
  std::function<void(std::size_t)> job_;
  std::atomic<std::size_t> next_{0};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace velorin
