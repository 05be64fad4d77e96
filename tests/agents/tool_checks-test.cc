/*
 * Follows a tool check from the tools to the page. check_tools_in_parallel asks fake tools and a
 * loopback registry, store_tool_statuses puts the results into the slots of an AppState and into
 * the Snapshot held there, and publish_tool_statuses also emits the patched Snapshot as an event.
 * The state is shared with scans, so emitting depends on the patched Snapshot still being the held
 * one.
 */
#include "agents/tool_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/check_fixture.h"
#include "commands/command_fixture.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

using testing::made_check;
using testing::RecordingShell;
using testing::ScopedEnv;
using testing::TempDir;

// Builds one installed record per host, in the given order. The version 0.0.1 matches none of the
// checks used below, so a patched version can be told from an untouched one.
Snapshot snapshot_of(std::vector<Host> hosts) {
  Snapshot s;
  s.scanned_at = "2026-03-01T09:00:00Z";
  for (Host h : hosts) {
    HostRecord r;
    r.host = h;
    r.label = std::string(host_label(h));
    r.installed = true;
    r.homes = {"/home/u/." + std::string(tool_command(h))};
    r.version = "0.0.1";
    s.hosts.push_back(r);
  }
  return s;
}

// The order of the members matters: state is built from paths inside dir, so dir has to be
// declared before it and is destroyed after it.
struct StateFixture {
  TempDir dir;
  AppState state{dir / "home", dir / "config", Settings{}, std::nullopt};
  RecordingShell shell;
};

TEST(StoreToolStatuses, FillsTheSlotsAndPatchesOnlyTheToolOfHeldHosts) {
  StateFixture f;
  const std::vector<ToolCheck> checks = {
      made_check(Host::Claude, "2.1.3", "2.2.0"),
      made_check(Host::Codex, "0.46.0", std::nullopt, InstallMethod::Brew, "offline"),
      made_check(Host::Omp, "12.4.1", "12.4.1"),
  };

  // Before the first scan: the slots only.
  EXPECT_EQ(store_tool_statuses(f.state, checks), std::nullopt);
  auto slots = f.state.tool_checks().copy();
  // The slots are optionals in the order Claude, Codex, OMP; the ASSERT stops the test before an
  // empty one is dereferenced below.
  ASSERT_TRUE(slots[0] && slots[1] && slots[2]);
  EXPECT_EQ(slots[0]->latest_version, "2.2.0");
  EXPECT_EQ(slots[1]->error, "offline");
  EXPECT_EQ(slots[2]->checked_at, "2026-03-01T10:00:00Z");

  // A Snapshot without OMP: its check is dropped; homes and installed stay.
  Snapshot held = snapshot_of({Host::Claude, Host::Codex});
  // Contradicts the Codex check, which carries version 0.46.0, so the later expectation shows that
  // a patch leaves the scan's own installed flag alone.
  held.hosts[1].installed = false;
  f.state.snapshot().replace(held);
  auto patched = store_tool_statuses(f.state, checks);
  ASSERT_TRUE(patched.has_value());
  ASSERT_EQ(patched->hosts.size(), 2u);
  EXPECT_EQ(patched->hosts[0].tool, checks[0].status);
  EXPECT_EQ(patched->hosts[0].version, "2.1.3");
  EXPECT_TRUE(patched->hosts[0].tool.update_available);
  EXPECT_EQ(patched->hosts[0].homes, held.hosts[0].homes);
  EXPECT_EQ(patched->hosts[1].tool.error, "offline");
  EXPECT_FALSE(patched->hosts[1].installed);
  // The returned Snapshot must equal the stored one, since callers pass the return value on to the
  // page.
  EXPECT_EQ(current_snapshot(f.state), patched);
}

