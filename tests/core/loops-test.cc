/*
 * Runs the scan loop and the wiring loop on a scripted clock, so that hours of schedule pass
 * without waiting, and checks when they work, what they print and how they share the scan lock. A
 * test first queues events or pause steps on the clock, then calls the loop directly; the loop
 * returns once the wake channel closes or the pause steps run out. The scans and keepers passed in
 * are lambdas that record their calls. The last test instead starts the real threads, with a clock
 * that ends each loop as soon as it waits or pauses.
 */
#include "core/loops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

#include "core/app_state.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using std::chrono::minutes;
using testing::TempDir;

// A clock that never really waits. A wait hands out a queued byte, else runs
// the scripted events due before the deadline (time jumps to each), else
// jumps to the deadline. Bytes that an event or a scan sends stay queued
// until the loop waits again, as on the real channel.
class ScriptedClock : public LoopClock {
 public:
  TimePoint now() override { return now_; }

  // The queue is looked at before closure, so a byte sent just ahead of the last sender's
  // departure is still delivered. After an event the checks start again from the top, because its
  // action may have sent a byte or dropped the sender.
  WakeWait wait(WakeReceiver& receiver, TimePoint deadline) override {
    for (;;) {
      if (auto byte = receiver.try_recv()) return {WakeWait::Kind::Byte, *byte};
      if (receiver.closed()) return {WakeWait::Kind::Closed, 0};
      // The deadline may already lie behind: a scan of 20 minutes on a 15-minute interval waits at
      // minute 20 for minute 15. Taking the later of the two still runs the events that fell due
      // during the scan before the wait times out.
      if (!events_.empty() && events_.front().at <= std::max(deadline, now_)) {
        auto event = std::move(events_.front());
        events_.pop_front();
        // Time never runs backwards. An event set for minute 1 that is reached after a scan ending
        // at minute 2 runs at minute 2.
        now_ = std::max(now_, event.at);
        event.action();
        continue;
      }
      now_ = std::max(now_, deadline);
      return {WakeWait::Kind::TimedOut, 0};
    }
  }

  bool pause(std::chrono::seconds duration) override {
    // Time moves even when no step is left, so the pause that ends the loop counts towards the
    // elapsed time too.
    now_ += duration;
    if (pauses_.empty()) return false;
    auto step = std::move(pauses_.front());
    pauses_.pop_front();
    step();
    return true;
  }

  // Events at a time after the start, in time order.
  void at(minutes when, std::function<void()> action) { events_.push_back({start + when, action}); }
  void before_pass(std::function<void()> step) { pauses_.push_back(std::move(step)); }
  void advance(std::chrono::steady_clock::duration d) { now_ += d; }

  // Must stay declared before now_, which is initialised from it.
  const TimePoint start = TimePoint{} + 1000h;

 private:
  struct Event {
    TimePoint at;
    std::function<void()> action;
  };
  TimePoint now_ = start;
  std::deque<Event> events_;
  std::deque<std::function<void()>> pauses_;
};

Settings with_interval(std::uint32_t minutes) {
  Settings s;
  s.scan_interval_minutes = minutes;
  return s;
}

struct Fixture {
  TempDir dir;
  std::shared_ptr<AppState> state;
  ScriptedClock clock;
  // The scan loop takes the receiver by move, so a Fixture serves a single run and each case
  // builds its own.
  std::optional<WakeReceiver> receiver;

  explicit Fixture(std::uint32_t interval) {
    state = std::make_shared<AppState>(dir / "home", dir / "config", with_interval(interval),
                                       std::nullopt);
    auto [sender, rx] = make_wake_channel();
    // The state holds the only sender, which is why clearing it in close() is enough to close the
    // channel.
    state->set_wake_sender(std::move(sender));
    receiver.emplace(std::move(rx));
  }

  // A settings save that changes the interval, as the settings command makes it.
  void save_interval(std::uint32_t minutes) {
    // Starts from a copy of the current settings, so that the interval is the only value that can
    // differ in the save.
    Settings s = settings_snapshot(*state);
    s.scan_interval_minutes = minutes;
    ASSERT_TRUE(store_settings(*state, s).ok());
  }

