#include "scan/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "harness/canonical_json.h"
#include "records/finding.h"
#include "scan/entry_limits.h"
#include "scan/host_test_support.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::find;
using testing::find_item;
using testing::hash_of;
using testing::HostHome;
using testing::TempDir;
using testing::test_owners;
using testing::write_file;

class HostFilesTest : public HostHome {
 protected:
  HostInspection inspect() { return inspect_hosts(home, {home / ".codex"}, test_owners()); }

  // Every finding text and item text of the inspection, as the report
  // would show them.
  static std::string shown_texts(const HostInspection& inspection) {
    std::string all;
    for (const Finding& f : inspection.findings.findings()) {
      all += f.id + f.title + f.detail + "\n";
      for (const auto& p : f.paths) all += p + "\n";
    }
    for (const Item& item : inspection.items) {
      all += item.id + item.name + item.description.value_or("") + item.path + "\n";
    }
    return all;
  }
};

constexpr std::string_view kClaudeHooks = R"({
  "hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "~/.gemini/stop.sh"}]}],
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "~/.gemini/pre.sh"}]},
      {"hooks": [{"type": "command", "command": "~/.gemini/pre2.sh"}]}
    ],
    "PostToolUse": [{"hooks": [{"type": "command", "command": "/usr/local/bin/audit"}]}]
  }
})";

TEST_F(HostFilesTest, ClaudeHooksAreNumberedPerEventAndGroupedPerOwner) {
  const fs::path file = home / ".claude/settings.json";
  write_file(file, kClaudeHooks);
  HostInspection inspection = inspect();

  const std::string base = "global|.claude/settings.json#hook:";
  const Removal removal = Removal::hooks(file.string(), ".gemini", "gemini");
  const char* gemini_ids[] = {"Stop:1", "PreToolUse:1", "PreToolUse:2"};
  const std::string group_id = "global:claude|foreignEntry|.claude/settings.json#hooks:gemini";
  for (const char* id : gemini_ids) {
    const Item* item = find_item(inspection, base + id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->kind, ItemKind::Hook);
    EXPECT_EQ(item->owner_label, "gemini");
    EXPECT_EQ(item->description, "Runs a gemini script");
    EXPECT_EQ(item->removal, removal);
    EXPECT_EQ(item->finding_ids, std::vector<std::string>{group_id});
  }
  EXPECT_EQ(find_item(inspection, base + "Stop:1")->name, "When it stops");

  const Finding* group = find(inspection, group_id);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title, "Claude Code runs hooks from gemini");
  EXPECT_TRUE(group->detail.starts_with(
      "Claude Code runs gemini scripts automatically at these moments (3 hooks set up in "
      "~/.claude/settings.json):\n• When it stops\n• "))
      << group->detail;
  // One line per distinct moment: the two PreToolUse hooks share theirs.
  EXPECT_EQ(std::count(group->detail.begin(), group->detail.end(), '\n'), 3) << group->detail;
  EXPECT_EQ(group->removal, removal);
  EXPECT_EQ(group->hash, hash_of({text_input("hooks:gemini",
                                             "Stop: ~/.gemini/stop.sh\n"
                                             "PreToolUse (matcher Bash): ~/.gemini/pre.sh\n"
                                             "PreToolUse: ~/.gemini/pre2.sh")}));

  // A hook of an unknown source: its own group, nothing to remove it by.
  const Finding* unknown =
      find(inspection, "global:claude|foreignEntry|.claude/settings.json#hooks:unknown");
  ASSERT_NE(unknown, nullptr);
  EXPECT_NE(unknown->detail.find("runs scripts from an unknown source automatically at these "
                                 "moments (1 hook set up in"),
            std::string::npos)
      << unknown->detail;
  EXPECT_FALSE(unknown->removal.has_value());
  const Item* audit = find_item(inspection, base + "PostToolUse:1");
  ASSERT_NE(audit, nullptr);
  EXPECT_EQ(audit->description, "Runs a script from an unknown source");
  EXPECT_FALSE(audit->removal.has_value());

  // Only hooks: no setting.
  EXPECT_EQ(find_item(inspection, "global|.claude/settings.json"), nullptr);
}

