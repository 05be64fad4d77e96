#pragma once

// The threads that commands run on. Handler tasks run on a few task workers
// and never block there: whatever touches files, processes, scans or
// terminals is handed to the blocking pool, which starts another thread
// whenever all of its threads are busy. A job that waits (a scan queued on
// the scan lock, a terminal stop) therefore never keeps another job from
// starting. Once a burst of jobs is over, the pool keeps a few threads
// waiting for the next one and ends the others, so that a program open for
// days holds the threads it held before the burst.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velorin {

class Runtime {
 public:
  using Task = std::function<void()>;

  // `kept_idle`: the blocking threads kept waiting once their jobs are done.
  explicit Runtime(std::size_t task_workers = 2, std::size_t kept_idle = 4);
  // Runs every task and job already handed over to its end, then joins all
  // threads. Nothing may be handed over once destruction has begun.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues a handler task. Tasks must not block.
  void spawn(Task task);

  // Runs `job` on a blocking worker, then spawns `done` as a task with the
  // job's value, or with the description of the failed job when it threw:
  // "blocking job 7 failed: <message>".
  template <class Job, class Done>
  void run_blocking(Job job, Done done);

  // Threads the blocking pool holds now, busy or waiting (for diagnostics
  // and tests).
  std::size_t blocking_threads() const;

  // The text a job that threw is answered with.
  static std::string failed_job_text(std::uint64_t job, std::exception_ptr failure);

 private:
  void submit_blocking(Task job);
  void task_loop();
  void blocking_loop();
  // Takes the calling blocking thread out of the pool (the caller holds the
  // lock); returns the thread that ended before it, to be joined.
  std::thread end_blocking_thread();
  static void run_guarded(const Task& task, const char* where);

  mutable std::mutex mutex_;
  std::condition_variable tasks_ready_;
  std::condition_variable jobs_ready_;
  std::deque<Task> tasks_;
  std::deque<Task> jobs_;
  std::size_t idle_blocking_ = 0;
  std::size_t busy_jobs_ = 0;
  std::size_t busy_tasks_ = 0;
  std::condition_variable drained_;
  bool stopping_ = false;
  std::vector<std::thread> task_threads_;
  std::vector<std::thread> blocking_threads_;
  // The last blocking thread that ended, joined by the next one that ends or
  // by the destructor: a thread cannot join itself.
  std::thread ended_blocking_thread_;
  std::size_t kept_idle_;
  std::atomic<std::uint64_t> next_job_{1};
};

template <class Job, class Done>
void Runtime::run_blocking(Job job, Done done) {
  using Value = std::invoke_result_t<Job&>;
  const std::uint64_t id = next_job_.fetch_add(1);
  submit_blocking([this, id, job = std::move(job), done = std::move(done)]() mutable {
    std::optional<Value> value;
    std::string failure;
    try {
      value.emplace(job());
    } catch (...) {
      failure = failed_job_text(id, std::current_exception());
    }
    spawn([value = std::move(value), failure = std::move(failure), done]() mutable {
      if (value) {
        done(Result<Value, std::string>(std::move(*value)));
      } else {
        done(Result<Value, std::string>(Err{std::move(failure)}));
      }
    });
  });
}

}  // namespace velorin