  // Ends the loop: the last sender goes, the channel closes once drained.
  void close() { state->set_wake_sender(std::nullopt); }

  long minutes_since_start() {
    return std::chrono::duration_cast<minutes>(clock.now() - clock.start).count();
  }
};

struct TimingCase {
  const char* label;
  std::uint32_t interval;
  minutes scan_takes;
  // Things that happen while the loop runs: (minute, what).
  std::vector<std::pair<int, std::function<void(Fixture&)>>> events;
  // The minute at which the sender goes. A scan due later is not reached: with a 15-minute
  // interval and an end at 50, the scan at 45 runs and the one due at 60 does not.
  int end_minute;
  std::vector<long> scans_at;  // minutes after the start
};

TEST(ScanLoop, ScansAtTheRightMoments) {
  // Both helpers return an action that takes its Fixture later, because the table is built before
  // any Fixture exists.
  auto save = [](std::uint32_t m) { return [m](Fixture& f) { f.save_interval(m); }; };
  auto wake = [](std::uint8_t b) { return [b](Fixture& f) { wake_scan_loop(*f.state, b); }; };
  // In the row that shortens the interval, the scan at 0 sets the next one for 15. The save at 5
  // brings that forward to 3, already past, so a scan starts at 5 and then every 3 minutes: 8 and
  // 11. In the row with two wake-ups, both bytes are sent once the first scan ends at 2, giving
  // scans at 2 and 4; the timer then counts from 4 and fires at 19.
  const TimingCase cases[] = {
      {"the interval counts from each scan's start", 15, 4min, {}, 50, {0, 15, 30, 45}},
      {"a scan longer than the interval is followed at once", 15, 20min, {}, 50, {0, 20, 40}},
      {"a shorter interval that has passed already scans at once",
       15,
       1min,
       {{5, save(3)}},
       12,
       {0, 5, 8, 11}},
      {"a longer interval moves the next scan", 15, 1min, {{5, save(30)}}, 61, {0, 30, 60}},
      {"scan now twice during a scan gives two more scans",
       15,
       2min,
       {{1, wake(0)}, {1, wake(0)}},
       20,
       {0, 2, 4, 19}},
      {"a settings save during a scan only re-arms the timer",
       15,
       2min,
       {{1, save(15)}},
       16,
       {0, 15}},
      {"any byte other than 1 scans at once", 15, 1min, {{7, wake(42)}}, 23, {0, 7, 22}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(c.interval);
    for (const auto& [minute, action] : c.events) {
      f.clock.at(minutes(minute), [&f, action = action] { action(f); });
    }
    // Queued last because the clock only looks at the front of its queue, so events must be added
    // in time order.
    f.clock.at(minutes(c.end_minute), [&f] { f.close(); });

    std::vector<long> scans_at;
    ScanRunner scan = [&](AppState&, bool) -> Status<std::string> {
      // Recorded before the clock advances, so the list holds the start of each scan. Events that
      // fall within the scan's duration run at the next wait, not during the scan.
      scans_at.push_back(f.minutes_since_start());
      f.clock.advance(c.scan_takes);
      if (scans_at.size() > 20) f.close();  // a runaway loop ends the test
      return {};
    };
    scan_loop(*f.state, std::move(*f.receiver), scan, f.clock);
    EXPECT_EQ(scans_at, c.scans_at);
  }
}

TEST(ScanLoop, OnlyScansThatFollowASnapshotMayNotify) {
  Fixture f(15);
  // These scans take no time, so they start at 0, 15 and 30, and the close at 40 comes before a
  // fourth at 45.
  f.clock.at(40min, [&f] { f.close(); });
  std::vector<bool> notify;
  ScanRunner scan = [&](AppState& state, bool may_notify) -> Status<std::string> {
    notify.push_back(may_notify);
    // The flag was passed before this snapshot existed, so the second scan still gets false and
    // the third is the first to get true. A first scan that stores nothing does not unlock
    // notifications.
    if (notify.size() == 2) state.snapshot().replace(Snapshot{});  // the second scan succeeds
    return {};
  };
  scan_loop(*f.state, std::move(*f.receiver), scan, f.clock);
  EXPECT_EQ(notify, (std::vector<bool>{false, false, true}));
}

TEST(ScanLoop, AFailedScanIsPrintedAndTheLoopGoesOn) {
  Fixture f(15);
  f.clock.at(40min, [&f] { f.close(); });
  int calls = 0;
  ScanRunner scan = [&](AppState&, bool) -> Status<std::string> {
    ++calls;
    // A returned error and a thrown exception must give the same printed form, and neither may
    // stop the schedule: the third call shows that the loop outlived both.
    if (calls == 1) return Err{std::string("validations.json is not valid")};
    if (calls == 2) throw std::runtime_error("stage crashed");
    return {};
  };
  ::testing::internal::CaptureStderr();
  scan_loop(*f.state, std::move(*f.receiver), scan, f.clock);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(printed,
            "background scan failed: validations.json is not valid\n"
            "background scan failed: stage crashed\n");
}

TEST(WakeScanLoop, BytesBeforeAnyLoopAreDroppedAndLaterOnesKeepTheirOrder) {
  TempDir dir;
  AppState state(dir / "home", dir / "config", Settings{}, std::nullopt);
  wake_scan_loop(state, 0);  // no loop yet: nothing happens
  auto [sender, receiver] = make_wake_channel();
  state.set_wake_sender(std::move(sender));
  // The repeated zeros must arrive as two bytes, not merged into one; two requests made during a
  // scan rely on this to give two scans.
  for (std::uint8_t b : {1, 0, 0, 7}) wake_scan_loop(state, b);
  std::vector<int> got;
  while (auto b = receiver.try_recv()) got.push_back(*b);
  EXPECT_EQ(got, (std::vector<int>{1, 0, 0, 7}));
  state.set_wake_sender(std::nullopt);
  EXPECT_TRUE(receiver.closed());
}

// No scan loop runs here. The fixture keeps the receiver itself, so a test can read which wake-ups
// the wiring code sent.
struct WiringFixture {
  TempDir dir;
  AppState state{dir / "home", dir / "config", Settings{}, std::nullopt};
  ScriptedClock clock;
  std::optional<WakeReceiver> receiver;
  WiringFixture() {
    auto [sender, rx] = make_wake_channel();
    state.set_wake_sender(std::move(sender));
    receiver.emplace(std::move(rx));
  }
  // Empties the queue, so a later call returns only the bytes sent since this one.
  std::vector<int> woken() {
    std::vector<int> got;
    while (auto b = receiver->try_recv()) got.push_back(*b);
    return got;
  }
};

TEST(WiringLoop, SkipsItsPassWhileAScanHoldsTheLock) {
  WiringFixture f;
  // Held in an optional outside the steps, so that one step can take the lock and a later one
  // release it.
  std::optional<ScanLock::Guard> scan;
  int passes = 0;
  WiringKeeper keep = [&](AppState& state) -> Result<bool, std::string> {
    ++passes;
    // The keeper tries to take the lock itself; being refused shows that its caller holds it.
    EXPECT_FALSE(state.scan_lock().try_lock().has_value()) << "keep_wiring runs under the lock";
    return true;
  };
  f.clock.before_pass([&] { scan.emplace(f.state.scan_lock().lock()); });  // a scan starts
  f.clock.before_pass([&] {});                                             // still scanning
  f.clock.before_pass([&] {
    scan.reset();  // the scan ended: nothing runs until the next regular pass
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(f.woken().empty());
  });
  f.clock.before_pass([&] {
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(f.woken(), std::vector<int>{0});  // the change asks for a scan
    // The lock was released before the wake-up, so that scan can start at once.
    EXPECT_TRUE(f.state.scan_lock().try_lock().has_value());
  });
  auto started = f.clock.now();
  wiring_watch_loop(f.state, keep, f.clock);
  EXPECT_EQ(passes, 2);
  // Four steps let four passes begin: two find the lock taken and two call the keeper. The fifth
  // pause has no step left and ends the loop, which makes five pauses in all.
  EXPECT_EQ(f.clock.now() - started, 5 * kWiringPause);
}

TEST(WiringLoop, OutcomesOfAPass) {
  struct Case {
    const char* label;
    std::function<Result<bool, std::string>()> keep;
    std::vector<int> woken;
    std::string printed;
  };
  const Case cases[] = {
      {"nothing changed", [] { return Result<bool, std::string>(false); }, {}, ""},
      {"a change asks for a scan", [] { return Result<bool, std::string>(true); }, {0}, ""},
      {"an error is printed",
       [] { return Result<bool, std::string>(Err{std::string("cannot write CLAUDE.md")}); },
       {},
       "keeping the wiring failed: cannot write CLAUDE.md\n"},
      {"an exception is printed like an error",
       []() -> Result<bool, std::string> { throw std::runtime_error("bad toml"); },
       {},
       "keeping the wiring failed: bad toml\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WiringFixture f;
    ::testing::internal::CaptureStderr();
    wiring_pass(f.state, [&](AppState&) { return c.keep(); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_EQ(f.woken(), c.woken);
    // This matters most for the row that throws. An exception that unwound through the lock's
    // guard would leave the lock broken, and later passes would then be skipped, as the next test
    // shows.
    EXPECT_FALSE(f.state.scan_lock().broken());
    EXPECT_TRUE(f.state.scan_lock().try_lock().has_value()) << "the pass released the lock";
  }
}

TEST(WiringLoop, ALockLeftBrokenByAFailedScanCountsAsBusy) {
  WiringFixture f;
  try {
    // The guard is destroyed while the exception unwinds, and that is what marks the lock as
    // broken.
    auto held = f.state.scan_lock().lock();
    throw std::runtime_error("a scan that died holding the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(f.state.scan_lock().broken());
  int passes = 0;
  wiring_pass(f.state, [&](AppState&) -> Result<bool, std::string> {
    ++passes;
    return true;
  });
  EXPECT_EQ(passes, 0);
  EXPECT_TRUE(f.woken().empty());
  // Scans still take the lock as usual.
  auto scan = f.state.scan_lock().try_lock();
  ASSERT_TRUE(scan.has_value());
  // The guard passes the mark on to its holder, so a scan can tell that an earlier one died with
  // the lock held.
  EXPECT_TRUE(scan->found_broken());
}

// A clock for the real threads: the scan loop ends at its first wait and the
// wiring loop before its first pass.
class EndAtOnceClock : public LoopClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  WakeWait wait(WakeReceiver&, TimePoint) override {
    waited.set_value();
    return {WakeWait::Kind::Closed, 0};
  }
  bool pause(std::chrono::seconds) override {
    paused.set_value();
    return false;
  }
  // A promise can be set only once, so wait() and pause() must each return the value that ends
  // their loop; a second call would throw.
  std::promise<void> waited, paused;
};

TEST(StartAppThreads, StartsBothLoopsAndRegistersTheWakeUpLine) {
  TempDir dir;
  auto state = std::make_shared<AppState>(dir / "home", dir / "config", Settings{}, std::nullopt);
  auto clock = std::make_shared<EndAtOnceClock>();
  auto waited = clock->waited.get_future();
  auto paused = clock->paused.get_future();
  // Shared because the lambda is stored in a copyable function object, and a promise cannot be
  // copied.
  auto scanned = std::make_shared<std::promise<bool>>();
  auto first_scan = scanned->get_future();
  BackgroundWork work;
  work.scan = [scanned](AppState& state, bool notify) -> Status<std::string> {
    // The sender is registered before the loop runs: this byte is queued.
    wake_scan_loop(state, 0);
    // Reached once: the clock answers Closed without reading the queued byte, so no second scan
    // sets the promise again.
    scanned->set_value(notify);
    return {};
  };
  ASSERT_TRUE(start_app_threads(state, work, clock).ok());
  EXPECT_FALSE(first_scan.get()) << "the first scan after the start never notifies";
  // These return only when each loop has reached the clock, which proves that both threads were
  // started.
  waited.wait();
  paused.wait();
}

}  // namespace
}  // namespace velorin
