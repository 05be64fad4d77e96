#include "scan/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agents/tools.h"
#include "base/text.h"
#include "platform/hostname.h"
#include "records/removal.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;
using testing::write_file;

constexpr std::string_view kScanScenario = R"(when claude --version
stdout 2.1.3 (Claude Code)\n
when claude auth status
stdout {"loggedIn": false}\n
when codex --version
stdout codex-cli 0.46.0\n
when codex login status
stdout Logged in using an API key - sk-***\n
)";

TEST(BuildSnapshot, HarnessCodeOffGivesTheHostsWithTheirTools) {
  FakeToolHome tools;
  tools.install_copy("claude", ".local/bin");
  tools.install_copy("codex", ".local/bin");
  tools.scenario(kScanScenario);
  // A registry problem is not looked for with the harness code off.
  write_file(tools.home() / ".config/velorin/codex-homes", "relative\n");

  ScanInput input{tools.home(), Settings{}, std::nullopt};
  input.settings.velorin_code = false;
  const auto before = std::chrono::system_clock::now();
  Snapshot snapshot = build_snapshot(input);

  ASSERT_EQ(snapshot.hosts.size(), 3u);
  const Host order[] = {Host::Claude, Host::Codex, Host::Omp};
  const char* labels[] = {"Claude Code", "Codex", "OMP"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot.hosts[i].host, order[i]);
    EXPECT_EQ(snapshot.hosts[i].label, labels[i]);
    EXPECT_TRUE(snapshot.hosts[i].homes.empty());
    EXPECT_TRUE(snapshot.hosts[i].items.empty());
  }
  const HostRecord& claude = snapshot.hosts[0];
  EXPECT_TRUE(claude.installed);
  EXPECT_EQ(claude.version, "2.1.3");
  EXPECT_EQ(claude.tool.executable, (tools.home() / ".local/bin/claude").string());
  EXPECT_EQ(claude.tool.install_method, InstallMethod::Native);
  EXPECT_EQ(claude.tool.sign_in, SignIn::signed_out());
  EXPECT_TRUE(claude.tool.can_update);
  EXPECT_FALSE(claude.tool.checked_at.has_value());

  EXPECT_EQ(snapshot.hosts[1].version, "0.46.0");
  EXPECT_EQ(snapshot.hosts[1].tool.sign_in, SignIn::signed_in("API key"));

  const HostRecord& omp = snapshot.hosts[2];
  EXPECT_FALSE(omp.installed);
  EXPECT_EQ(omp.version, std::nullopt);
  EXPECT_EQ(omp.tool.install_command, installer_text(Host::Omp));

  EXPECT_EQ(snapshot.velorin, HarnessStatus{});
  EXPECT_FALSE(snapshot.velorin.sync.ok);
  EXPECT_TRUE(snapshot.projects.empty());
  EXPECT_TRUE(snapshot.foreign_tools.empty());
  EXPECT_TRUE(snapshot.findings.empty());

  EXPECT_EQ(snapshot.device.os, "linux");
  EXPECT_EQ(snapshot.device.hostname, host_name());
  EXPECT_EQ(snapshot.device.home, tools.home().string());

  // Whole seconds in UTC, taken at the start.
  ASSERT_EQ(snapshot.scanned_at.size(), 20u) << snapshot.scanned_at;
  EXPECT_EQ(snapshot.scanned_at.back(), 'Z');
  auto scanned = parse_rfc3339(snapshot.scanned_at);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_LE(std::chrono::floor<std::chrono::seconds>(before), *scanned);
  EXPECT_LE(*scanned, std::chrono::system_clock::now());
}

TEST(BuildSnapshot, InvalidSettingsFileBecomesTheSettingsFindingInBothModes) {
  FakeToolHome tools;
  const std::string error =
      "~/.config/dev.velorin.app/settings.json is not valid (the problem is on line 3); Velorin "
      "uses the defaults until you save the settings";
  write_file(tools.home() / ".config/velorin/codex-homes", "relative\n");

  for (bool harness_code : {false, true}) {
    ScanInput input{tools.home(), Settings{}, error};
    input.settings.velorin_code = harness_code;
    Snapshot snapshot = build_snapshot(input);
    ASSERT_FALSE(snapshot.findings.empty());
    const Finding& settings = snapshot.findings[0];
    EXPECT_EQ(settings.id, "global|scanError|settings");
    EXPECT_EQ(settings.title, "Velorin settings could not be loaded");
    EXPECT_NE(settings.detail.find("\n\nError: " + error), std::string::npos);
    EXPECT_TRUE(settings.paths.empty());
    EXPECT_FALSE(settings.validatable);
    if (!harness_code) {
      EXPECT_EQ(snapshot.findings.size(), 1u);
    } else {
      // The registry's findings follow the settings finding (the harness
      // stage's come after them).
      ASSERT_GE(snapshot.findings.size(), 2u);
      EXPECT_EQ(snapshot.findings[1].id, "global:codex|scanError|.config/velorin/codex-homes:1");
    }
  }
}

