#include "commands/runtime.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/diagnostics.h"

namespace velorin {
namespace {
// Far above anything the program asks for at once; a bound only so that a
// runaway caller cannot exhaust the process's threads.
constexpr std::size_t kMaxBlockingThreads = 512;
}  // namespace

Runtime::Runtime(std::size_t task_workers, std::size_t kept_idle) : kept_idle_(kept_idle) {
  if (task_workers == 0) task_workers = 1;
  for (std::size_t i = 0; i < task_workers; ++i) {
    task_threads_.emplace_back([this] { task_loop(); });
  }
}

Runtime::~Runtime() {
  {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] {
      return tasks_.empty() && jobs_.empty() && busy_tasks_ == 0 && busy_jobs_ == 0;
    });
    stopping_ = true;
  }
  tasks_ready_.notify_all();
  jobs_ready_.notify_all();
  for (auto& t : task_threads_) t.join();
  for (auto& t : blocking_threads_) t.join();
  if (ended_blocking_thread_.joinable()) ended_blocking_thread_.join();
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  tasks_ready_.notify_one();
}

void Runtime::submit_blocking(Task job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Every queued job needs a thread of its own: start one when the idle
    // threads are fewer than the jobs waiting.
    if (idle_blocking_ < jobs_.size() && blocking_threads_.size() < kMaxBlockingThreads) {
      blocking_threads_.emplace_back([this] { blocking_loop(); });
    }
  }
  jobs_ready_.notify_one();
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return blocking_threads_.size();
}

void Runtime::run_guarded(const Task& task, const char* where) {
  try {
    task();
  } catch (const std::exception& e) {
    print_line(stderr, std::string(where) + " failed: " + e.what());
  } catch (...) {
    print_line(stderr, std::string(where) + " failed");
  }
}

void Runtime::task_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    tasks_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    ++busy_tasks_;
    lock.unlock();
    run_guarded(task, "a command task");
    task = nullptr;
    lock.lock();
    --busy_tasks_;
    drained_.notify_all();
  }
}

void Runtime::blocking_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      // Once stopping, the destructor joins the threads itself.
      if (stopping_) return;
      // The burst is over for this thread when no job waits and enough
      // others already wait for the next one. That holds as well for a
      // thread started for a job that another one, just done with its own,
      // took first: it never runs a job at all.
      if (idle_blocking_ >= kept_idle_) {
        std::thread before = end_blocking_thread();
        lock.unlock();
        if (before.joinable()) before.join();
        return;
      }
      ++idle_blocking_;
      jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_blocking_;
      if (jobs_.empty()) return;  // stopping
    }
    Task job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_jobs_;
    lock.unlock();
    run_guarded(job, "a blocking job");
    job = nullptr;
    lock.lock();
    --busy_jobs_;
    drained_.notify_all();
  }
}

std::thread Runtime::end_blocking_thread() {
  const std::thread::id id = std::this_thread::get_id();
  const auto self = std::find_if(blocking_threads_.begin(), blocking_threads_.end(),
                                 [id](const std::thread& t) { return t.get_id() == id; });
  std::thread before = std::move(ended_blocking_thread_);
  ended_blocking_thread_ = std::move(*self);
  blocking_threads_.erase(self);
  return before;
}

std::string Runtime::failed_job_text(std::uint64_t job, std::exception_ptr failure) {
  std::string text = "blocking job " + std::to_string(job) + " failed";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
    text += " with an exception that carries no message";
  }
  return text;
}

}  // namespace velorin
