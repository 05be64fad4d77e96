#include "scan/project_configs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/removal.h"
#include "scan/entry_limits.h"
#include "scan/project_test_support.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::find_finding;
using testing::find_item;
using testing::finding_ids;
using testing::item_ids;
using testing::LayoutHash;
using testing::ProjectFixture;
using testing::write_file;

// A Claude Code settings file splits into its hooks and its other settings,
// each fingerprinted on its own.
TEST(ProjectConfigs, ClaudeSettingsSplitIntoHooksAndSettings) {
  struct Case {
    std::string text;
    std::vector<std::string> findings;
  } cases[] = {
      {R"({"hooks": {"Stop": [{"hooks": [{"command": "echo done"}]}]}})",
       {"project:app|projectHooks|.claude/settings.json#hooks"}},
      {R"({"permissions": {"allow": ["Bash"]}})",
       {"project:app|projectSettings|.claude/settings.json#settings"}},
      {R"({"permissions": {}, "hooks": {"Stop": [{"hooks": [{"command": "echo"}]}]}})",
       {"project:app|projectHooks|.claude/settings.json#hooks",
        "project:app|projectSettings|.claude/settings.json#settings"}},
      {"", {}},
      {R"({"hooks": {}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ProjectFixture f;
    write_file(f.app / ".claude/settings.json", c.text);
    EXPECT_EQ(finding_ids(f.inspect()), c.findings);
  }
}

TEST(ProjectConfigs, EditingOnePartChangesOnlyItsFingerprint) {
  ProjectFixture f;
  const fs::path file = f.app / ".claude/settings.local.json";
  write_file(file, R"({"hooks": {"Stop": [{"hooks": [{"command": "echo"}]}]}, "model": "opus"})");
  InspectedProject before = f.inspect();
  const std::string hooks_id = "project:app|projectHooks|.claude/settings.local.json#hooks";
  const std::string settings_id =
      "project:app|projectSettings|.claude/settings.local.json#settings";
  const Finding* settings = find_finding(before, settings_id);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->paths, std::vector<std::string>{file.string()});
  EXPECT_EQ(settings->hash,
            LayoutHash().field("T").field("settings").field(R"({"model":"opus"})").hex());
  EXPECT_EQ(find_finding(before, hooks_id)->hash,
            LayoutHash()
                .field("T")
                .field("hooks")
                .field(R"({"Stop":[{"hooks":[{"command":"echo"}]}]})")
                .hex());

  // Reordered and reformatted: the same sections, the same fingerprints.
  write_file(file,
             "{\n  \"model\": \"opus\",\n  \"hooks\": {\"Stop\": [{\"hooks\": "
             "[{\"command\": \"echo\"}]}]}\n}\n");
  InspectedProject same = f.inspect();
  EXPECT_EQ(find_finding(same, settings_id)->hash, settings->hash);
  EXPECT_EQ(find_finding(same, hooks_id)->hash, find_finding(before, hooks_id)->hash);

  write_file(file, R"({"hooks": {"Stop": [{"hooks": [{"command": "echo"}]}]}, "model": "haiku"})");
  InspectedProject edited = f.inspect();
  EXPECT_NE(find_finding(edited, settings_id)->hash, settings->hash);
  EXPECT_EQ(find_finding(edited, hooks_id)->hash, find_finding(before, hooks_id)->hash);
}

