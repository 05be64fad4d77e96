/*
 * Lets a test send a command by name and wait for its answer, with no window and no real scan. A
 * request goes through the dispatcher, and its responder fills a future that the test waits on. If
 * the command scans, the replaced step returns the Snapshot chosen with set_next, and it can be
 * held at a gate while the test acts. Scan and test may run on different threads, so the recorded
 * calls and the next Snapshot are guarded by mutexes.
 */
#pragma once

// A command context over a fixture home, with a shell that records what the
// core asks of the desktop and a scan whose steps the test controls.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.h"
#include "commands/dispatcher.h"
#include "commands/runtime.h"
#include "core/app_state.h"
#include "core/command_handler.h"
#include "core/shell.h"
#include "records/settings.h"
#include "records/snapshot.h"
#include "support/temp_dir.h"

namespace velorin::testing {

// One mutex guards all the recorded lists, and the getters return copies, so a test can look while
// another thread is still adding to them. Calls that no test reads back do nothing.
class RecordingShell : public Shell {
 public:
  struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
  };

  std::optional<std::string> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload)});
    return std::nullopt;
  }
  std::optional<std::string> send_on_channel(std::uint64_t, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> show_notification(std::string_view title,
                                               std::string_view body) override {
    {
      std::lock_guard lock(mutex_);
      notifications_.emplace_back(std::string(title), std::string(body));
    }
    // Called after the lock is released, so the callback may itself ask for notifications(); the
    // mutex is not recursive and would otherwise block for good.
    if (on_notification) on_notification();
    return std::nullopt;
  }
  void clear_notifications() override {}
  void set_tray_tooltip(std::string_view) override {}
  void set_tray_update_version(std::optional<std::string>) override {}
  std::optional<std::string> create_tray() override { return std::nullopt; }
  void set_tray_review_count(std::optional<std::uint64_t> count) override {
    std::lock_guard lock(mutex_);
    tray_counts_.push_back(count);
  }
  void refresh_tray() override {
    std::lock_guard lock(mutex_);
    ++tray_refreshes_;
  }
  std::optional<std::string> build_main_window(Theme, bool) override { return std::nullopt; }
  void apply_window_theme(Theme theme) override {
    std::lock_guard lock(mutex_);
    themes_.push_back(theme);
  }
  void show_main_window() override {}
  std::optional<std::string> pick_folder(std::string_view, std::string&) override {
    return std::nullopt;
  }
  void exit(int) override {}

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    // events() takes the lock and returns a copy. Locking here as well would deadlock.
    for (const auto& e : events()) names.push_back(e.name);
    return names;
  }
  std::vector<std::pair<std::string, std::string>> notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<std::optional<std::uint64_t>> tray_counts() const {
    std::lock_guard lock(mutex_);
    return tray_counts_;
  }
  int tray_refreshes() const {
    std::lock_guard lock(mutex_);
    return tray_refreshes_;
  }
  std::vector<Theme> themes() const {
    std::lock_guard lock(mutex_);
    return themes_;
  }

  // Runs on the notifying thread after each notification, as the window's
  // shell would when it hands one to its own thread.
  std::function<void()> on_notification;

 private:
  // Mutable, because the const getters lock it too.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::pair<std::string, std::string>> notifications_;
  std::vector<std::optional<std::uint64_t>> tray_counts_;
  int tray_refreshes_ = 0;
  std::vector<Theme> themes_;
};

// One answer of a command: ok with the JSON text, or the error message.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};

inline Answer ok(std::string json) {
  return {true, std::move(json)};
}
inline Answer error(std::string message) {
  return {false, std::move(message)};
}

// Turns the one reply of a command into a future. The future is shared, so it can be copied and
// read more than once.
class PromiseResponder : public CommandResponder {
 public:
  void reply_ok(std::string json) override { answer({true, std::move(json)}); }
  void reply_error(std::string message) override { answer({false, std::move(message)}); }
  std::shared_future<Answer> future() { return future_; }
  bool answered() const { return answered_.load(); }

