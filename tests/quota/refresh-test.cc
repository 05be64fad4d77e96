/*
 * Runs quota refreshes, and the monitor loop that repeats them, against scripted readers, and
 * checks the stored snapshot, the history file, the events and the notifications. The fixture's
 * lambdas look at its fields when they are called, so a test prepares a reading by assigning a
 * field and then refreshes. What one refresh stores in the manager is the base the next one is
 * compared with, so the order of calls inside a test matters. Two tests use a second thread to
 * show that the state lock is free while a tool is read and while a notification is posted.
 */
#include "quota/refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "commands/command_fixture.h"
#include "quota/fixed_zone.h"
#include "quota/monitor.h"
#include "quota/print.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RecordingShell;
using testing::TempDir;
using testing::write_file;

// Sunday 2026-12-13 08:00 UTC.
constexpr std::int64_t kRefreshNow = 1'797'148'800;
// 09:00 UTC, one hour after the start time, which makes kLater 14:00. The notification tests
// expect these clock times in their texts.
constexpr std::int64_t kReset = kRefreshNow + 3'600;
// The reset of the next period.
constexpr std::int64_t kLater = kReset + 5 * 3'600;

// The 300 minutes are the 5 hours of the label. Provider and id stay fixed while the used share
// and the reset vary, so successive readings stand for one and the same window.
QuotaWindow codex_window(double used, std::int64_t resets = kReset) {
  return {"codex", "codex:primary", "5-hour", used, resets, 300};
}
// A week is 7 * 24 * 60 = 10080 minutes.
QuotaWindow claude_window(double used, std::int64_t resets = kReset) {
  return {"claude", "weekly_all:all:", "Weekly", used, resets, 10080};
}
const QuotaAccount kCodexAccount{"codex", "a@example.com", "plus"};
const QuotaAccount kClaudeAccount{"claude", "b@example.com", std::nullopt};

// A refresh over scripted providers: the readers answer what the test put
// in, the tools exist when the test says so, and the clock is the test's.
class QuotaRefreshTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so a thread that a test starts for a refresh has to end before the
  // fixture is destroyed.
  QuotaRefreshTest() {
    app.sources.home = [this]() -> std::optional<fs::path> {
      if (!has_home) return std::nullopt;
      return dir / "home";
    };
    app.sources.find_tool = [this](std::string_view name,
                                   const fs::path&) -> std::optional<fs::path> {
      // A refresh may run on another thread, so installed is read under the same mutex that read()
      // takes.
      std::lock_guard lock(mutex);
      if (!installed.contains(std::string(name))) return std::nullopt;
      return dir / "bin" / std::string(name);
    };
    app.sources.read_codex = [this] { return read("codex", codex); };
    app.sources.read_claude = [this] { return read("claude", claude); };
    app.sources.now = [this] { return now.load(); };
  }
  // The message language lives outside the fixture. Without this line a change made during a test
  // would carry over to later tests in the same process.
  ~QuotaRefreshTest() override { set_current_language(saved_language); }

  // The hook runs before the mutex is taken, because a hook may block and would otherwise stop
  // find_tool and other readings too. The name is recorded after the hook, so reads lists the
  // readings in the order they finish. The answer is a reference to the fixture's field and is
  // copied at the return, under the lock.
  QuotaReadResult read(const std::string& name, const QuotaReadResult& answer) {
    if (before_read) before_read(name);
    std::lock_guard lock(mutex);
    reads.push_back(name);
    return answer;
  }

  // Replaces the hidden list and keeps the other settings. A failed ASSERT here leaves this helper
  // but not the calling test, which goes on with the old settings.
  void hide(std::vector<std::string> providers) {
    Settings s = settings_snapshot(state);
    s.hidden_providers = std::move(providers);
    ASSERT_TRUE(store_settings(state, std::move(s)).ok());
  }

  // For refreshes that must succeed. ASSERT cannot be used in a function that returns a value, so
  // a failure is recorded with EXPECT and an empty snapshot is returned for the caller's checks to
  // run on.
  QuotaSnapshot refresh(bool notify = true) {
    auto done = refresh_quota(app, notify);
    EXPECT_TRUE(done.ok()) << done.error();
    return done.ok() ? *done : QuotaSnapshot{};
  }

  fs::path history_file() const { return dir / "data" / "quota-history.json"; }

  // Declared before the members that take paths from it, so it is built first and destroyed last.
  // In the same way app has to follow shell, state and quotas, from which it is built.
  TempDir dir;
  RecordingShell shell;
  AppState state{dir / "home", dir / "config", Settings{}, std::nullopt};
  QuotaManager quotas{dir / "data", LoadedQuotaHistory{}};
  QuotaApp app{shell, state, quotas};
  MessageLanguage saved_language = current_language();
  // Notification texts hold local clock times such as "Sun 14:00", which match the expectations
  // only in a fixed zone.
  testing::FixedZone utc{"UTC0"};

  // Guards installed, reads and the copying of an answer while a refresh runs. Tests assign these
  // fields without it between refreshes, when no other thread uses them.
  std::mutex mutex;
  bool has_home = true;
  std::set<std::string> installed = {"codex", "claude"};
  QuotaReadResult codex = QuotaReading{{codex_window(10)}, kCodexAccount};
  QuotaReadResult claude = QuotaReading{{claude_window(20)}, kClaudeAccount};
  std::vector<std::string> reads;
  std::function<void(const std::string&)> before_read;
  // Atomic because the clock lambda reads it without the mutex.
  std::atomic<std::int64_t> now{kRefreshNow};
};

