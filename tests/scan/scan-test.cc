#include "scan/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/hostname.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"
#include "agents/tools.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;
using testing::write_file;

constexpr std::string_view kScenario = R"(when claude --version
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
  tools.scenario(kScenario);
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
    // set); the retiredTool finding is not among them.
    EXPECT_EQ(ids, (std::vector<std::string>{"global:codex|scanError|.config/velorin/codex-homes:1",
                                             "global|velorinMissing|"}));
  }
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
