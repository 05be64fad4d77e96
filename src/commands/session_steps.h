#pragma once

// The steps of the session commands that wait on another thread, run on a
// blocking worker: the wait for one terminal to stop (stopping or removing a
// session) and for every terminal at quit.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velorin {

// How a terminal ended, filled exactly once by the terminal's owner thread:
// pending until then, then stopped cleanly or with an error text.
class StopSlot {
 public:
  // The first call counts; later ones are ignored.
  void fill(std::optional<std::string> error);
  bool filled() const;

 private:
  friend std::optional<std::string> wait_terminal_stopped(StopSlot& slot);
  mutable std::mutex mutex_;
  std::condition_variable filled_cv_;
  bool filled_ = false;
  std::optional<std::string> error_;
};

// Waits, without a time-out, until the slot is filled; none for a clean
// stop, else a copy of the error text.
std::optional<std::string> wait_terminal_stopped(StopSlot& slot);

// Waits for every slot in order and joins the error texts of the terminals
// that failed with line feeds (none after the last); none when all stopped
// cleanly.
std::optional<std::string> wait_all_terminals_stopped(
    const std::vector<std::shared_ptr<StopSlot>>& slots);

}  // namespace velorin