TEST_F(QuotaRefreshTest, StoresTheSnapshotAndTheHistoryAndSendsIt) {
  const QuotaSnapshot got = refresh();
  EXPECT_EQ(reads, (std::vector<std::string>{"codex", "claude"}));
  QuotaSnapshot expected;
  expected.windows = {codex_window(10), claude_window(20)};
  expected.accounts = {kCodexAccount, kClaudeAccount};
  // One point per window, stamped with the refresh time and not with the reset.
  expected.history = {{"codex", "codex:primary", kRefreshNow, 10, kReset},
                      {"claude", "weekly_all:all:", kRefreshNow, 20, kReset}};
  expected.refreshed_at = kRefreshNow;
  EXPECT_EQ(got, expected);
  // The caller, the manager and the event all get the same snapshot, so the page and later
  // refreshes start from equal data.
  EXPECT_EQ(quotas.snapshot(), expected);
  EXPECT_EQ(read_file(history_file()), encode_quota_history(expected.history));
  EXPECT_EQ(
      shell.events(),
      (std::vector<RecordingShell::Event>{{"quota-updated", json::encode_compact(expected)}}));

  // The same values in the same second add no point twice.
  EXPECT_EQ(refresh().history, expected.history);
}

// A hidden provider is neither read nor reported as missing; one that is shown but not installed
// is reported and not read. In "hidden wins over missing" neither tool exists, yet only claude is
// listed, because codex is hidden.
TEST_F(QuotaRefreshTest, HiddenAndMissingProviders) {
  struct Case {
    const char* what;
    std::vector<std::string> hidden;
    std::set<std::string> installed;
    std::vector<std::string> reads;
    std::vector<std::string> missing;
    std::vector<QuotaWindow> windows;
  };
  const std::vector<Case> cases = {
      {"both hidden", {"claude", "codex"}, {"codex", "claude"}, {}, {}, {}},
      {"Codex not installed", {}, {"claude"}, {"claude"}, {"codex"}, {claude_window(20)}},
      {"hidden wins over missing", {"codex"}, {}, {}, {"claude"}, {}},
      {"nothing installed", {}, {}, {}, {"codex", "claude"}, {}},
      // Another text in the list hides nothing.
      {"a hidden Codex in capitals",
       {"Codex"},
       {"codex", "claude"},
       {"codex", "claude"},
       {},
       {codex_window(10), claude_window(20)}},
  };
  for (const Case& c : cases) {
    // Earlier windows of both providers, which a provider not read drops.
    quotas.with_state([](QuotaSnapshot& s) {
      s.windows = {codex_window(1), claude_window(2)};
      s.accounts = {kCodexAccount, kClaudeAccount};
      s.codex_error = "old";
      s.claude_error = "old";
    });
    // The cases share one fixture, so the settings, the tools and the list of reads are set anew
    // for each.
    hide(c.hidden);
    installed = c.installed;
    reads.clear();
    const QuotaSnapshot got = refresh();
    EXPECT_EQ(reads, c.reads) << c.what;
    EXPECT_EQ(got.missing, c.missing) << c.what;
    EXPECT_EQ(got.windows, c.windows) << c.what;
    // A scripted reading gives one window and one account, so the two counts agree, and the
    // accounts of providers that were not read must be gone too.
    EXPECT_EQ(got.accounts.size(), c.windows.size()) << c.what;
    // The "old" errors are cleared even for a provider that was not read in this refresh.
    EXPECT_EQ(got.codex_error, std::nullopt) << c.what;
    EXPECT_EQ(got.claude_error, std::nullopt) << c.what;
  }
}