TEST(ProjectConfigs, HooksAreNumberedAcrossTheFileAndOfferTheirTool) {
  ProjectFixture f;
  const fs::path file = f.app / ".claude/settings.json";
  const std::string script = (f.home / ".gemini/hooks/notify.sh").string();
  write_file(file, R"({"hooks": {
      "Stop": [{"hooks": [{"command": ")" +
                       script + R"("}, {"command": ")" + script + R"("}]}],
      "SessionStart": [{"matcher": "x", "hooks": [{"command": "echo hi"}]}]}})");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.claude/settings.json#hook:0",
                                                   "project:app|.claude/settings.json#hook:1",
                                                   "project:app|.claude/settings.json#hook:2"}));
  const Item& first = p.project.items[0];
  EXPECT_EQ(first.kind, ItemKind::Hook);
  EXPECT_EQ(first.name, "When it stops");
  EXPECT_EQ(first.description, "Runs a gemini script");
  EXPECT_EQ(first.owner, Owner::ThirdParty);
  EXPECT_EQ(first.owner_label, "gemini");
  EXPECT_EQ(first.visible_to, std::vector<Host>{Host::Claude});
  const Removal gemini = Removal::hooks(file.string(), ".gemini", "gemini");
  EXPECT_EQ(first.removal, gemini);
  EXPECT_EQ(p.project.items[2].description, "Runs a script from an unknown source");
  EXPECT_EQ(p.project.items[2].removal, std::nullopt);

  const Finding* hooks = find_finding(p, "project:app|projectHooks|.claude/settings.json#hooks");
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->severity, Severity::Warning);
  EXPECT_EQ(hooks->title, "3 hooks run automatically in app");
  // Two hooks of one moment and source make one line.
  EXPECT_EQ(hooks->detail,
            "Claude Code runs these hooks at these moments when working in this project. Hooks "
            "can run anything, so check them:\n"
            "\u2022 When it stops: runs a gemini script\n"
            "\u2022 " +
                p.project.items[2].name + ": runs a script from an unknown source");
  // One hook of no known source takes the offer away from the finding.
  EXPECT_EQ(hooks->removal, std::nullopt);

  write_file(file, R"({"hooks": {"Stop": [{"hooks": [{"command": ")" + script + R"("}]}]}})");
  InspectedProject attributed = f.inspect();
  const Finding* one = find_finding(attributed, hooks->id);
  EXPECT_EQ(one->title, "1 hook runs automatically in app");
  EXPECT_EQ(one->removal, gemini);
}

// Codex's hooks.json without a "hooks" member is itself the hooks object,
// and its finding fingerprints the whole file.
TEST(ProjectConfigs, CodexHooksFileIsFingerprintedWhole) {
  ProjectFixture f;
  const std::string text = R"({"Stop": [{"hooks": [{"command": "echo"}]}]})";
  write_file(f.app / ".codex/hooks.json", text);
  InspectedProject p = f.inspect();
  const Finding* hooks = find_finding(p, "project:app|projectHooks|.codex/hooks.json#hooks");
  ASSERT_NE(hooks, nullptr);
  EXPECT_TRUE(hooks->detail.starts_with("Codex runs these hooks"));
  EXPECT_EQ(hooks->hash, LayoutHash().field("F").field(".codex/hooks.json").field(text).hex());
  EXPECT_EQ(item_ids(p), std::vector<std::string>{"project:app|.codex/hooks.json#hook:0"});
}

