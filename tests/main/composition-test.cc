/*
 * Runs the composed program without a desktop, with its home and configuration in a temporary
 * folder, and checks that commands, settings, scans, wiring and update checks are connected. State
 * is attached either by attach_headless or through the options of the desktop setup, whose
 * register_state the test calls itself; until then no command is known. Commands go through
 * dispatch and come back as one line of text, while the messages pushed to the shell are collected
 * by name.
 */
#include "main/composition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/wake_channel.h"
#include "commands/harness_commands.h"
#include "core/app_state.h"
#include "core/headless_shell.h"
#include "core/loops.h"
#include "self_update/app_update.h"
#include "self_update/release_fixture.h"
#include "support/loopback_http.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Turns a reply into a line starting with "ok " or "error ". The promise takes one value, so a
// command must reply exactly once; get() waits for that reply and can be called once.
class CompositionAnswer : public CommandResponder {
 public:
  void reply_ok(std::string json) override { promise_.set_value("ok " + json); }
  void reply_error(std::string message) override { promise_.set_value("error " + message); }
  std::string get() { return future_.get(); }

 private:
  std::promise<std::string> promise_;
  // Made from promise_, which therefore has to be declared above it.
  std::future<std::string> future_ = promise_.get_future();
};

// The member order matters: the folder exists and both variables point into it before the shell
// and the composition are built, and they are undone only after those are destroyed.
struct CompositionFixture {
  explicit CompositionFixture(UpdateChannel update_channel = built_in_update_channel())
      : app{"dev.velorin.composition-test", "9.9.9", std::move(update_channel)} {}

  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  std::mutex mutex;
  std::vector<std::string> events;
  HeadlessShell shell{[this](const PushedMessage& m) {
    std::lock_guard lock(mutex);
    events.push_back(m.name);
  }};
  Composition app;

  // Sends one command; the answer line, or "unknown" when no command is
  // known.
  std::string call(std::string name) {
    // An unknown command returns before get(), which would otherwise wait for ever for a reply
    // that nobody sends.
    auto answer = std::make_shared<CompositionAnswer>();
    if (!app.dispatch(CommandRequest{std::move(name), "{}", answer, nullptr})) return "unknown";
    return answer->get();
  }
};

TEST(Composition, NoCommandIsKnownBeforeTheStateIsAttached) {
  CompositionFixture f;
  EXPECT_EQ(f.call("get_settings"), "unknown");
  f.app.scan_now();  // nothing to wake, and no failure
  EXPECT_EQ(f.app.state(), nullptr);
}

TEST(Composition, TheHeadlessStartReadsTheSettingsOfItsIdentifier) {
  CompositionFixture f;
  // Written before the state is attached, in the folder named after the identifier, so the value
  // found below can only come from that file.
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
  CompositionFixture f;
  SetupOptions options = f.app.setup_options(f.shell, true);
  EXPECT_EQ(options.identifier, "dev.velorin.composition-test");
  EXPECT_TRUE(options.hidden);

  auto state = new_app_state(f.dir / "home", f.dir / "config/dev.velorin.composition-test");
  // Takes the place of attach_headless here: from this call on commands are known, and
  // get_snapshot answers null because no scan has run.
  options.register_state(state);
  EXPECT_EQ(f.app.state(), state);
  EXPECT_EQ(f.call("get_snapshot"), "ok null");

  // The background loop's scan: events for the page and a stored Snapshot.
  ASSERT_TRUE(options.work.scan(*state, false).ok());
  {
    // Held for the comparison only and released before the next command, because the shell's
    // callback takes the same mutex.
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.events, (std::vector<std::string>{"scan-started", "scan-finished"}));
  }
  EXPECT_TRUE(f.call("get_snapshot").starts_with(R"(ok {"scannedAt":)"));
}

TEST(Composition, TheWiringLoopOfTheDesktopSetupPutsADeletedLinkBackAndAsksForAScan) {
  CompositionFixture f;
  // A CODEX_HOME inherited from the surrounding environment could lead the wiring to a folder
  // outside the temporary home.
  ScopedEnv codex_home{"CODEX_HOME", std::nullopt};
  SetupOptions options = f.app.setup_options(f.shell, true);
  auto state = new_app_state(f.dir / "home", f.dir / "config/dev.velorin.composition-test");
  options.register_state(state);
  ASSERT_EQ(f.call("harness_create").substr(0, 6), "error ");  // "path" is required
  auto created = create_and_wire_harness(*state, "~/harness");
  ASSERT_TRUE(created.ok()) << created.error();
  // Attached after the harness is made, so whatever arrives comes from the two passes below.
  auto [sender, receiver] = make_wake_channel();
  state->set_wake_sender(std::move(sender));

  const auto link = f.dir / "home" / ".agents" / "skills" / "using-velorin";
  // Deleting one link is the difference that the first pass has to notice and put right.
  std::filesystem::remove(link);
  wiring_pass(*state, options.work.keep_wiring);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(receiver.try_recv(), std::optional<std::uint8_t>(kWakeScanNow));
  // In step now: the next pass asks for nothing.
  wiring_pass(*state, options.work.keep_wiring);
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(Composition, TheUpdateCheckTakesTheChannelTheCompositionWasGiven) {
  // Keeps the request to the local server from being sent through a proxy set in the environment.
  ScopedEnv no_proxy{"no_proxy", "127.0.0.1"};
  testing::LoopbackHttp server;
  testing::ReleaseKey key;
  // 9.10.0 is newer than 9.9.9 only when the parts are compared as numbers: 10 is above 9, while
  // as text "1" sorts before "9".
  server.serve("/velorin/latest.json",
               {.body = R"({"version":"9.10.0","url":"http://127.0.0.1:9/v","signature":"c2ln"})"});
  {
    // A channel whose release is this program: the check asks its endpoint.
    CompositionFixture f(UpdateChannel{"dev.velorin.composition-test",
                                       server.url("/velorin/latest.json"), key.public_key()});
    ASSERT_TRUE(f.app.attach_headless(f.shell).ok());
    // The offered version comes from the server and the current one from the fixture; the served
    // answer has no notes or date, so both are null.
    EXPECT_EQ(f.call("check_app_update"),
              R"(ok {"currentVersion":"9.9.9","version":"9.10.0","notes":null,"date":null})");
  }
  {
    // The build's own channel names the release program, not this one.
    CompositionFixture f;
    ASSERT_TRUE(f.app.attach_headless(f.shell).ok());
    EXPECT_EQ(f.call("check_app_update"), "error Only the installed Velorin updates itself.");
  }
  // One request for two checks: the refused one never reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velorin