TEST_F(QuotaRefreshTest, AllHiddenStillTrimsAndRewritesTheHistory) {
  // The two points lie on either side of the retention limit: one second past it is dropped,
  // exactly at it is kept.
  const std::vector<QuotaPoint> held = {
      {"codex", "codex:primary", kRefreshNow - kQuotaHistoryRetentionSeconds - 1, 5, std::nullopt},
      {"codex", "codex:primary", kRefreshNow - kQuotaHistoryRetentionSeconds, 6, std::nullopt},
  };
  quotas.with_state([&](QuotaSnapshot& s) { s.history = held; });
  hide({"claude", "codex"});
  const QuotaSnapshot got = refresh();
  EXPECT_EQ(got.history, std::vector<QuotaPoint>{held[1]});
  EXPECT_EQ(read_file(history_file()), encode_quota_history({held[1]}));
}

TEST_F(QuotaRefreshTest, AFailedReadingKeepsTheLastGoodOne) {
  // Stores the good reading that the failed one falls back to, along with the first two history
  // points.
  refresh(false);
  codex = Err{std::string("Codex app-server closed before responding")};
  // A successful reading without an account removes the held account, while the failed Codex
  // reading keeps its own. That is why one account is left below.
  claude = QuotaReading{{claude_window(25)}, std::nullopt};
  now = kRefreshNow + 300;
  const QuotaSnapshot got = refresh();
  EXPECT_EQ(got.windows, (std::vector<QuotaWindow>{codex_window(10), claude_window(25)}));
  EXPECT_EQ(got.accounts, std::vector<QuotaAccount>{kCodexAccount});
  EXPECT_EQ(got.codex_error, "Codex app-server closed before responding");
  EXPECT_EQ(got.claude_error, std::nullopt);
  // Only Claude Code's fresh window made a point.
  ASSERT_EQ(got.history.size(), 3u);
  // The first refresh gave points 0 and 1. The kept Codex window adds none, since its 10 was not
  // observed again at the new time.
  EXPECT_EQ(got.history[2],
            (QuotaPoint{"claude", "weekly_all:all:", kRefreshNow + 300, 25, kReset}));
}