TEST(BuildSnapshot, HarnessCodeOnListsTheHostsItemsAndWithholdsTheHiddenFindings) {
  FakeToolHome tools;
  const fs::path home = tools.home();
  const fs::path claude_md = home / ".claude/CLAUDE.md";
  write_file(claude_md, "<!-- acme:rules:start -->\nrule\n<!-- acme:rules:end -->\nstray\n");
  write_file(home / ".claude/settings.json",
             R"({"model": "opus", "mcpServers": {"r": {"url": "https://u:pw-123@h.example/"}}})");
  fs::create_directories(home / ".codex");

  ScanInput input{home, Settings{}, std::nullopt};
  input.settings.velorin_code = true;
  input.settings.harness_path = "~/velorin";
  Snapshot snapshot = build_snapshot(input);

  ASSERT_EQ(snapshot.hosts.size(), 3u);
  const HostRecord& claude = snapshot.hosts[0];
  EXPECT_TRUE(claude.installed);
  EXPECT_EQ(claude.homes, std::vector<std::string>{(home / ".claude").string()});
  EXPECT_TRUE(snapshot.hosts[1].installed);
  EXPECT_FALSE(snapshot.hosts[2].installed);

  std::vector<std::string> ids;
  for (const Item& item : claude.items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "global|.claude/CLAUDE.md#acme:rules", "global|.claude/CLAUDE.md#unknown:4",
                     "global|.claude/settings.json#mcp:r", "global|.claude/settings.json"}));
  const Removal block = Removal::block(claude_md.string(), "acme", "rules");
  EXPECT_EQ(claude.items[0].removal, block);
  // The section's and the stray text's findings are withheld, and so are
  // their ids; the setting's finding stays.
  EXPECT_TRUE(claude.items[0].finding_ids.empty());
  EXPECT_TRUE(claude.items[1].finding_ids.empty());
  EXPECT_EQ(claude.items[3].finding_ids,
            std::vector<std::string>{"global:claude|hostSetting|.claude/settings.json"});
  std::vector<std::string> finding_ids;
  for (const Finding& f : snapshot.findings) finding_ids.push_back(f.id);
  // The harness stage's finding (no harness folder yet) comes first.
  EXPECT_EQ(finding_ids, (std::vector<std::string>{
                             "global|velorinMissing|velorin", "global:omp|hostMissing|.omp",
                             "global:claude|hostSetting|.claude/settings.json"}));

  std::string report;
  json::Writer w(report);
  write(w, snapshot);
  EXPECT_EQ(report.find("pw-123"), std::string::npos);
}

TEST(BuildSnapshot, ForeignToolsComeFromTheirOwnStageWithTheirFindingsWithheld) {
  FakeToolHome tools;
  write_file(tools.home() / ".gemini/GEMINI.md", "hi");
  write_file(tools.home() / ".config/velorin/codex-homes", "relative\n");

  for (bool harness_code : {false, true}) {
    SCOPED_TRACE(harness_code);
    ScanInput input{tools.home(), Settings{}, std::nullopt};
    input.settings.velorin_code = harness_code;
    Snapshot snapshot = build_snapshot(input);
    std::vector<std::string> ids;
    for (const auto& f : snapshot.findings) ids.push_back(f.id);
    if (!harness_code) {
      EXPECT_TRUE(snapshot.foreign_tools.empty());
      EXPECT_TRUE(ids.empty());
      continue;
    }
    ASSERT_EQ(snapshot.foreign_tools.size(), 1u);
    const ForeignTool& gemini = snapshot.foreign_tools[0];
    EXPECT_EQ(gemini.id, ".gemini");
    EXPECT_EQ(gemini.harness_files,
              std::vector<std::string>{(tools.home() / ".gemini/GEMINI.md").string()});
    // Its retiredTool finding was built and withheld with its id.
    EXPECT_TRUE(gemini.finding_ids.empty());
    // The registry's finding, then the harness stage's (no harness folder is
    // set), then the hosts' (no agent is set up); the retiredTool finding is
    // not among them.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "global:codex|scanError|.config/velorin/codex-homes:1",
                       "global|velorinMissing|", "global:claude|hostMissing|.claude",
                       "global:omp|hostMissing|.omp", "global:codex|hostMissing|.codex"}));
  }
}

