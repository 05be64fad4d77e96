/*
 * Runs scans whose result is prepared with set_next(), and checks what the driver does around
 * them: the events it sends, the Snapshot it stores, the tray count, the approvals it applies and
 * the notifications it shows. A scan is started either by the `scan` command or by run_scan(),
 * whose flag marks a background scan. Scans in one test build on each other, because notifications
 * depend on the Snapshot stored before, so the order of the set_next() and scan calls matters. The
 * last two tests hold a scan or a lock in place to show which commands still answer meanwhile.
 */
#include "commands/scan_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "commands/command_fixture.h"
#include "support/findings.h"

namespace velorin {
namespace {

using testing::CommandFixture;
using testing::finding;
using testing::read_file;
using testing::write_file;

// Adds a labelled record for every host in the order of `kAllHosts`, so tests can pick hosts by
// index.
Snapshot snapshot_with(std::vector<Finding> findings) {
  Snapshot s;
  s.findings = std::move(findings);
  for (Host h : kAllHosts) {
    HostRecord r;
    r.host = h;
    r.label = std::string(host_label(h));
    s.hosts.push_back(r);
  }
  return s;
}

// Needed wherever a test expects a tray count or a notification: with the code off the count is
// empty and nothing is shown.
Settings code_on() {
  Settings s;
  s.velorin_code = true;
  return s;
}

TEST(ScanDriver, EmitsStartedThenFinishedWithTheStoredSnapshot) {
  CommandFixture f(code_on());
  f.set_next(snapshot_with({finding("a", "A", true), finding("b", "B", false)}));
  const auto answer = f.call("scan");
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto events = f.shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (testing::RecordingShell::Event{"scan-started", "null"}));
  EXPECT_EQ(events[1].name, "scan-finished");
  // The event, the reply and the later get_snapshot all carry the same text, so the page may use
  // whichever it gets.
  EXPECT_EQ(events[1].payload, answer.text);
  EXPECT_EQ(f.wiring_passes.load(), 1);
  EXPECT_EQ(f.call("get_snapshot"), testing::ok(answer.text));
  // Both findings are unreviewed, so both count, although they differ in their last argument.
  EXPECT_EQ(f.shell.tray_counts(), (std::vector<std::optional<std::uint64_t>>{2}));
  // A scan started by a command never notifies.
  EXPECT_TRUE(f.shell.notifications().empty());
}

TEST(ScanDriver, AppliesApprovalsAndStoredToolChecks) {
  CommandFixture f(code_on());
  std::filesystem::create_directories(f.state.config_folder());
  // Gives the three findings one state each: the stored hash for `a` matches, the one for `b` is
  // out of date, and `c` has no entry.
  write_file(f.state.validations_path(),
             R"({"a":{"hash":"h","validatedAt":"2026-01-01T00:00:00Z","note":"ok"},)"
             R"("b":{"hash":"old","validatedAt":"2026-01-02T00:00:00Z","note":null}})");
  // The entries go by host position: only the second host has a stored check, and it reports
  // 9.9.9.
  f.state.tool_checks().replace(
      {std::nullopt, StoredToolCheck{"9.9.9", "2026-02-02T00:00:00Z", std::nullopt}, std::nullopt});
  Snapshot next =
      snapshot_with({finding("a", "A", true), finding("b", "B", true), finding("c", "C", true)});
  // An installed version older than the stored 9.9.9, so that an update is available for this
  // host.
  next.hosts[1].tool.version = "1.0.0";
  f.set_next(next);

  auto scanned = run_scan(f.ctx, false);
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  const auto& got = scanned->findings;
  EXPECT_EQ(got[0].review, ReviewState::Validated);
  EXPECT_EQ(got[0].note, "ok");
  EXPECT_EQ(got[1].review, ReviewState::Changed);
  // A changed finding keeps the date of its old approval, so the page can still tell when it was
  // given.
  EXPECT_EQ(got[1].validated_at, "2026-01-02T00:00:00Z");
  EXPECT_EQ(got[2].review, ReviewState::Unreviewed);
  EXPECT_EQ(scanned->hosts[1].tool.latest, "9.9.9");
  EXPECT_TRUE(scanned->hosts[1].tool.update_available);
  EXPECT_EQ(scanned->hosts[0].tool.latest, std::nullopt);
  // An approval that no longer matches counts like none at all: `b` and `c` make 2, and `a` is
  // left out.
  EXPECT_EQ(f.shell.tray_counts().back(), 2u);
}

TEST(ScanDriver, FailuresKeepThePreviousSnapshot) {
  CommandFixture f;
  f.set_next(snapshot_with({finding("a", "A", true)}));
  const auto first = f.call("scan");
  ASSERT_TRUE(first.ok);

  struct Case {
    const char* what;
    std::function<void()> crash;
    std::string validations;  // written to validations.json when not empty
    std::string want;
  };
  const std::string validations_path = f.state.validations_path().string();
  // An exception that is not a std::exception has no message to show, so the second answer ends
  // right after the colon and space.
  const Case cases[] = {
      {"exception", [] { throw std::runtime_error("stage broke"); }, "",
       "the scan crashed: stage broke"},
      {"silent exception", [] { throw 42; }, "", "the scan crashed: "},
  };
  for (const auto& c : cases) {
    {
      // The scan steps may read `crash` on another thread. The lock ends with this block, before
      // the scan is started.
      std::lock_guard lock(f.next_mutex);
      f.crash = c.crash;
    }
    if (!c.validations.empty()) write_file(validations_path, c.validations);
    // The shell keeps its records across the first scan and both cases, so each case checks only
    // what was added since these counts.
    const auto events_before = f.shell.events().size();
    const auto tray_before = f.shell.tray_counts().size();

    EXPECT_EQ(f.call("scan"), testing::error(c.want)) << c.what;
    const auto events = f.shell.events();
    // A failed scan still adds exactly two events, so each `scan-started` gets its ending.
    ASSERT_EQ(events.size(), events_before + 2) << c.what;
    EXPECT_EQ(events[events_before].name, "scan-started");
    EXPECT_EQ(events[events_before + 1],
              (testing::RecordingShell::Event{"scan-failed", json::encode_compact(c.want)}));
    // The answer is still the first scan's Snapshot, to the letter, and the tray is not updated
    // either.
    EXPECT_EQ(f.call("get_snapshot"), testing::ok(first.text)) << c.what;
    EXPECT_EQ(f.shell.tray_counts().size(), tray_before) << c.what;
    if (!c.validations.empty()) {
      EXPECT_EQ(read_file(validations_path), c.validations);
    }
  }
}

// An unusable validations file does not fail the scan: the Snapshot comes
// with a scan error naming it first, every finding unreviewed, and the file
// stays as it was for the user to mend.
TEST(ScanDriver, AnUnusableValidationsFileIsAFindingOfTheScan) {
  CommandFixture f(code_on());
  std::filesystem::create_directories(f.state.config_folder());
  const std::string validations_path = f.state.validations_path().string();
  const std::string broken = "{\n  \"a\": {\n    \"hash\" 1\n  }\n}";
  write_file(validations_path, broken);
  f.set_next(snapshot_with({finding("a", "A", true)}));

  auto scanned = run_scan(f.ctx, false);
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  // One finding for the unusable file and one for `a`, which is still reported.
  ASSERT_EQ(scanned->findings.size(), 2u);
  const Finding& error = scanned->findings[0];
  EXPECT_EQ(error.id, "global|scanError|validations");
  EXPECT_NE(error.detail.find(validations_path + " is not valid (the problem is on line 3)"),
            std::string::npos)
      << error.detail;
  EXPECT_EQ(scanned->findings[1].id, "a");
  EXPECT_EQ(scanned->findings[1].review, ReviewState::Unreviewed);
  EXPECT_EQ(read_file(validations_path), broken);
  const auto events = f.shell.events();
  ASSERT_FALSE(events.empty());
  // The scan ends as finished, so the page gets the problem as a finding and not as a failed scan.
  EXPECT_EQ(events.back().name, "scan-finished");
}

TEST(ScanDriver, OnlyBackgroundScansAfterAnEarlierSnapshotNotify) {
  CommandFixture f(code_on());
  f.set_next(snapshot_with({finding("ok", "Fine", true)}));
  // The first background scan has nothing to compare with.
  ASSERT_TRUE(run_scan(f.ctx, true).ok());
  EXPECT_TRUE(f.shell.notifications().empty());

  // Brings a new error, but through a command's scan, so it stays silent.
  f.set_next(snapshot_with({finding("ok", "Fine", true), finding("err", "Broken link", false),
                            finding("new", "New skill", true)}));
  ASSERT_TRUE(run_scan(f.ctx, false).ok());  // a command's scan: silent
  EXPECT_TRUE(f.shell.notifications().empty());

  // `err2` was in no earlier Snapshot, so it is the one new error. That `err` has gone does not
  // count.
  f.set_next(snapshot_with({finding("ok", "Fine", true), finding("err2", "Drift", false)}));
  ASSERT_TRUE(run_scan(f.ctx, true).ok());
  EXPECT_EQ(f.shell.notifications(),
            (std::vector<std::pair<std::string, std::string>>{{"1 new error", "Drift"}}));

  // Level 0 (no new error) is never shown.
  f.set_next(snapshot_with({finding("ok", "Fine", true), finding("err2", "Drift", false),
                            finding("n1", "One", true), finding("n2", "Two", true)}));
  ASSERT_TRUE(run_scan(f.ctx, true).ok());
  // Still the one from before: `err2` is already known, and `n1` and `n2` are new but not errors.
  EXPECT_EQ(f.shell.notifications().size(), 1u);
}

TEST(ScanDriver, NoNotificationWhenTheSwitchIsOffOrTheCodeIsOff) {
  Settings quiet = code_on();
  quiet.notify.findings = false;
  // Two separate reasons for silence: the findings switch off with the code on, and default
  // settings, where the code is off.
  for (const Settings& settings : {quiet, Settings{}}) {
    CommandFixture f(settings);
    // An empty first scan provides the earlier Snapshot. Without it the second scan would stay
    // silent anyway, and the test would show nothing about the settings.
    f.set_next(snapshot_with({}));
    ASSERT_TRUE(run_scan(f.ctx, true).ok());
    f.set_next(snapshot_with({finding("err", "Broken", false)}));
    ASSERT_TRUE(run_scan(f.ctx, true).ok());
    EXPECT_TRUE(f.shell.notifications().empty());
    // The notification switch does not affect the tray, which still shows 1. With the code off
    // there is no count.
    EXPECT_EQ(f.shell.tray_counts().back(),
              settings.velorin_code ? std::optional<std::uint64_t>(1) : std::nullopt);
  }
}

// While a scan builds its Snapshot it holds only the scan lock: every other
// command answers from the previous state, and a second scan waits for the
// first and then runs its own.
TEST(ScanDriver, CommandsKeepAnsweringWhileAScanRuns) {
  CommandFixture f(code_on());
  f.set_next(snapshot_with({finding("a", "A", true)}));
  const auto first = f.call("scan");
  ASSERT_TRUE(first.ok);
  std::filesystem::create_directories(f.dir.path() / "home");
  write_file(f.dir.path() / "note.txt", "hello");

  // Set only after the first scan, which would otherwise stop at the gate while the test waits for
  // its answer.
  f.hold_scan = true;
  // start() hands back a future at once, where call() would wait for a scan that cannot go on
  // until the gate is released.
  auto running = f.start("scan");
  f.scan_gate.wait_for_arrivals(1);  // the scan lock is held now
  // Started only after the first scan has reached the gate, which fixes which of the two holds the
  // lock and which one waits.
  auto queued = f.start("scan");

  EXPECT_EQ(f.call("get_snapshot"), testing::ok(first.text));
  const auto validated = f.call("validate", R"({"ids":["a"],"note":"seen"})");
  EXPECT_TRUE(validated.ok) << validated.text;
  EXPECT_TRUE(f.call("unvalidate", R"({"ids":["a"]})").ok);
  EXPECT_TRUE(f.call("get_settings").ok);
  EXPECT_TRUE(f.call("app_info").ok);
  EXPECT_EQ(
      f.call("read_text",
             R"({"path":)" + json::encode_compact((f.dir.path() / "note.txt").string()) + "}"),
      testing::ok(R"("hello")"));
  const auto saved = f.call("save_settings", R"({"settings":[true,[],"",5,[true,true,true],)"
                                             R"("dark","warm","geist",[],"en",true]})");
  EXPECT_TRUE(saved.ok) << saved.text;

  // The queued scan has not started: only the running one has begun.
  EXPECT_EQ(f.shell.event_names(),
            (std::vector<std::string>{"scan-started", "scan-finished", "scan-started"}));
  f.scan_gate.release();
  // Arrivals are counted over the whole test, so 2 means that the queued scan has now reached the
  // gate. Waiting for it makes sure the second release meets a scan that is held there.
  f.scan_gate.wait_for_arrivals(2);
  f.scan_gate.release();
  const auto a = running.get();
  const auto b = queued.get();
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.text, b.text);  // each has the Snapshot of its own scan
  EXPECT_EQ(f.shell.event_names(),
            (std::vector<std::string>{"scan-started", "scan-finished", "scan-started",
                                      "scan-finished", "scan-started", "scan-finished"}));
  // The queued scan finished last, so its Snapshot is the stored one.
  EXPECT_EQ(f.call("get_snapshot"), testing::ok(b.text));
}