TEST_F(QuotaRefreshTest, CrossingABandNotifiesOnce) {
  using Posted = std::vector<std::pair<std::string, std::string>>;
  // A first reading never notifies, whatever it holds.
  codex = QuotaReading{{codex_window(100)}, std::nullopt};
  refresh(true);
  EXPECT_TRUE(shell.notifications().empty());

  // Available again in the next period: level 0, built but never shown.
  codex = QuotaReading{{codex_window(70, kLater)}, std::nullopt};
  refresh(true);
  refresh(true);
  EXPECT_TRUE(shell.notifications().empty());

  codex = QuotaReading{{codex_window(92, kLater)}, std::nullopt};
  refresh(true);
  // 100 - 92 leaves 8%, and kLater is 09:00 plus 5 hours.
  const Posted one = {{"Codex · 5-hour limit", "8% left · resets Sun 14:00"}};
  EXPECT_EQ(shell.notifications(), one);
  refresh(true);  // the same band again
  EXPECT_EQ(shell.notifications(), one);

  // Stored without notifications: the next refresh compares with it.
  codex = QuotaReading{{codex_window(100, kLater)}, std::nullopt};
  // The 100 becomes the held reading although nothing is posted. The 95 that follows is then a
  // step down from it, not a step up from the 92 that was notified.
  refresh(false);
  codex = QuotaReading{{codex_window(95, kLater)}, std::nullopt};
  refresh(true);
  EXPECT_EQ(shell.notifications(), one);

  // The quota switch off: nothing is posted.
  codex = QuotaReading{{codex_window(100, kLater)}, std::nullopt};
  Settings s = settings_snapshot(state);
  // The switch wins over the notify argument: in the monitor test a step from 92 to 100 posts,
  // while here the step from 95 to 100 does not.
  s.notify.quota = false;
  ASSERT_TRUE(store_settings(state, s).ok());
  refresh(true);
  EXPECT_EQ(shell.notifications(), one);
}

