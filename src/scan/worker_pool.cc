/*
 * Every index comes from one atomic counter, shared by the pool's threads and, with `help`, the
 * caller of `finish`. Setting that counter to the count is how the pool stops: running jobs end
 * normally and later pick-ups find nothing. The first exception is kept under a mutex and read
 * after the joins.
 */
#include "scan/worker_pool.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace velorin {

std::size_t core_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t count, std::size_t threads, std::function<void(std::size_t)> job)
    : count_(count), job_(std::move(job)) {
  threads = std::min(threads, count);
  try {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No destructor runs after a throwing constructor, and destroying a joinable std::thread ends
    // the process, so the started threads are joined here.
    next_ = count_;
    for (std::thread& thread : threads_) thread.join();
    throw std::runtime_error("failed to spawn thread");
  }
}

WorkerPool::~WorkerPool() {
  next_ = count_;  // what has not started yet is not needed any more
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::work() {
  try {
    for (std::size_t i = next_++; i < count_; i = next_++) job_(i);
  } catch (...) {
    // Stop handing out work; the first failure is raised by `finish`.
    next_ = count_;
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void WorkerPool::finish(bool help) {
  if (help) work();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace velorin