// One home with a finding of every visible category that can appear
// together (a missing harness folder leaves out the harness checks), two
// roots inside the home and one outside it: the findings come stage by
// stage, projects in byte order of their ids; the hidden categories are
// gone with their ids; offers the path-safety rules refuse are withdrawn
// from host items, project items and findings alike.
TEST(BuildSnapshot, FindingsComeInTheScanOrderWithRefusedOffersWithdrawn) {
  FakeToolHome tools;
  testing::TempDir outside_dir;
  const fs::path home = tools.home();
  const fs::path outside = outside_dir.path();
  const std::string gemini_hook = R"({"hooks": {"Stop": [{"hooks": [{"command": ")" +
                                  (home / ".gemini/notify.sh").string() +
                                  R"("}]}]}, "permissions": {}})";

  write_file(home / ".config/velorin/codex-homes", "relative\n" + (outside / "codex").string());
  write_file(outside / "codex/skills/tool-skill/SKILL.md", "");
  write_file(home / ".claude/skills/review/SKILL.md", "");
  fs::create_symlink(home / "nowhere", home / ".claude/skills/gone");
  write_file(home / ".claude/agents/helper.md", "");
  write_file(home / ".claude/settings.json", R"({"model": "opus"})");
  write_file(home / ".codex/config.toml", "model = ");
  write_file(home / ".gemini/GEMINI.md", "old");

  const fs::path app = home / "code/app";
  write_file(app / "AGENTS.md", "Rules\n");
  write_file(app / "CLAUDE.md", "Claude rules\n");
  write_file(app / ".claude/skills/review/SKILL.md", "");
  fs::create_symlink(app / "nowhere", app / ".claude/skills/dead");
  write_file(app / ".claude/agents/helper.md", "");
  write_file(app / ".claude/settings.json", gemini_hook);
  write_file(app / ".mcp.json", R"({"mcpServers": {"docs": {"command": "docs-mcp"}}})");
  write_file(app / ".codex/hooks.json", "{");
  write_file(app / ".omp/extensions/x.ts", "");
  write_file(app / ".cursorrules", "old");
  write_file(home / "code/Lib/AGENTS.md", "Devices: Pi\n");
  write_file(outside / "work/ext/.claude/settings.json", gemini_hook);

  ScanInput input{home, Settings{}, "settings.json is not valid"};
  input.settings.velorin_code = true;
  input.settings.harness_path = "~/velorin";
  input.settings.roots = {"~/code", (outside / "work").string(), "~/nope"};
  Snapshot snapshot = build_snapshot(input);

  std::vector<std::string> ids;
  for (const Finding& f : snapshot.findings) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "global|scanError|settings",
                     "global:codex|scanError|.config/velorin/codex-homes:1",
                     "global|scanError|roots/" + (home / "nope").string(),
                     "global|velorinMissing|velorin",
                     "global:omp|hostMissing|.omp",
                     "global:claude|brokenLink|.claude/skills/gone",
                     "global:claude|hostSetting|.claude/settings.json",
                     "global:codex|scanError|.codex/config.toml",
                     "project:Lib|projectInstructions|AGENTS.md",
                     "project:app|projectInstructions|AGENTS.md",
                     "project:app|missingDevices|AGENTS.md",
                     "project:app|projectInstructions|CLAUDE.md",
                     "project:app|claudeShadowsAgents|AGENTS.md",
                     "project:app|brokenLink|.claude/skills/dead",
                     "project:app|projectSkills|.claude/skills",
                     "project:app|blindSpot|.claude/skills",
                     "project:app|nameClash|.claude/skills/review",
                     "project:app|nameClash|.claude/agents/helper.md",
                     "project:app|projectSubagents|.claude/agents",
                     "project:app|projectHooks|.claude/settings.json#hooks",
                     "project:app|projectSettings|.claude/settings.json#settings",
                     "project:app|projectMcp|.mcp.json",
                     "project:app|scanError|.codex/hooks.json",
                     "project:app|projectHooks|.omp/extensions",
                     "project:ext|projectHooks|.claude/settings.json#hooks",
                     "project:ext|projectSettings|.claude/settings.json#settings",
                 }));

  // The hidden findings were built (the global names came from the hosts'
  // skills) and left no trace.
  ASSERT_EQ(snapshot.foreign_tools.size(), 1u);
  EXPECT_TRUE(snapshot.foreign_tools[0].finding_ids.empty());
  for (const HostRecord& host : snapshot.hosts) {
    for (const Item& item : host.items) {
      for (const std::string& id : item.finding_ids) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
      }
    }
  }
  ASSERT_EQ(snapshot.projects.size(), 3u);
  for (const Project& project : snapshot.projects) {
    for (const std::string& id : project.finding_ids) {
      EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    }
  }

  auto host_item = [&](Host host, const std::string& id) -> const Item* {
    for (const Item& item : snapshot.hosts[static_cast<std::size_t>(host)].items) {
      if (item.id == id) return &item;
    }
    return nullptr;
  };
  auto finding = [&](const std::string& id) -> const Finding& {
    return snapshot.findings[std::find(ids.begin(), ids.end(), id) - ids.begin()];
  };
  // Inside the home folder the offers stay; outside it they are withdrawn.
  const Item* gone = host_item(Host::Claude, "global|.claude/skills/gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->removal, Removal::trash((home / ".claude/skills/gone").string()));
  EXPECT_EQ(finding("global:claude|brokenLink|.claude/skills/gone").removal, gone->removal);
  const std::string outside_skill = "global|" + (outside / "codex/skills/tool-skill").string();
  ASSERT_NE(host_item(Host::Codex, outside_skill), nullptr);
  EXPECT_EQ(host_item(Host::Codex, outside_skill)->removal, std::nullopt);

  const Project& app_project = snapshot.projects[1];
  const Project& ext_project = snapshot.projects[2];
  ASSERT_EQ(app_project.id, "app");
  ASSERT_EQ(ext_project.id, "ext");
  const Removal app_hooks =
      Removal::hooks((app / ".claude/settings.json").string(), ".gemini", "gemini");
  EXPECT_EQ(finding("project:app|projectHooks|.claude/settings.json#hooks").removal, app_hooks);
  EXPECT_EQ(finding("project:ext|projectHooks|.claude/settings.json#hooks").removal, std::nullopt);
  for (const Item& item : app_project.items) {
    if (item.kind == ItemKind::Hook && item.name == "When it stops") {
      EXPECT_EQ(item.removal, app_hooks);
    }
  }
  for (const Item& item : ext_project.items) EXPECT_EQ(item.removal, std::nullopt) << item.id;
}

