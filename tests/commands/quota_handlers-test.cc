// The quota commands over the composed core, with fake Codex and Claude Code
// tools, and the command driver run as a child.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "base/json/json.h"
#include "build_config.h"
#include "commands/command_fixture.h"
#include "core/headless_shell.h"
#include "main/composition.h"
#include "platform/proc.h"
#include "quota/quota.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;
using testing::read_file;
using testing::ScopedEnv;

// The Codex app-server answers the limits of one 5-hour window and an
// account; Claude Code's usage report holds one weekly limit.
const std::string kScenario =
    "when codex -c approval_policy=never -c features.plugins=false -s read-only -a never "
    "app-server\n"
    "read-line\n"
    "stdout {\"id\":1,\"result\":{}}\\n\n"
    "read-line\n"
    "read-line\n"
    "stdout {\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":42,"
    "\"windowDurationMins\":300,\"resetsAt\":1800000000}}}}\\n\n"
    "read-line\n"
    "stdout {\"id\":3,\"result\":{\"account\":{\"email\":\"me@example.com\","
    "\"planType\":\"plus\"}}}\\n\n"
    "sleep 30\n"
    "when claude -p /usage --output-format stream-json --verbose --no-session-persistence "
    "--setting-sources ...\n"
    "stdout {\"type\":\"result\",\"usage_report\":{\"rate_limits\":{\"limits\":[{\"kind\":"
    "\"weekly_all\",\"group\":\"all\",\"percent\":30,\"resets_at\":\"2027-01-01T00:00:00Z\"}]}}}"
    "\\n\n"
    "exit 0\n";

// Lists the `provider` of each entry in the array under `key`, in array order and with repeats
// kept, so comparing the result checks order and number as well as names. The key must exist and
// each entry must have a provider, because both lookups are dereferenced directly.
std::vector<std::string> providers_of(const json::Value& snapshot, const char* key) {
  std::vector<std::string> out;
  for (const json::Value& item : snapshot.find(key)->items())
    out.emplace_back(item.find("provider")->text());
  return out;
}

// Turns a callback answer into one a test can wait for: either reply method fulfils the promise
// that get() waits on. Use one object per request, since a promise takes a single value and get()
// uses the future up.
class Reply : public CommandResponder {
 public:
  void reply_ok(std::string json) override { promise_.set_value({true, std::move(json)}); }
  void reply_error(std::string message) override {
    promise_.set_value({false, std::move(message)});
  }
  // Waits without a time limit. QuotaCommands::call() keeps its own pointer to the Reply, so a
  // handler that drops the request unanswered shows up as a hang here, not as a broken promise.
  testing::Answer get() { return future_.get(); }

 private:
  std::promise<testing::Answer> promise_;
  // Has to stay below `promise_`: members are initialised in declaration order, and this one is
  // made from it.
  std::future<testing::Answer> future_ = promise_.get_future();
};

// The core as the desktop and the command driver compose it, over a home
// with both fake tools.
class QuotaCommands : public ::testing::Test {
 protected:
  // The tools and their scenario are in place before the shell is attached, so whatever the core
  // starts from then on finds them. EXPECT is used because the ASSERT macros cannot be used in a
  // constructor.
  QuotaCommands() {
    tools.install_copy("codex", ".local/bin");
    tools.install_copy("claude", ".local/bin");
    tools.scenario(kScenario);
    EXPECT_TRUE(app.attach_headless(shell).ok());
  }

  // Runs a command through the composed dispatcher and blocks until it is answered, so calls made
  // one after another in a test do not overlap.
  testing::Answer call(std::string name, std::string args = "{}") {
    auto reply = std::make_shared<Reply>();
    EXPECT_TRUE(app.dispatch(CommandRequest{std::move(name), std::move(args), reply, nullptr}));
    return reply->get();
  }

