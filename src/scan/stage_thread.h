#pragma once

// A stage of the scan on a thread of its own. The thread is always joined
// before the scan returns, also when the scan unwinds; a failure inside it
// never escapes the thread and is raised again by `join` in the scan's own
// thread as a std::runtime_error whose text names the stage ("CLI probe
// panicked"), which the scan driver reports as a crashed scan.

#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace velorin {

template <class T>
class StageThread {
 public:
  // Starts the body at once; "failed to spawn thread" when no thread can be
  // started.
  StageThread(std::function<T()> body, const char* failure) : failure_(failure) {
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        try {
          result_ = body();
        } catch (...) {
          failed_ = true;
        }
      });
    } catch (const std::system_error&) {
      throw std::runtime_error("failed to spawn thread");
    }
  }
  StageThread(const StageThread&) = delete;
  StageThread& operator=(const StageThread&) = delete;
  ~StageThread() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the body; its result, or the stage's failure text.
  T join() {
    thread_.join();
    if (failed_ || !result_) throw std::runtime_error(failure_);
    return std::move(*result_);
  }

 private:
  const char* failure_;
  std::optional<T> result_;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace velorin
