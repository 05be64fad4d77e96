/*
 * Runs the scan loop and the wiring loop on detached threads that share one AppState. A wiring
 * pass that changed something wakes the scan loop through the sender held in the state, and the
 * scan loop takes the byte from the receiver it owns. Time and waiting go through LoopClock, and
 * exceptions from a scan or a wiring pass become error texts that are printed before the loop goes
 * on.
 */
#include "core/loops.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "platform/thread_name.h"

namespace velorin {

namespace {

class SteadyLoopClock : public LoopClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  WakeWait wait(WakeReceiver& receiver, TimePoint deadline) override {
    return receiver.recv_until(deadline);
  }
  bool pause(std::chrono::seconds duration) override {
    std::this_thread::sleep_for(duration);
    return true;
  }
};

std::chrono::steady_clock::duration scan_interval(const AppState& state) {
  return std::chrono::minutes(settings_snapshot(state).scan_interval_minutes);
}

Status<std::string> run_one_scan(AppState& state, const ScanRunner& scan, bool notify) {
  try {
    return scan(state, notify);
  } catch (const std::exception& e) {
    return Err{std::string(e.what())};
  } catch (...) {
    return Err{std::string("unknown failure")};
  }
}

// Starts a detached thread; the system's error when it cannot be started.
template <class Body>
Status<std::string> spawn_named(std::string name, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      name_current_thread(name);
      // An exception leaving a thread's function would end the whole process through
      // std::terminate, so whatever still escapes the body is printed here.
      try {
        body();
      } catch (const std::exception& e) {
        print_line(stderr, name + " stopped: " + e.what());
      } catch (...) {
        print_line(stderr, name + " stopped: unknown failure");
      }
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return Err{os_error_text(e.code().value())};
  }
}

}  // namespace

std::shared_ptr<LoopClock> steady_loop_clock() {
  static const auto clock = std::make_shared<SteadyLoopClock>();
  return clock;
}

void scan_loop(AppState& state, WakeReceiver receiver, const ScanRunner& scan, LoopClock& clock) {
  for (;;) {
    const auto started = clock.now();
    // Read before the scan, because the scan stores its Snapshot itself; read afterwards, this
    // could be true even for the first scan.
    const bool had_snapshot = state.snapshot().lock()->has_value();
    if (auto done = run_one_scan(state, scan, had_snapshot); !done.ok()) {
      print_line(stderr, "background scan failed: " + done.error());
    }
    // Counted from the scan's start, so its running time is part of the interval: a start at 10:00
    // with 15 minutes gives 10:15 even when the scan ends at 10:04.
    auto deadline = started + scan_interval(state);
    for (;;) {
      WakeWait woken = clock.wait(receiver, deadline);
      if (woken.kind == WakeWait::Kind::Closed) return;
      if (woken.kind == WakeWait::Kind::Byte && woken.byte == kWakeSettingsChanged) {
        // If the interval drops from 15 to 5 minutes at 10:08, this gives 10:05, a deadline
        // already past.
        deadline = started + scan_interval(state);
        continue;
      }
      break;  // the deadline passed, or a scan was asked for
    }
  }
}

void wiring_pass(AppState& state, const WiringKeeper& keep_wiring) {
  auto guard = state.scan_lock().try_lock();
  if (!guard || guard->found_broken()) return;
  Result<bool, std::string> changed = [&]() -> Result<bool, std::string> {
    try {
      return keep_wiring(state);
    } catch (const std::exception& e) {
      return Err{std::string(e.what())};
    } catch (...) {
      return Err{std::string("unknown failure")};
    }
  }();
  guard.reset();  // the scan this pass asks for must find the lock free
  if (!changed.ok()) {
    print_line(stderr, "keeping the wiring failed: " + changed.error());
  } else if (*changed) {
    wake_scan_loop(state, kWakeScanNow);
  }
}

void wiring_watch_loop(AppState& state, const WiringKeeper& keep_wiring, LoopClock& clock) {
  while (clock.pause(kWiringPause)) wiring_pass(state, keep_wiring);
}

Status<std::string> start_app_threads(std::shared_ptr<AppState> state, BackgroundWork work,
                                      std::shared_ptr<LoopClock> clock) {
  auto [sender, receiver] = make_wake_channel();
  // Stored before either thread starts, so the first wiring pass already has a sender for waking
  // the scan loop.
  state->set_wake_sender(std::move(sender));

  // Both closures hold the state and the clock by shared pointer, which keeps them alive for the
  // detached threads after the caller lets go.
  auto wiring = spawn_named("velorin-wiring", [state, clock, keep = work.keep_wiring] {
    wiring_watch_loop(*state, keep, *clock);
  });
  if (!wiring.ok()) return wiring;

  return spawn_named("velorin-scan", [state, clock, scan = std::move(work.scan),
                                      receiver = std::move(receiver)]() mutable {
    scan_loop(*state, std::move(receiver), scan, *clock);
  });
}

}  // namespace velorin