// The validations lock serialises validate, unvalidate and the storing step
// of a scan, and nothing else: reading commands answer while it is held.
TEST(ScanDriver, ReadingCommandsDoNotWaitForTheValidationsLock) {
  CommandFixture f(code_on());
  f.set_next(snapshot_with({finding("a", "A", true)}));
  const auto first = f.call("scan");
  ASSERT_TRUE(first.ok);
  // Declared outside the block so that it can be waited for after the lock is released.
  std::shared_future<testing::Answer> pending;
  {
    std::lock_guard held(f.state.validations_lock());
    // This must be start(): call() would wait for validate while this thread holds the lock that
    // validate needs, and neither could go on.
    pending = f.start("validate", R"({"ids":["a"]})");
    EXPECT_EQ(f.call("get_snapshot"), testing::ok(first.text));
    EXPECT_TRUE(f.call("get_settings").ok);
    EXPECT_TRUE(f.call("get_settings_error").ok);
    EXPECT_TRUE(f.call("app_info").ok);
    // Saving settings writes, but it does not take the validations lock either.
    EXPECT_TRUE(f.call("save_settings", R"({"settings":[true,[],"",5,[true,true,true],)"
                                        R"("dark","warm","geist",[],"en",true]})")
                    .ok);
  }
  // With the lock released, the waiting validate goes through.
  EXPECT_TRUE(pending.get().ok);
}

}  // namespace
}  // namespace velorin
