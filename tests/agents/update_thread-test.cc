/*
 * Runs the periodic update check against a fake tool and a local HTTP server that plays the npm
 * registry. A pass asks the tool for its version and the registry for the latest one, records the
 * result in the notices file and the state's check slots, and patches and publishes the Snapshot
 * if one is held. The thread function repeats such passes and calls the given pause function
 * between them, so the tests control its length without waiting.
 */
#include "agents/update_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "agents/update_notices.h"
#include "commands/command_fixture.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

using testing::read_file;
using testing::RecordingShell;
using testing::ScopedEnv;

// Claude Code 2.1.3 installed natively, 2.2.0 on the loopback registry.
struct UpdatesFixture {
  // Keeps a proxy set in the environment from catching the requests to the loopback server. The
  // registry has to be declared before registry_env, which needs its address.
  ScopedEnv no_proxy{"no_proxy", "127.0.0.1"};
  testing::HttpServer registry;
  ScopedEnv registry_env{"VELORIN_NPM_REGISTRY", registry.base_url()};
  testing::FakeToolHome tools;
  AppState state{tools.home(), tools.home() / ".config/velorin", Settings{}, std::nullopt};
  RecordingShell shell;

  UpdatesFixture() {
    registry.reply("/@anthropic-ai/claude-code/latest", {200, R"({"version":"2.2.0"})"});
    tools.install_copy("claude", ".local/bin");
    // The scripted answers of the fake tool: its version, from which 2.1.3 is read, and a
    // logged-in state.
    tools.scenario(R"(when claude --version
stdout 2.1.3 (Claude Code)\n
when claude auth status
stdout {"loggedIn": true}\n
)");
  }
  ino_t notices_inode() {
    struct stat st {};
    return ::stat(update_notices_path(state).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

Snapshot held_snapshot() {
  Snapshot s;
  s.scanned_at = "2026-03-01T09:00:00Z";
  // One record for each host, with label but no version or tool data, so whatever the test later
  // finds there was put in by the pass.
  for (Host h : kAllHosts) {
    HostRecord r;
    r.host = h;
    r.label = std::string(host_label(h));
    s.hosts.push_back(r);
  }
  return s;
}

TEST(ToolUpdatesThread, APassRecordsPublishesAndThenPausesSixHours) {
  UpdatesFixture f;
  f.state.snapshot().replace(held_snapshot());
  std::vector<std::chrono::seconds> pauses;
  // The pause function also decides whether to go on. After the first pass the list holds one
  // pause, 1 < 2, and a second pass follows; after that it holds two and the thread function
  // returns. 21600 seconds are six hours.
  tool_updates_thread(f.shell, f.state, [&](std::chrono::seconds pause) {
    pauses.push_back(pause);
    return pauses.size() < 2;
  });
  EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{std::chrono::seconds(21600),
                                                       std::chrono::seconds(21600)}));
  EXPECT_EQ(read_file(update_notices_path(f.state)), "{\n  \"claude\": \"2.2.0\"\n}");
  // Two passes, each publishing the patched Snapshot.
  auto events = f.shell.events();
  // The second pass finds no new version but publishes all the same.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "scan-finished");
  auto held = current_snapshot(f.state);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(events[1].payload, json::encode_compact(*held));
  EXPECT_EQ(held->hosts[0].tool.latest, "2.2.0");
  EXPECT_TRUE(held->hosts[0].tool.update_available);
  EXPECT_EQ(held->hosts[0].version, "2.1.3");
  EXPECT_EQ(f.registry.requests().size(), 2u);
}

TEST(ToolUpdatesThread, AVersionSeenByTheCommandIsNotAnnouncedLater) {
  UpdatesFixture f;
  // The command's pass: recorded without notices, no Snapshot to patch yet.
  EXPECT_EQ(check_tool_updates(f.shell, f.state, false), std::nullopt);
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(read_file(update_notices_path(f.state)), "{\n  \"claude\": \"2.2.0\"\n}");
  const ino_t recorded = f.notices_inode();

  // Returning false at the first pause limits the thread to a single pass. The unchanged inode
  // shows that it took 2.2.0 as already recorded.
  tool_updates_thread(f.shell, f.state, [](std::chrono::seconds) { return false; });
  EXPECT_EQ(f.notices_inode(), recorded);
  EXPECT_TRUE(f.shell.notifications().empty());
}

TEST(ToolUpdatesThread, ARegistryErrorStaysInTheSlotForLaterScans) {
  UpdatesFixture f;
  f.registry.reply("/@anthropic-ai/claude-code/latest", {500, "down"});
  (void)check_tool_updates(f.shell, f.state, true);
  // The slot is filled even though the check failed: it carries the error and no latest version,
  // and nothing is written to the notices file.
  auto slot = f.state.tool_checks().copy()[0];
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->latest_version, std::nullopt);
  ASSERT_TRUE(slot->error.has_value());
  EXPECT_TRUE(slot->error->starts_with("Velorin could not reach the npm registry")) << *slot->error;
  EXPECT_FALSE(std::filesystem::exists(update_notices_path(f.state)));
}

}  // namespace
}  // namespace velorin
