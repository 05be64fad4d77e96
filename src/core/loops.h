#pragma once

// The two background threads that keep the program's picture of the agents
// current without the user asking:
//
// "velorin-scan" scans at once, then waits for a wake-up byte until the last
// scan's start plus `scanIntervalMinutes`. The deadline passing or any byte
// but 1 starts the next scan; byte 1 (the settings changed) re-reads the
// interval and keeps waiting from the same start. Bytes sent during a scan
// wait in the channel, one taken per wait.
//
// "velorin-wiring" re-applies the harness wiring every 10 seconds while no
// scan holds the scan lock, and asks for a scan when it changed something.
//
// Neither thread is joined in the application; both end with the process.
// No exception leaves either of them: a failed pass is one line on standard
// error and the loop goes on.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/wake_channel.h"
#include "core/app_state.h"

namespace velorin {

// One scan as the scan thread runs it: stores the new Snapshot itself and
// returns nothing or the error text. `notify` is true when a Snapshot was
// already held before this scan, so the first scan after the start never
// posts a findings notification.
using ScanRunner = std::function<Status<std::string>(AppState& state, bool notify)>;

// One wiring pass, called with the scan lock held: whether the wiring changed
// anything, or the error text.
using WiringKeeper = std::function<Result<bool, std::string>(AppState& state)>;

// What the two threads run.
struct BackgroundWork {
  ScanRunner scan;
  // Reports no change until the harness wiring is part of the program.
  WiringKeeper keep_wiring = [](AppState&) -> Result<bool, std::string> { return false; };
};

// The clock and the waiting of the two loops, so that their timing can be
// driven without real waits.
class LoopClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual TimePoint now() = 0;
  // Waits for the next wake-up byte until `deadline`.
  virtual WakeWait wait(WakeReceiver& receiver, TimePoint deadline) = 0;
  // The pause before each wiring pass; false ends the wiring loop.
  virtual bool pause(std::chrono::seconds duration) = 0;
};

// The monotonic clock with real waits.
std::shared_ptr<LoopClock> steady_loop_clock();

inline constexpr std::chrono::seconds kWiringPause{10};

// Creates the wake-up channel, puts its sender in `state` (replacing any
// earlier one) and starts "velorin-wiring", then "velorin-scan". Returns the
// system's error of a thread that could not be started; when the wiring
// thread fails the scan thread is not started.
Status<std::string> start_app_threads(std::shared_ptr<AppState> state, BackgroundWork work,
                                      std::shared_ptr<LoopClock> clock = steady_loop_clock());

// The body of "velorin-scan"; returns when the channel is closed.
void scan_loop(AppState& state, WakeReceiver receiver, const ScanRunner& scan, LoopClock& clock);

// The body of "velorin-wiring"; returns when the clock's pause says so
// (never, with the real clock).
void wiring_watch_loop(AppState& state, const WiringKeeper& keep_wiring, LoopClock& clock);

// One pass of the wiring loop: skipped when a scan holds the scan lock (or
// left it broken); otherwise `keep_wiring` under the lock, a failure printed
// as "keeping the wiring failed: {}", and after a change the lock released
// before byte 0 asks for a scan.
void wiring_pass(AppState& state, const WiringKeeper& keep_wiring);

}  // namespace velorin