TEST(ProjectConfigs, CodexConfigGivesServersAndSettings) {
  ProjectFixture f;
  write_file(f.app / ".codex/config.toml",
             "model = \"o3\"\n[mcp_servers.docs]\ncommand = \"npx\"\nargs = [\"docs-mcp\"]\n");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.codex/config.toml#mcp:docs",
                                                   "project:app|.codex/config.toml#settings"}));
  const Item& docs = p.project.items[0];
  EXPECT_EQ(docs.kind, ItemKind::Mcp);
  EXPECT_EQ(docs.name, "docs");
  EXPECT_EQ(docs.description, "Local server");
  EXPECT_EQ(docs.visible_to, std::vector<Host>{Host::Codex});
  const Item& settings = p.project.items[1];
  EXPECT_EQ(settings.kind, ItemKind::Setting);
  EXPECT_EQ(settings.name, ".codex/config.toml");
  EXPECT_EQ(settings.owner, Owner::Project);
  EXPECT_EQ(settings.description, std::nullopt);

  EXPECT_EQ(finding_ids(p),
            (std::vector<std::string>{"project:app|projectMcp|.codex/config.toml#mcp",
                                      "project:app|projectSettings|.codex/config.toml#settings"}));
  const Finding* mcp = find_finding(p, "project:app|projectMcp|.codex/config.toml#mcp");
  EXPECT_EQ(mcp->severity, Severity::Info);
  EXPECT_EQ(mcp->title, "1 MCP server for Codex in app");
  EXPECT_EQ(mcp->detail,
            "Codex starts these servers and gives their tools to the agent inside this project:\n"
            "\u2022 docs: local server");
  EXPECT_EQ(mcp->hash, LayoutHash()
                           .field("T")
                           .field("mcp")
                           .field(R"({"docs":{"args":["docs-mcp"],"command":"npx"}})")
                           .hex());
  const Finding* model = find_finding(p, "project:app|projectSettings|.codex/config.toml#settings");
  EXPECT_EQ(model->title, "Codex project settings in app/.codex/config.toml");
  EXPECT_EQ(model->detail,
            "This file changes how Codex behaves inside app. Validate it once checked; Velorin "
            "flags it again when it changes.");
  EXPECT_EQ(model->hash,
            LayoutHash().field("T").field("settings").field(R"({"model":"o3"})").hex());

  write_file(f.app / ".codex/config.toml", "[mcp_servers]\n");
  EXPECT_TRUE(f.inspect().findings.empty());
}

TEST(ProjectConfigs, ServerFilesOfClaudeCodeAndOmp) {
  ProjectFixture f;
  write_file(f.app / ".mcp.json",
             R"({"mcpServers": {"web": {"url": "https://user:secret@mcp.example.com/x"},
                                "local": {"command": "node"}}})");
  write_file(f.app / ".omp/mcp.json", R"({"mcpServers": []})");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.mcp.json#mcp:web",
                                                   "project:app|.mcp.json#mcp:local"}));
  const Finding* mcp = find_finding(p, "project:app|projectMcp|.mcp.json");
  ASSERT_NE(mcp, nullptr);
  EXPECT_EQ(mcp->title, "2 MCP servers for Claude Code in app");
  EXPECT_EQ(mcp->detail,
            "Claude Code starts these servers and gives their tools to the agent inside this "
            "project:\n\u2022 web: remote server at mcp.example.com\n\u2022 local: local server");
  EXPECT_EQ(p.project.items[0].description, "Remote server at mcp.example.com");
  EXPECT_EQ(finding_ids(p), std::vector<std::string>{"project:app|projectMcp|.mcp.json"});
}