  // Waits until the page has been sent `n` snapshots; returns the last.
  std::string wait_for_updates(std::size_t n) {
    // The predicate also covers updates that came before the wait began. `n` must be at least 1,
    // as back() needs an element, and the result may be later than the nth when more have arrived.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return updates.size() >= n; });
    return updates.back();
  }

  // The order of these members matters. The environment needs the tools' home, the shell's
  // callback uses the mutex, the condition and the list, and `app` comes last so that it is
  // destroyed first, while all that it may still push to is alive.
  FakeToolHome tools;
  ScopedEnv config{"XDG_CONFIG_HOME", (tools.home() / "config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (tools.home() / "data").string()};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> updates;
  HeadlessShell shell{[this](const PushedMessage& m) {
    // Other messages are skipped so that the length of `updates` counts quota pushes alone.
    if (m.name != "quota-updated") return;
    std::lock_guard lock(mutex);
    updates.push_back(m.payload);
    changed.notify_all();
  }};
  // The identifier is also the name of the folder under XDG_DATA_HOME where the history file is
  // looked for below.
  Composition app{"dev.velorin.quota-test", "1.0.0"};
};

TEST_F(QuotaCommands, RefreshReadsBothToolsAndHidingCodexDropsIt) {
  const auto before = call("quota_snapshot");
  ASSERT_TRUE(before.ok) << before.text;
  // Before any refresh the answer is the encoding of a default QuotaSnapshot, not an error.
  EXPECT_EQ(before.text, json::encode_compact(QuotaSnapshot{}));

  const auto refreshed = call("quota_refresh");
  ASSERT_TRUE(refreshed.ok) << refreshed.text;
  // The push and the reply must carry the same text. Waiting for the push avoids relying on which
  // of the two arrives first.
  EXPECT_EQ(wait_for_updates(1), refreshed.text);
  EXPECT_EQ(call("quota_snapshot").text, refreshed.text);
  auto snapshot = json::parse(refreshed.text);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(providers_of(*snapshot, "windows"), (std::vector<std::string>{"codex", "claude"}));
  // Only the Codex part of the scenario answers with an account, so Claude adds a window and a
  // history entry but nothing here.
  EXPECT_EQ(providers_of(*snapshot, "accounts"), std::vector<std::string>{"codex"});
  EXPECT_EQ(providers_of(*snapshot, "history"), (std::vector<std::string>{"codex", "claude"}));
  const fs::path history = tools.home() / "data/dev.velorin.quota-test/quota-history.json";
  // Both sides are parsed and written compactly, so the layout of the stored file does not matter.
  EXPECT_EQ(json::to_compact(*json::parse(read_file(history))),
            json::to_compact(*snapshot->find("history")));

  // Saving without a change in the hidden providers starts no refresh.
  Settings settings;
  ASSERT_TRUE(call("save_settings", "{\"settings\":" + json::encode_compact(settings) + "}").ok);
  settings.hidden_providers = {"codex"};
  ASSERT_TRUE(call("save_settings", "{\"settings\":" + json::encode_compact(settings) + "}").ok);
  // The first save adds no push and the second adds one, which makes this number 2. Had the
  // unchanged save refreshed too, the total checked at the end would be 3.
  const std::string after_hiding = wait_for_updates(2);
  auto hidden = json::parse(after_hiding);
  ASSERT_TRUE(hidden.ok());
  EXPECT_EQ(providers_of(*hidden, "windows"), std::vector<std::string>{"claude"});
  EXPECT_TRUE(hidden->find("accounts")->items().empty());
  // A hidden provider is left out altogether: it is reported neither as failed nor as missing.
  EXPECT_TRUE(hidden->find("codexError")->is_null());
  EXPECT_TRUE(hidden->find("missing")->items().empty());
  EXPECT_EQ(call("quota_snapshot").text, after_hiding);
  std::lock_guard lock(mutex);
  EXPECT_EQ(updates.size(), 2u);
}

TEST_F(QuotaCommands, TheTestNotificationIgnoresTheQuotaSwitch) {
  Settings settings;
  settings.notify.quota = false;
  ASSERT_TRUE(call("save_settings", "{\"settings\":" + json::encode_compact(settings) + "}").ok);
  EXPECT_EQ(call("test_notification"), testing::ok("null"));
  const auto posted = shell.notifications();
  ASSERT_EQ(posted.size(), 1u);
  // This is sample text: no refresh runs in this test, and the scenario's weekly 30 percent would
  // not give 22% left.
  EXPECT_EQ(posted[0].title, "Claude Code · weekly budget");
  EXPECT_EQ(posted[0].body, "22% left · resets Sun 08:00");
}

// A notification service that refuses everything.
class RefusingShell : public testing::RecordingShell {
 public:
  // The returned text is the reason for the refusal, and it becomes the command's error reply word
  // for word.
  std::optional<std::string> show_notification(std::string_view, std::string_view) override {
    return std::string("Notifications are turned off");
  }
};

TEST(QuotaCommandErrors, RefusalsReachThePage) {
  testing::CommandFixture f;
  RefusingShell refusing;
  // Shares the fixture's state and runtime but swaps in the refusing shell, which `f.call` would
  // not use.
  CommandContext ctx{
      refusing, f.state, f.runtime, "dev.velorin.test", "0.18.0", default_scan_steps(),
      {},       nullptr};
  auto reply = std::make_shared<Reply>();
  ASSERT_TRUE(dispatch_command(ctx, CommandRequest{"test_notification", "{}", reply, nullptr}));
  EXPECT_EQ(reply->get(), testing::error("Notifications are turned off"));

  // Without a quota state, as in a context that never loaded one.
  EXPECT_EQ(f.call("quota_snapshot"), testing::error("Quota monitoring is not available"));
}

// The command driver, run as a child over the fixture home: the refresh
// prints its event and its reply, and a later run finds the stored history.
TEST_F(QuotaCommands, TheCommandDriverRefreshesAndKeepsTheHistory) {
  const EnvPairs env = {
      {"XDG_CACHE_HOME", (tools.home() / "cache").string()},
      {"LANG", "C"},
  };
  const std::string program = std::string(VELORIN_BINARY_DIR) + "/velorin-cmd";
  auto run =
      run_with_timeout(program, {"quota_refresh"}, std::nullopt, env, std::chrono::seconds(60));
  ASSERT_TRUE(run.ok()) << run.error().text;
  ASSERT_EQ(run->code, 0) << run->stderr_text;
  const std::string out = run->stdout_text;
  const auto line_end = out.find('\n');
  ASSERT_NE(line_end, std::string::npos) << out;
  const std::string event = out.substr(0, line_end);
  ASSERT_TRUE(event.starts_with("event quota-updated {")) << out;
  // The prefix removed here ends before the brace that was checked above, so the payload is the
  // whole JSON object.
  const std::string payload = event.substr(std::string("event quota-updated ").size());
  // Compares all the remaining output, so the event comes before the reply and nothing else is
  // printed after it.
  EXPECT_EQ(out.substr(line_end + 1), "ok " + payload + "\n");
  auto snapshot = json::parse(payload);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(providers_of(*snapshot, "windows"), (std::vector<std::string>{"codex", "claude"}));

  auto later =
      run_with_timeout(program, {"quota_snapshot"}, std::nullopt, env, std::chrono::seconds(60));
  ASSERT_TRUE(later.ok());
  // Skips the three characters of "ok " before the JSON.
  auto held = json::parse(later->stdout_text.substr(3));
  ASSERT_TRUE(held.ok()) << later->stdout_text;
  // The windows were held by the first process only, while the history was read back from disk.
  EXPECT_TRUE(held->find("windows")->items().empty());
  EXPECT_EQ(json::to_compact(*held->find("history")), json::to_compact(*snapshot->find("history")));
}

}  // namespace
}  // namespace velorin