TEST_F(QuotaRefreshTest, NotificationsArePostedWithTheStateFree) {
  // The window's shell shows a notification on its own thread and waits
  // for it; that thread answers the page's snapshot under the state lock,
  // so a notification posted under that lock would hold both for good.
  std::future<QuotaSnapshot> snapshot;
  bool answered = false;
  // The future is declared outside this hook because the destructor of a future from std::async
  // waits for its task. Inside, a blocked snapshot would hang the hook; outside, the hook gives up
  // after 20 seconds, and the test can fail instead of standing still.
  shell.on_notification = [&] {
    snapshot = std::async(std::launch::async, [this] { return quotas.snapshot(); });
    answered = snapshot.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  // The first reading only sets the base; the step from 70 to 92 is what posts.
  codex = QuotaReading{{codex_window(70)}, std::nullopt};
  refresh(true);
  codex = QuotaReading{{codex_window(92)}, std::nullopt};
  refresh(true);
  // Must stop the test when no notification came: the future would then have no task, and calling
  // get() on it is undefined.
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_TRUE(answered);
  snapshot.get();
}

TEST_F(QuotaRefreshTest, WithoutAHomeNothingChanges) {
  refresh();
  const QuotaSnapshot before = quotas.snapshot();
  const auto events = shell.events().size();
  has_home = false;
  // The clock moves on so that a refresh that stored its time before failing would show up as a
  // changed snapshot.
  now = kRefreshNow + 300;
  // Called directly because the refresh() helper records any failure as a test failure.
  auto failed = refresh_quota(app, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Cannot find the home directory");
  EXPECT_EQ(quotas.snapshot(), before);
  EXPECT_EQ(shell.events().size(), events);
}

TEST_F(QuotaRefreshTest, AFailedHistoryWriteLatches) {
  // A file where the data folder should be.
  write_file(dir / "data", "not a folder");
  // An unwritable history does not fail the refresh: the readings are stored and the problem is
  // reported in history_error.
  const QuotaSnapshot first = refresh();
  ASSERT_TRUE(first.history_error.has_value());
  // Finding the text at position 0 is a prefix test; the reason after it is left unchecked.
  EXPECT_EQ(first.history_error->rfind("Cannot save quota history: ", 0), 0u)
      << *first.history_error;
  EXPECT_EQ(first.windows.size(), 2u);

  // Once the folder can be written again, the file still is not: the held
  // history may lack what the file had.
  fs::remove(dir / "data");
  now = kRefreshNow + 300;
  const QuotaSnapshot second = refresh();
  EXPECT_EQ(second.history_error, first.history_error);
  // Two windows in each of two refreshes, 300 seconds apart: points still gather in memory while
  // the file is left alone.
  EXPECT_EQ(second.history.size(), 4u);
  EXPECT_FALSE(fs::exists(history_file()));
}

TEST_F(QuotaRefreshTest, TheSnapshotAnswersWhileAReaderRuns) {
  std::promise<void> reading;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  // The name is tested first, so a Claude reading does not use up the flag. The flag lets
  // set_value run once; a second call on the same promise would throw.
  before_read = [&](const std::string& name) {
    // Only the first refresh's Codex reading is held.
    if (name != "codex" || held.exchange(true)) return;
    reading.set_value();
    released.wait();
  };
  // A marker value: seeing 5 while the reader is held shows that the snapshot is still the earlier
  // one.
  quotas.with_state([](QuotaSnapshot& s) { s.refreshed_at = 5; });
  auto running = std::async(std::launch::async, [this] { return refresh_quota(app, true); });
  // Waits until the reader has really started, so the next check falls inside the reading.
  reading.get_future().wait();
  // The state lock is free while the tool runs.
  EXPECT_EQ(quotas.snapshot().refreshed_at, 5);
  // A second refresh waits for the first, then reads afresh.
  std::atomic<bool> second_done{false};
  auto second = std::async(std::launch::async, [&] {
    auto r = refresh_quota(app, true);
    second_done = true;
    return r;
  });
  EXPECT_FALSE(second_done.load());
  // The checks before this line are EXPECTs on purpose of order: a test that returned earlier
  // would destroy the futures, whose destructors wait for a reader that nobody releases.
  release.set_value();
  ASSERT_TRUE(running.get().ok());
  ASSERT_TRUE(second.get().ok());
  std::lock_guard lock(mutex);
  // Four readings, so the second refresh did not take over the results of the first.
  EXPECT_EQ(reads, (std::vector<std::string>{"codex", "claude", "codex", "claude"}));
}

TEST_F(QuotaRefreshTest, TheMonitorNotifiesFromItsSecondRefreshOn) {
  // The history cannot be saved: the monitor goes on all the same.
  write_file(dir / "data", "not a folder");
  // Known readings from before, so a first refresh with notifications would
  // post.
  quotas.with_state([](QuotaSnapshot& s) { s.windows = {codex_window(70)}; });
  codex = QuotaReading{{codex_window(92)}, std::nullopt};
  std::vector<std::chrono::seconds> pauses;
  // The callback stands in for the sleep: it moves the clock, changes the next reading and returns
  // whether to go on. The first call returns true (1 < 2) and the second false, which gives two
  // refreshes.
  quota_monitor(app, [&](std::chrono::seconds pause) {
    pauses.push_back(pause);
    now += pause.count();
    codex = QuotaReading{{codex_window(100)}, std::nullopt};
    return pauses.size() < 2;
  });
  EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{kQuotaMonitorPause, kQuotaMonitorPause}));
  EXPECT_EQ(shell.event_names(), (std::vector<std::string>(2, "quota-updated")));
  // The first refresh goes from 70 to 92 and posts nothing. The second goes from 92 to 100 and
  // posts, with the time of kReset.
  EXPECT_EQ(shell.notifications(), (std::vector<std::pair<std::string, std::string>>{
                                       {"Codex · 5-hour limit", "Used up · back Sun 09:00"}}));
  EXPECT_TRUE(quotas.snapshot().history_error.has_value());
  EXPECT_EQ(quotas.snapshot().history.size(), 4u);
}

}  // namespace
}  // namespace velorin