TEST(ProjectConfigs, OmpConfigIsReportedUnread) {
  ProjectFixture f;
  write_file(f.app / ".omp/config.yml", "");
  InspectedProject p = f.inspect();
  ASSERT_EQ(item_ids(p), std::vector<std::string>{"project:app|.omp/config.yml#settings"});
  const Finding* settings = find_finding(p, "project:app|projectSettings|.omp/config.yml#settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->title, "OMP project settings in app/.omp/config.yml");
  EXPECT_EQ(settings->hash, LayoutHash().field("F").field(".omp/config.yml").field("").hex());
}

TEST(ProjectConfigs, UnreadableFilesBecomeScanErrors) {
  struct Case {
    std::string file;
    std::string text;
    std::string error;
  } cases[] = {
      {".claude/settings.json", "[1]", "the file does not hold a settings object"},
      {".claude/settings.json", "{", "the file is not valid JSON"},
      {".mcp.json", "{", "the file is not valid JSON"},
      {".codex/config.toml", "model = ", "the file is not valid TOML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.text);
    ProjectFixture f;
    write_file(f.app / c.file, c.text);
    InspectedProject p = f.inspect();
    EXPECT_TRUE(p.project.items.empty());
    ASSERT_EQ(finding_ids(p), std::vector<std::string>{"project:app|scanError|" + c.file});
    const Finding& error = p.findings.findings()[0];
    EXPECT_EQ(error.title, "Could not read " + c.file + " in app");
    EXPECT_NE(error.detail.find("\n\nError: " + c.error), std::string::npos) << error.detail;
  }
}

// The servers of an .mcp.json in this order.
std::string servers_file(const std::vector<std::string>& names) {
  std::string servers;
  for (const std::string& name : names) {
    if (!servers.empty()) servers += ",";
    servers += json::encode_compact(name) + ": {}";
  }
  return "{\"mcpServers\": {" + servers + "}}";
}

std::vector<std::string> numbered(std::string_view stem, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t n = 0; n < count; ++n) names.push_back(std::string(stem) + std::to_string(n));
  return names;
}

std::vector<std::string> item_names(const InspectedProject& p) {
  std::vector<std::string> names;
  for (const Item& item : p.project.items) names.push_back(item.name);
  return names;
}

std::string scan_error_of(const InspectedProject& p, const std::string& file) {
  const Finding* error = find_finding(p, "project:app|scanError|" + file);
  return error ? error->detail : "";
}

// A file lists more servers than one file may add, or a name as long as
// that: the first servers within the limit are kept, in order, and the
// file's scan error says how many of them are shown.
TEST(ProjectConfigs, AFileAddsNoMoreThanItsLimitOfEntries) {
  const std::size_t many = kSourceEntryLimit / kEntryWeight + 1;
  const struct {
    std::vector<std::string> names;
    bool kept_some;
  } cases[] = {
      {numbered("s", many), true},
      {{std::string(kSourceEntryLimit, 'n'), "after"}, false},
  };
  for (const auto& c : cases) {
    ProjectFixture f;
    write_file(f.app / ".mcp.json", servers_file(c.names));
    const InspectedProject p = f.inspect();
    const std::vector<std::string> names = item_names(p);
    SCOPED_TRACE(names.size());
    EXPECT_EQ(names.empty(), !c.kept_some);
    ASSERT_LT(names.size(), c.names.size());
    EXPECT_TRUE(std::equal(names.begin(), names.end(), c.names.begin()));
    EXPECT_NE(scan_error_of(p, ".mcp.json")
                  .find("Error: too many entries or too long names for one file or folder: the "
                        "scan shows only the first " +
                        std::to_string(names.size())),
              std::string::npos)
        << scan_error_of(p, ".mcp.json");
    const Finding* listed = find_finding(p, "project:app|projectMcp|.mcp.json");
    EXPECT_EQ(listed != nullptr, c.kept_some);
    if (listed) {
      EXPECT_EQ(listed->title,
                std::to_string(names.size()) + " MCP servers for Claude Code in app");
    }
  }
}

// The project's share of the scan's limit runs out inside a file: that file
// keeps its first servers and names what it shows, paid with the project's
// record; the next keeps none, and its scan error would take from the
// share too: the project gets one saying it is shown in part instead.
TEST(ProjectConfigs, AProjectsShareOfTheScansLimitIsSharedAcrossItsFiles) {
  ProjectFixture f;
  write_file(f.app / ".mcp.json", servers_file(numbered("a", 10)));
  write_file(f.app / ".omp/mcp.json", servers_file(numbered("b", 2)));
  std::size_t four = 0;
  const InspectedProject all = f.inspect();
  ASSERT_GE(all.project.items.size(), 12u);
  for (std::size_t n = 0; n < 4; ++n) four += entry_weight(all.project.items[n]);

  f.entry_share = four;
  const InspectedProject p = f.inspect();
  EXPECT_EQ(item_names(p), numbered("a", 4));
  EXPECT_NE(scan_error_of(p, ".mcp.json")
                .find("Error: the scan holds too many entries in all: of these it shows only the "
                      "first 4"),
            std::string::npos);
  EXPECT_EQ(find_finding(p, "project:app|scanError|.omp/mcp.json"), nullptr);
  const Finding* cut = find_finding(p, "project:app|scanError|entries");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->title, "Velorin shows app only in part");
  EXPECT_NE(cut->detail.find("Error: the scan holds too many entries in all: some files"),
            std::string::npos);
}

}  // namespace
}  // namespace velorin