 private:
  void answer(Answer a) {
    // The first answer wins. The exchange is atomic, so of two threads replying at once one gets
    // through; a second set_value on the promise would throw.
    if (answered_.exchange(true)) return;
    promise_.set_value(std::move(a));
  }
  std::promise<Answer> promise_;
  // Made from promise_, so it has to be declared after it.
  std::shared_future<Answer> future_ = promise_.get_future().share();
  std::atomic<bool> answered_{false};
};

// Lets a scan through one step at a time: the scan waits at `arrive` until
// the test calls `release`.
class Gate {
 public:
  // The counts are totals that never go down. The first arrival makes arrived_ 1 and waits while
  // released_ is 0; one release makes it 1 and lets the scan go on. A release given in advance is
  // kept, and the next arrival then passes without waiting.
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_ >= arrived_; });
  }
  // Counts arrivals since the gate was made, not those waiting now: to catch the second held scan,
  // ask for 2.
  void wait_for_arrivals(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int released_ = 0;
};

class CommandFixture {
 public:
  explicit CommandFixture(Settings settings = {}, std::string identifier = "dev.velorin.test")
      : state(dir.path() / "home", dir.path() / "config", std::move(settings), std::nullopt),
        ctx{shell, state,  runtime, std::move(identifier), "0.18.0", default_scan_steps(),
            {},    nullptr} {
    // Replaces the wiring pass with a counter, so a scan changes no files of the home.
    ctx.scan_steps.keep_wiring = [this](AppState&) -> Result<bool, std::string> {
      ++wiring_passes;
      return false;
    };
    ctx.scan_steps.build_snapshot = [this](const ScanInput&) {
      // Waits before taking next_mutex, so a test can call set_next while the scan is held, and
      // the scan then returns the new Snapshot.
      if (hold_scan) scan_gate.arrive();
      std::lock_guard lock(next_mutex);
      // Runs with next_mutex held, so it must not call set_next. If it throws, the guard releases
      // the mutex and the scan is not counted.
      if (crash) crash();
      Snapshot s = next;
      // The number of scans before this one becomes the seconds, padded to two digits: the first
      // Snapshot ends in 00Z, the tenth in 09Z, the eleventh in 10Z. Two scans in a row thus
      // differ even if their contents are the same; the stamp is a valid time for up to 60 scans.
      s.scanned_at =
          "2026-01-01T00:00:" + std::string(scans < 10 ? "0" : "") + std::to_string(scans) + "Z";
      ++scans;
      return s;
    };
  }
  ~CommandFixture() = default;

  // Starts a request; the answer arrives through the future.
  std::shared_future<Answer> start(std::string name, std::string args = "{}",
                                   bool* known = nullptr) {
    auto responder = std::make_shared<PromiseResponder>();
    // The channel opener records the page's number and returns it plus 100, so page 7 gives
    // channel 107 and a test can tell the two numbers apart.
    CommandRequest req{std::move(name), std::move(args), responder, [this](std::uint64_t page) {
                         opened_channels.push_back(page);
                         return page + 100;
                       }};
    const bool handled = dispatch_command(ctx, std::move(req));
    // Reports whether the dispatcher took the command, for tests that pass a pointer.
    if (known != nullptr) *known = handled;
    return responder->future();
  }
  // Blocks until the answer is there, so it cannot be used for a scan held at the gate; use start
  // for that. If the responder is destroyed unanswered, get() throws a broken promise error
  // instead of waiting forever.
  Answer call(std::string name, std::string args = "{}") {
    return start(std::move(name), std::move(args)).get();
  }

  void set_next(Snapshot s) {
    std::lock_guard lock(next_mutex);
    next = std::move(s);
  }

  // Comes first because state is built from its path, and so it is also destroyed after everything
  // that may still use the folder.
  TempDir dir;
  RecordingShell shell;
  AppState state;
  std::atomic<int> wiring_passes{0};
  std::mutex next_mutex;
  Snapshot next;
  std::function<void()> crash;
  // A plain number, raised under next_mutex by the scan; read it once the command that scans has
  // answered.
  int scans = 0;
  std::atomic<bool> hold_scan{false};
  Gate scan_gate;
  std::vector<std::uint64_t> opened_channels;
  CommandContext ctx;
  Runtime runtime;  // last: joined before anything its tasks use goes away
};

}  // namespace velorin::testing
