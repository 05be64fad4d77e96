/*
 * Hands a terminal's end from the thread that fills a StopSlot to those waiting on it, with flag
 * and error text set together under one mutex.
 */
#include "commands/session_steps.h"

namespace velorin {

void StopSlot::fill(std::optional<std::string> error) {
  {
    std::lock_guard lock(mutex_);
    if (filled_) return;
    filled_ = true;
    error_ = std::move(error);
  }
  filled_cv_.notify_all();
}

bool StopSlot::filled() const {
  std::lock_guard lock(mutex_);
  return filled_;
}

std::optional<std::string> wait_terminal_stopped(StopSlot& slot) {
  std::unique_lock lock(slot.mutex_);
  // The predicate lets a slot filled before the wait return at once, and it absorbs spurious
  // wake-ups.
  slot.filled_cv_.wait(lock, [&] { return slot.filled_; });
  return slot.error_;
}

std::optional<std::string> wait_all_terminals_stopped(
    const std::vector<std::shared_ptr<StopSlot>>& slots) {
  std::optional<std::string> joined;
  for (const auto& slot : slots) {
    if (auto error = wait_terminal_stopped(*slot)) {
      // Errors "a", none and "b" give "a", a line feed and "b".
      if (joined) {
        *joined += '\n';
        *joined += *error;
      } else {
        joined = std::move(error);
      }
    }
  }
  return joined;
}

}  // namespace velorin