TEST(WithholdHiddenFindings, RemovesTheFindingsAndEveryReferenceToThem) {
  auto finding = [](std::string id, FindingCategory category) {
    Finding f;
    f.id = std::move(id);
    f.category = category;
    return f;
  };
  Snapshot snapshot;
  snapshot.findings = {finding("foreign:.gemini|retiredTool|.gemini", FindingCategory::RetiredTool),
                       finding("foreign:.gemini|scanError|.gemini", FindingCategory::ScanError),
                       finding("project:p|foreignBlock|AGENTS.md", FindingCategory::ForeignBlock),
                       finding("project:p|projectSkills|skills", FindingCategory::ProjectSkills)};
  Item item;
  item.finding_ids = {"project:p|foreignBlock|AGENTS.md", "project:p|projectSkills|skills"};
  HostRecord host;
  host.items = {item};
  snapshot.hosts = {host};
  Project project;
  project.items = {item};
  project.finding_ids = item.finding_ids;
  snapshot.projects = {project};
  ForeignTool tool;
  tool.finding_ids = {"foreign:.gemini|retiredTool|.gemini", "foreign:.gemini|scanError|.gemini"};
  snapshot.foreign_tools = {tool};

  withhold_hidden_findings(snapshot);

  std::vector<std::string> ids;
  for (const auto& f : snapshot.findings) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"foreign:.gemini|scanError|.gemini",
                                           "project:p|projectSkills|skills"}));
  const std::vector<std::string> kept{"project:p|projectSkills|skills"};
  EXPECT_EQ(snapshot.hosts[0].items[0].finding_ids, kept);
  EXPECT_EQ(snapshot.projects[0].items[0].finding_ids, kept);
  EXPECT_EQ(snapshot.projects[0].finding_ids, kept);
  // A foreign tool whose folder could not be read keeps its scanError id.
  EXPECT_EQ(snapshot.foreign_tools[0].finding_ids,
            std::vector<std::string>{"foreign:.gemini|scanError|.gemini"});
}

}  // namespace
}  // namespace velorin