TEST_F(HostFilesTest, ClaudeSettingsRestIsOneSettingWhoseHashIgnoresKeyOrderAndTheSplitParts) {
  const fs::path file = home / ".claude/settings.json";
  write_file(file, R"({"model": "opus", "env": {"A": "1", "B": "2"}, "mcpServers": {}})");
  HostInspection first = inspect();
  const Finding* setting = find(first, "global:claude|hostSetting|.claude/settings.json");
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->severity, Severity::Info);
  EXPECT_EQ(setting->title, "Claude Code settings in ~/.claude/settings.json");
  EXPECT_EQ(setting->detail,
            "This file changes how Claude Code behaves on this machine, and Velorin does not "
            "manage it. Hooks and MCP servers are listed on their own. Validate it once you have "
            "checked it; Velorin flags it again when it changes.");
  const Item* item = find_item(first, "global|.claude/settings.json");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, ItemKind::Setting);
  EXPECT_EQ(item->name, "settings.json");
  EXPECT_EQ(item->owner, Owner::Unknown);
  EXPECT_FALSE(item->removal.has_value());

  // Keys in another order, other white space, a hook added: the same setting.
  write_file(file,
             "{\n \"env\": {\"B\": \"2\", \"A\": \"1\"},\n \"hooks\": {\"Stop\": "
             "[{\"command\": \"x\"}]},\n \"model\": \"opus\"\n}\n");
  const HostInspection reordered = inspect();
  ASSERT_NE(find(reordered, setting->id), nullptr);
  EXPECT_EQ(find(reordered, setting->id)->hash, setting->hash);
  write_file(file, R"({"model": "sonnet", "env": {"A": "1", "B": "2"}})");
  const HostInspection changed = inspect();
  ASSERT_NE(find(changed, setting->id), nullptr);
  EXPECT_NE(find(changed, setting->id)->hash, setting->hash);
}

TEST_F(HostFilesTest, FilesThatCannotBeUsedBecomeScanErrors) {
  struct Case {
    std::string file;
    std::string content;
    std::vector<fs::path> codex_homes;
    std::string id;
    std::string title;
  };
  const Case cases[] = {
      {".claude/settings.json",
       "[1, 2]",
       {},
       "global:claude|scanError|.claude/settings.json",
       "Could not read Claude Code settings"},
      {".claude/settings.json",
       "{\"a\": ",
       {},
       "global:claude|scanError|.claude/settings.json",
       "Could not read Claude Code settings"},
      {".claude.json",
       "{",
       {},
       "global:claude|scanError|.claude.json",
       "Could not read Claude Code user MCP servers"},
      {".codex/hooks.json",
       "nope",
       {".codex"},
       "global:codex|scanError|.codex/hooks.json",
       "Could not read Codex hooks"},
      {".codex/config.toml",
       "a = [1, }",
       {".codex"},
       "global:codex|scanError|.codex/config.toml",
       "Could not read Codex config.toml"},
      {".omp/agent/mcp.json",
       "{,}",
       {},
       "global:omp|scanError|.omp/agent/mcp.json",
       "Could not read OMP MCP servers"},
  };
  for (const Case& c : cases) {
    TempDir other;
    const fs::path h = fs::canonical(other.path());
    fs::create_directories(h / ".claude");
    write_file(h / c.file, c.content);
    std::vector<fs::path> homes;
    for (const auto& rel : c.codex_homes) homes.push_back(h / rel);
    HostInspection inspection = inspect_hosts(h, homes, test_owners());
    const Finding* error = find(inspection, c.id);
    ASSERT_NE(error, nullptr) << c.file << " " << c.content;
    EXPECT_EQ(error->title, c.title);
    EXPECT_EQ(error->severity, Severity::Error);
  }
  // The reason a settings file is refused is given in words.
  TempDir other;
  const fs::path h = fs::canonical(other.path());
  write_file(h / ".claude/settings.json", "[]");
  const HostInspection inspection = inspect_hosts(h, {}, test_owners());
  const Finding* error = find(inspection, "global:claude|scanError|.claude/settings.json");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->detail.find("settings.json is not a JSON object"), std::string::npos);
}

