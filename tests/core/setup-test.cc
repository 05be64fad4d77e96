/*
 * Runs setup_app against a headless desktop and checks which steps it takes, in what order, and
 * what happens when one of them fails. SetupRun gives a test its own folders, environment and
 * options, whose callbacks append lines to a list of steps, and StepShell adds the tray and window
 * steps to the same list. The scan notes itself from its own thread, so the list is guarded by a
 * mutex, and the tests in which a scan starts wait for it before they end.
 */
#include "core/setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/headless_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The scan loop ends at its first wait, the wiring loop before its first pass.
class StopAtOnceClock : public LoopClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  WakeWait wait(WakeReceiver&, TimePoint) override { return {WakeWait::Kind::Closed, 0}; }
  bool pause(std::chrono::seconds) override { return false; }
};

// A headless desktop that notes its tray and window steps and can fail them.
class StepShell : public HeadlessShell {
 public:
  explicit StepShell(std::function<void(std::string)> note)
      : HeadlessShell([](const PushedMessage&) {}), note_(std::move(note)) {}

  // While this is unset the step goes on to HeadlessShell; a text makes the step return that error
  // instead.
  std::optional<std::string> tray_error;
  std::optional<std::string> window_error;

  std::optional<std::string> create_tray() override {
    // Noted before the error check, so a step that fails still appears in the list.
    note_("tray");
    if (tray_error) return tray_error;
    return HeadlessShell::create_tray();
  }
  std::optional<std::string> build_main_window(Theme theme, bool visible) override {
    note_(std::string("window ") + std::string(json::enum_name(theme)) +
          (visible ? " shown" : " hidden"));
    if (window_error) return window_error;
    return HeadlessShell::build_main_window(theme, visible);
  }

 private:
  std::function<void(std::string)> note_;
};

// The callbacks capture `this`, so a SetupRun must outlive the scan's use of it; waiting on
// `scanned` ensures that.
struct SetupRun {
  TempDir dir;
  // The variables are built after `dir`, whose path they use, and destroyed before it.
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  // The shell is built before `mutex` and `steps`, so this callback must not run until SetupRun is
  // complete.
  StepShell shell{[this](std::string step) { note(std::move(step)); }};
  std::mutex mutex;
  std::vector<std::string> steps;
  // Shared with the scan thread, which may still be leaving `set_value`.
  std::shared_ptr<std::promise<void>> scanned_promise = std::make_shared<std::promise<void>>();
  std::shared_future<void> scanned = scanned_promise->get_future().share();
  SetupOptions options;
  MessageLanguage saved_language = current_language();

  // Called from the test's thread and from the scan thread. The mutex is not recursive, so a test
  // must not trigger a step while it holds the lock.
  void note(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }

  SetupRun() {
    options.identifier = "dev.velorin.test";
    options.clock = std::make_shared<StopAtOnceClock>();
    options.register_state = [this](std::shared_ptr<AppState> state) {
      note("state " + state->config_folder().string());
    };
    options.load_quota_state = [this](const fs::path& folder) { note("quota " + folder.string()); };
    options.load_sessions_state = [this](const fs::path& folder) {
      note("sessions " + folder.string());
    };
    // The step is noted before the promise is set, so a test that returns from `scanned.wait()`
    // finds it in the list. A promise takes one value and a second `set_value` throws, so the loop
    // has to end after one scan.
    options.work.scan = [this, done = scanned_promise](AppState&, bool) -> Status<std::string> {
      note("scan");
      done->set_value();
      return {};
    };
    options.more_threads = {[this]() -> Status<std::string> {
                              note("quota-monitor");
                              return {};
                            },
                            [this]() -> Status<std::string> {
                              note("session-status");
                              return {};
                            }};
  }
  // The language is kept outside this object, so it is put back for the tests that follow.
  ~SetupRun() { set_current_language(saved_language); }
};

TEST(Setup, BuildsEverythingInOrder) {
  SetupRun run;
  write_file(run.dir / "config/dev.velorin.test/settings.json", "{\"theme\": \"dark\"}");
  run.options.hidden = true;
  auto state = setup_app(run.shell, run.options);
  ASSERT_TRUE(state.ok()) << state.error();
  run.scanned.wait();
  std::lock_guard lock(run.mutex);
  const fs::path config = run.dir / "config/dev.velorin.test";
  const std::vector<std::string> expected = {
      "state " + config.string(),
      // quota-history.json lies in the data folder.
      "quota " + (run.dir / "data/dev.velorin.test").string(),
      "sessions " + (run.dir / "data/dev.velorin.test/sessions").string(),
      "tray",
      "window dark hidden",
      "quota-monitor",
      "session-status",
      "scan",
  };
  // The scan runs on its own thread: it may come at any point after the window.
  std::vector<std::string> without_scan = run.steps, expected_without_scan = expected;
  std::erase(without_scan, "scan");
  std::erase(expected_without_scan, "scan");
  EXPECT_EQ(without_scan, expected_without_scan);
  // Seven steps remain without the scan and the total must be eight, so this proves that the scan
  // ran exactly once.
  EXPECT_EQ(run.steps.size(), expected.size());
  EXPECT_EQ((*state)->home(), run.dir / "home");
}

TEST(Setup, TheShellBuildsTheTrayAndTheWindow) {
  SetupRun run;
  write_file(run.dir / "config/dev.velorin.test/settings.json", "{\"theme\": \"light\"}");
  auto state = setup_app(run.shell, run.options);
  ASSERT_TRUE(state.ok()) << state.error();
  run.scanned.wait();
  EXPECT_TRUE(run.shell.tray_created());
  EXPECT_EQ(run.shell.window_theme(), Theme::Light);
  EXPECT_TRUE(run.shell.window_visible());
}

TEST(Setup, ATrayFailureIsPrintedAndPassedOver) {
  SetupRun run;
  run.shell.tray_error = "no status notifier host";
  ::testing::internal::CaptureStderr();
  auto state = setup_app(run.shell, run.options);
  // Fetching the text also ends the capture, so the failure messages of later checks reach
  // standard error again.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "cannot create the tray icon, continuing without it: no status notifier host\n");
  ASSERT_TRUE(state.ok());
  run.scanned.wait();
}

TEST(Setup, AWindowFailureStopsSetupBeforeTheThreads) {
  SetupRun run;
  run.shell.window_error = "cannot create the main window";
  auto state = setup_app(run.shell, run.options);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "cannot create the main window");
  // There is no wait on `scanned` here: no scan is started, so it would block forever.
  std::lock_guard lock(run.mutex);
  EXPECT_EQ(std::count(run.steps.begin(), run.steps.end(), "quota-monitor"), 0);
  EXPECT_EQ(std::count(run.steps.begin(), run.steps.end(), "scan"), 0);
}

TEST(Setup, AThreadThatCannotStartIsFatal) {
  SetupRun run;
  // Placed first in the list, so its error must keep the quota-monitor entry behind it from being
  // called.
  run.options.more_threads.insert(run.options.more_threads.begin(), []() -> Status<std::string> {
    return Err{std::string("Resource temporarily unavailable (os error 11)")};
  });
  auto state = setup_app(run.shell, run.options);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "Resource temporarily unavailable (os error 11)");
  run.scanned.wait();  // the scan thread had been started before
  std::lock_guard lock(run.mutex);
  EXPECT_EQ(std::count(run.steps.begin(), run.steps.end(), "quota-monitor"), 0);
}

}  // namespace
}  // namespace velorin
