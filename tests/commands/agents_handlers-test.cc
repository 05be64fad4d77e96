// The commands of the agents' tools: check_updates, install_tool, update_tool.

#include <gtest/gtest.h>

#include <string>

#include "agents/tools.h"
#include "agents/update_notices.h"
#include "build_config.h"
#include "commands/command_fixture.h"
#include "support/http_server.h"
#include "support/lib/fake_agent.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

using testing::CommandFixture;
using testing::ScopedEnv;

// The reply to the first call must equal the stored Snapshot, which a scan built; the second call
// must change that same Snapshot while the scan count stays at 1. The fake registry moves from
// 0.50.0 to 0.51.0 in between, so a stale answer would show.
TEST(CheckUpdatesCommand, ScansBeforeTheFirstSnapshotThenPatchesTheHeldOne) {
  ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  testing::HttpServer registry;
  registry.reply("/@openai/codex/latest", {200, R"({"version":"0.50.0"})"});
  ScopedEnv registry_env("VELORIN_NPM_REGISTRY", registry.base_url());
  testing::FakeToolHome tools;  // the fake login shell, the scenario and the records
  tools.scenario(R"(when codex --version
stdout codex-cli 0.46.0\n
when codex login status
stdout Not logged in\n
)");
  CommandFixture f;
  testing::install_fake_tool(f.state.home() / ".local/bin", "codex");
  Snapshot next;
  // The order of kAllHosts decides the indexes used below, where hosts[1] is read as Codex. Codex
  // alone gets an installed version, so 0.46.0 against the registry's 0.50.0 makes an update
  // available.
  for (Host h : kAllHosts) {
    HostRecord r;
    r.host = h;
    r.label = std::string(host_label(h));
    if (h == Host::Codex) r.tool.version = "0.46.0";
    next.hosts.push_back(r);
  }
  f.set_next(next);

  // No Snapshot yet: a full scan, carrying the checks just stored.
  auto first = f.call("check_updates");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(f.scans, 1);
  auto snapshot = current_snapshot(f.state);
  ASSERT_TRUE(snapshot.has_value());
  // The scan step hands back a Snapshot without a latest version, so finding 0.50.0 in it shows
  // that the check was merged into the scan's result.
  EXPECT_EQ(first.text, json::encode_compact(*snapshot));
  EXPECT_EQ(snapshot->hosts[1].tool.latest, "0.50.0");
  EXPECT_TRUE(snapshot->hosts[1].tool.update_available);
  EXPECT_EQ(f.shell.event_names(), (std::vector<std::string>{"scan-started", "scan-finished"}));
  // Recorded, never posted.
  EXPECT_EQ(testing::read_file(update_notices_path(f.state)), "{\n  \"codex\": \"0.50.0\"\n}");
  EXPECT_TRUE(f.shell.notifications().empty());

  // With a Snapshot: it is patched with the new check, no scan runs.
  registry.reply("/@openai/codex/latest", {200, R"({"version":"0.51.0"})"});
  auto second = f.call("check_updates");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(f.scans, 1);
  snapshot = current_snapshot(f.state);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(second.text, json::encode_compact(*snapshot));
  EXPECT_EQ(snapshot->hosts[1].tool.latest, "0.51.0");
  // The record built above names no executable, so this path was filled in by the command, from
  // the fake tool installed in the fixture home.
  EXPECT_EQ(snapshot->hosts[1].tool.executable, (f.state.home() / ".local/bin/codex").string());
  auto events = f.shell.events();
  ASSERT_EQ(events.size(), 3u);
  // A patch is announced under the same event name as a finished scan, with the reply's text as
  // payload, but without a scan-started before it.
  EXPECT_EQ(events[2], (testing::RecordingShell::Event{"scan-finished", second.text}));
}

TEST(ToolRunCommands, AnInstallBeforeTheFirstScanScansAndRefusalsAreErrors) {
  // The installer is fetched through http_proxy, which applies to plain HTTP addresses, so a build
  // with another scheme would not reach the fake server.
  if (!std::string_view(VELORIN_BUILD_INSTALLER_BASE).starts_with("http://")) {
    GTEST_SKIP() << "needs a test build: configure with -DVELORIN_INSTALLER_BASE=http://...";
  }
  testing::HttpServer server;
  ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  ScopedEnv proxy("http_proxy", server.base_url());
  ScopedEnv registry_env("VELORIN_NPM_REGISTRY", server.base_url());
  server.reply("/@anthropic-ai/claude-code/latest", {200, R"({"version":"2.1.3"})"});
  testing::FakeToolHome tools;
  tools.scenario("when claude --version\nstdout 2.1.3\\n\n");
  CommandFixture f;
  Snapshot next;
  HostRecord claude;
  claude.label = "Claude Code";
  next.hosts.push_back(claude);
  f.set_next(next);
  const auto bin = f.state.home() / ".local/bin";
  // The served script copies the fake agent to the name claude, so the version check after the
  // install finds a program that answers 2.1.3.
  server.reply(
      installer_address(Host::Claude, VELORIN_BUILD_INSTALLER_BASE),
      {200, "echo installing\nmkdir -p '" + bin.string() + "' && cp '" +
                testing::fake_agent_program().string() + "' '" + bin.string() + "/claude'\n"});

  auto installed = f.call("install_tool", R"({"host":"claude"})");
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_TRUE(installed.text.starts_with(
      R"({"host":"claude","ok":true,"message":"Claude Code 2.1.3 is installed.")"))
      << installed.text;
  // No Snapshot to patch yet: a scan makes one, before the result.
  EXPECT_EQ(f.scans, 1);
  // The installer's output comes first and install-finished last, so a listener that hears of the
  // result already has the Snapshot that the scan made.
  EXPECT_EQ(f.shell.event_names(), (std::vector<std::string>{"install-output", "scan-started",
                                                             "scan-finished", "install-finished"}));
  EXPECT_EQ(f.shell.events().back().payload, installed.text);
  EXPECT_EQ(current_snapshot(f.state)->hosts[0].tool.latest, "2.1.3");

  // The same request now fails because the first call left a program at this path, which the
  // message names.
  EXPECT_EQ(
      f.call("install_tool", R"({"host":"claude"})"),
      testing::error("Claude Code is already installed at " + (bin / "claude").string() + "."));
  EXPECT_EQ(f.call("update_tool", R"({"host":"codex"})"),
            testing::error("Codex is not installed on this machine."));
  // Neither refusal sent an event: the count is still the four of the successful install.
  EXPECT_EQ(f.shell.events().size(), 4u);
}

}  // namespace
}  // namespace velorin