TEST_F(HostFilesTest, McpServersNeverShowAUrlsPassword) {
  fs::create_directories(home / ".claude");
  write_file(home / ".claude.json", R"({
    "projects": {"/x": {"mcpServers": {"nested": {"command": "ignored"}}}},
    "mcpServers": {
      "remote": {"url": "https://alice:s3cret-token@mcp.example.com:8443/v1?x=1"},
      "local": {"command": "node", "args": ["~/.gemini/server.js", "--key=https://bob:hunter2@h.example/"]}
    }
  })");
  HostInspection inspection = inspect();
  const std::string texts = shown_texts(inspection);
  for (const char* secret : {"s3cret-token", "alice", "hunter2", "bob"}) {
    EXPECT_EQ(texts.find(secret), std::string::npos) << secret << " in\n" << texts;
  }
  // Only the top-level servers count.
  EXPECT_EQ(find_item(inspection, "global|.claude.json#mcp:nested"), nullptr);

  const Item* remote = find_item(inspection, "global|.claude.json#mcp:remote");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->kind, ItemKind::Mcp);
  EXPECT_EQ(remote->description, "Remote server at mcp.example.com");
  const Finding* finding = find(inspection, "global:claude|foreignEntry|.claude.json#mcp:remote");
  ASSERT_NE(finding, nullptr);
  EXPECT_EQ(finding->title, "MCP server 'remote' is set up for Claude Code outside Velorin");
  EXPECT_EQ(finding->detail,
            "Claude Code starts this server (remote server at mcp.example.com) and gives its "
            "tools to the agent in every session. It is set up in ~/.claude.json, which Velorin "
            "does not manage. It comes from an unknown source.");
  EXPECT_FALSE(finding->removal.has_value());

  const Item* local = find_item(inspection, "global|.claude.json#mcp:local");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->owner_label, "gemini");
  EXPECT_EQ(local->description, "Local server");
  EXPECT_NE(find(inspection, "global:claude|foreignEntry|.claude.json#mcp:local")
                ->detail.find("It comes from gemini."),
            std::string::npos);
}

TEST_F(HostFilesTest, CodexConfigLeavesOutWhatVelorinOrCodexWrites) {
  const fs::path file = home / ".codex/config.toml";
  const std::string managed =
      "model_verbosity = \"low\"\npersonality = \"calm\"\nnotice = { seen = true }\n"
      "[tui]\nstatus_line = [\"model\"]\nstatus_line_use_colors = true\n"
      "model_availability_nux = 2\n"
      "[projects.\"/home/x\"]\ntrust_level = \"trusted\"\n"
      "[hooks]\nstate = { a = 1 }\n"
      "[mcp_servers.docs]\ncommand = \"docs-server\"\n";
  write_file(file, managed);
  HostInspection inspection = inspect();
  EXPECT_EQ(find_item(inspection, "global|.codex/config.toml"), nullptr);
  EXPECT_NE(find_item(inspection, "global|.codex/config.toml#mcp:docs"), nullptr);

  write_file(file, "model = \"o3\"\nwhen = 1979-05-27T07:32:00Z\n" + managed + "[tui.extra]\n");
  inspection = inspect();
  const Finding* setting = find(inspection, "global:codex|hostSetting|.codex/config.toml");
  ASSERT_NE(setting, nullptr);
  EXPECT_NE(setting->detail.find("MCP servers are listed on their own. Velorin leaves out"),
            std::string::npos);
  // Emptied top-level tables go; a deeper empty table stays.
  EXPECT_EQ(
      setting->hash,
      hash_of({text_input("settings",
                          R"({"model":"o3","tui":{"extra":{}},"when":"1979-05-27T07:32:00Z"})")}));
}

TEST_F(HostFilesTest, CodexHooksFileWithoutHooksMemberIsTheHooksObject) {
  write_file(home / ".codex/hooks.json",
             R"({"Stop": [{"hooks": [{"command": "~/.gemini/a.sh"}]}]})");
  HostInspection inspection = inspect();
  const Item* item = find_item(inspection, "global|.codex/hooks.json#hook:Stop:1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->visible_to, std::vector<Host>{Host::Codex});
  const Finding* group =
      find(inspection, "global:codex|foreignEntry|.codex/hooks.json#hooks:gemini");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title, "Codex runs hooks from gemini");
}