TEST(PublishToolStatuses, EmitsThePatchedSnapshotUnlessANewerOneReplacedIt) {
  StateFixture f;
  const std::vector<ToolCheck> checks = {made_check(Host::Codex, "0.46.0", "0.50.0")};

  // No Snapshot: nothing to tell the page.
  EXPECT_EQ(publish_tool_statuses(f.shell, f.state, checks), std::nullopt);
  EXPECT_TRUE(f.shell.events().empty());

  f.state.snapshot().replace(snapshot_of({Host::Codex}));
  auto patched = publish_tool_statuses(f.shell, f.state, checks);
  ASSERT_TRUE(patched.has_value());
  ASSERT_EQ(f.shell.events().size(), 1u);
  EXPECT_EQ(f.shell.events()[0],
            (RecordingShell::Event{"scan-finished", json::encode_compact(*patched)}));

  // A scan stored a newer Snapshot after the patch: the patched one is old.
  Snapshot newer = snapshot_of({Host::Codex});
  newer.scanned_at = "2026-03-01T11:00:00Z";
  f.state.snapshot().replace(newer);
  // A refused emit returns false and leaves the event count at 1; the accepted one below returns
  // true and raises it to 2.
  EXPECT_FALSE(emit_if_current(f.shell, f.state, *patched));
  EXPECT_EQ(f.shell.events().size(), 1u);
  EXPECT_TRUE(emit_if_current(f.shell, f.state, newer));
  EXPECT_EQ(f.shell.events().size(), 2u);
}

TEST(CheckTools, ThreeChecksInHostOrderAgainstTheLoopbackRegistry) {
  // Keeps a proxy set in the developer's environment from catching the requests to the loopback
  // registry.
  ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  testing::HttpServer registry;
  registry.reply("/@anthropic-ai/claude-code/latest", {200, R"({"version":"2.2.0"})"});
  ScopedEnv registry_env("VELORIN_NPM_REGISTRY", registry.base_url());
  testing::FakeToolHome tools;
  tools.install_linked("claude", ".local/bin", ".local/share/claude/versions/2.1.3");
  tools.install_copy("omp", ".npm-global/bin");
  // Codex gets neither a program nor a scenario entry, which makes it the missing tool among the
  // three.
  tools.scenario(R"(when claude --version
stdout 2.1.3 (Claude Code)\n
when claude auth status
stdout {"loggedIn": false}\n
when omp --version
stdout omp/12.4.1\n
when omp update --check
stdout Current version: 12.4.1\nLatest: 12.5.0\n
)");

  auto checks = check_tools_in_parallel(tools.home());
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].host, Host::Claude);
  EXPECT_EQ(checks[0].latest.latest, "2.2.0");
  EXPECT_EQ(checks[0].status.latest, "2.2.0");
  EXPECT_TRUE(checks[0].status.update_available);
  // The status takes over the time of the latest-version check rather than a time of its own.
  EXPECT_EQ(checks[0].status.checked_at, checks[0].latest.checked_at);
  EXPECT_TRUE(checks[0].status.can_update);

  // Codex is not installed: checked, but nothing asked.
  EXPECT_EQ(checks[1].host, Host::Codex);
  EXPECT_EQ(checks[1].status.executable, std::nullopt);
  EXPECT_EQ(checks[1].latest.latest, std::nullopt);
  EXPECT_EQ(checks[1].latest.error, std::nullopt);
  // The time is set even though no request was made, which separates "checked, nothing to ask"
  // from "never checked".
  EXPECT_FALSE(checks[1].latest.checked_at.empty());

  EXPECT_EQ(checks[2].host, Host::Omp);
  EXPECT_EQ(checks[2].status.version, "12.4.1");
  // OMP's latest version comes from the "Latest: 12.5.0" line of its own update --check, not from
  // the registry.
  EXPECT_EQ(checks[2].status.latest, "12.5.0");
  EXPECT_TRUE(checks[2].status.update_available);

  // The single request proves both points at once: the missing Codex caused no lookup, and OMP
  // went without the registry.
  EXPECT_EQ(registry.requests(), std::vector<std::string>{"/@anthropic-ai/claude-code/latest"});
}

}  // namespace
}  // namespace velorin
