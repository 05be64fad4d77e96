#include "main/composition.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/headless_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

class Answer : public CommandResponder {
 public:
  void reply_ok(std::string json) override { promise_.set_value("ok " + json); }
  void reply_error(std::string message) override { promise_.set_value("error " + message); }
  std::string get() { return future_.get(); }

 private:
  std::promise<std::string> promise_;
  std::future<std::string> future_ = promise_.get_future();
};

struct Fixture {
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  std::mutex mutex;
  std::vector<std::string> events;
  HeadlessShell shell{[this](const PushedMessage& m) {
    std::lock_guard lock(mutex);
    events.push_back(m.name);
  }};
  Composition app{"dev.velorin.composition-test", "9.9.9"};

  // Sends one command; the answer line, or "unknown" when no command is
  // known.
  std::string call(std::string name) {
    auto answer = std::make_shared<Answer>();
    if (!app.dispatch(CommandRequest{std::move(name), "{}", answer, nullptr})) return "unknown";
    return answer->get();
  }
};

TEST(Composition, NoCommandIsKnownBeforeTheStateIsAttached) {
  Fixture f;
  EXPECT_EQ(f.call("get_settings"), "unknown");
  f.app.scan_now();  // nothing to wake, and no failure
  EXPECT_EQ(f.app.state(), nullptr);
}

TEST(Composition, TheHeadlessStartReadsTheSettingsOfItsIdentifier) {
  Fixture f;
  write_file(f.dir / "config/dev.velorin.composition-test/settings.json",
             R"({"scanIntervalMinutes": 42})");
  ASSERT_TRUE(f.app.attach_headless(f.shell).ok());
  const std::string settings = f.call("get_settings");
  EXPECT_NE(settings.find(R"("scanIntervalMinutes":42)"), std::string::npos) << settings;
  const std::string info = f.call("app_info");
  EXPECT_TRUE(info.starts_with(R"(ok {"version":"9.9.9","configDir":)")) << info;
  EXPECT_EQ(f.app.commands()->identifier, "dev.velorin.composition-test");
}

TEST(Composition, TheDesktopSetupAttachesTheStateAndScansThroughTheScanDriver) {
  Fixture f;
  SetupOptions options = f.app.setup_options(f.shell, true);
  EXPECT_EQ(options.identifier, "dev.velorin.composition-test");
  EXPECT_TRUE(options.hidden);

  auto state = new_app_state(f.dir / "home", f.dir / "config/dev.velorin.composition-test");
  options.register_state(state);
  EXPECT_EQ(f.app.state(), state);
  EXPECT_EQ(f.call("get_snapshot"), "ok null");

  // The background loop's scan: events for the page and a stored Snapshot.
  ASSERT_TRUE(options.work.scan(*state, false).ok());
  {
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.events, (std::vector<std::string>{"scan-started", "scan-finished"}));
  }
  EXPECT_TRUE(f.call("get_snapshot").starts_with(R"(ok {"scannedAt":)"));
}

}  // namespace
}  // namespace velorin