TEST_F(HostFilesTest, EveryCodexRulesEntryIsARuleAndOmpFilesAreSettings) {
  write_file(home / ".codex/rules/default.rules", "allow ls");
  write_file(home / ".codex/rules/more/x.rules", "allow git");
  write_file(home / ".codex/rules/.hidden", "x");
  write_file(home / ".omp/agent/config.yml", "a: 1");
  fs::create_directories(home / ".omp/agent/settings.json");  // a folder: no setting
  HostInspection inspection = inspect();
  for (const char* rel : {".codex/rules/default.rules", ".codex/rules/more"}) {
    const Item* item = find_item(inspection, std::string("global|") + rel);
    ASSERT_NE(item, nullptr) << rel;
    EXPECT_EQ(item->kind, ItemKind::Rule);
    const Finding* f = find(inspection, std::string("global:codex|hostSetting|") + rel);
    ASSERT_NE(f, nullptr) << rel;
    EXPECT_NE(f->detail.find("Codex command rules:"), std::string::npos);
  }
  EXPECT_EQ(find_item(inspection, "global|.codex/rules/.hidden"), nullptr);
  const Finding* yml = find(inspection, "global:omp|hostSetting|.omp/agent/config.yml");
  ASSERT_NE(yml, nullptr);
  EXPECT_EQ(yml->hash,
            hash_of({path_input(home / ".omp/agent/config.yml", ".omp/agent/config.yml")}));
  EXPECT_EQ(find_item(inspection, "global|.omp/agent/settings.json"), nullptr);
}

TEST(RemoveKeyPath, FollowsNestedObjectsOnly) {
  struct Case {
    std::string document;
    std::string path;
    std::optional<std::string> removed;
    std::string left;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", "a", "1", R"({"b":2})"},
      {R"({"tui":{"status_line":[1],"x":2}})", "tui.status_line", "[1]", R"({"tui":{"x":2}})"},
      {R"({"tui":3})", "tui.status_line", std::nullopt, R"({"tui":3})"},
      {R"({"hooks":{"other":1}})", "hooks.state", std::nullopt, R"({"hooks":{"other":1}})"},
      {R"({"a":{"b":{"c":true}}})", "a.b.c", "true", R"({"a":{"b":{}}})"},
  };
  for (const Case& c : cases) {
    json::Value value = *json::parse(c.document);
    auto removed = remove_key_path(value, c.path);
    EXPECT_EQ(removed ? std::optional<std::string>(json::to_compact(*removed)) : std::nullopt,
              c.removed)
        << c.document << " " << c.path;
    EXPECT_EQ(json::to_compact(value), c.left) << c.document << " " << c.path;
  }
}

TEST(HookMoments, DistinctPhrasesInFirstOrder) {
  EXPECT_EQ(hook_moments_text({"Stop", "PreToolUse", "Stop", "PreToolUse"}),
            (std::vector<std::string>{"when it stops", "before each tool runs"}));
}

// The scan's limit on entries runs out inside ~/.claude/settings.json: its
// hooks within it are kept in order and the file is named with how many it
// shows.
TEST_F(HostFilesTest, TheScansLimitOfEntriesCutsTheAgentsFilesInOrder) {
  write_file(home / ".claude/settings.json", kClaudeHooks);
  for (const char* skill : {"alpha", "beta"}) {
    fs::create_directories(home / ".claude/skills" / skill);
  }
  const HostInspection all = inspect();
  std::vector<std::string> hook_ids;
  std::size_t three = 0;
  for (const Item& item : all.items) {
    if (item.kind != ItemKind::Hook || hook_ids.size() == 3) continue;
    hook_ids.push_back(item.id);
    three += entry_weight(item);
  }
  ASSERT_EQ(hook_ids.size(), 3u);

  // The skills folder is read before the settings: room for its two.
  for (const Item& item : all.items) {
    if (item.kind == ItemKind::Skill) three += entry_weight(item);
  }
  ScanEntryBudget budget(three);
  const HostInspection cut = inspect_hosts(home, {home / ".codex"}, test_owners(), false, &budget);
  std::vector<std::string> kept_hooks;
  for (const Item& item : cut.items) {
    if (item.kind == ItemKind::Hook) kept_hooks.push_back(item.id);
  }
  EXPECT_EQ(kept_hooks, hook_ids);
  const Finding* error = find(cut, "global:claude|scanError|.claude/settings.json");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->title, "Could not read Claude Code settings");
  EXPECT_NE(error->detail.find("Error: the scan holds too many entries in all: of these it shows "
                               "only the first 3"),
            std::string::npos)
      << error->detail;
}

}  // namespace
}  // namespace velorin
