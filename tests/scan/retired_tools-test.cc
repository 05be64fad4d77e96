#include "scan/retired_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scan/entry_limits.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Sets a path's modification time (seconds since 1970) without following a
// link.
void set_mtime(const fs::path& p, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::vector<std::pair<std::string, std::string>> ids_and_names(const RetiredTools& found) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& tool : found.tools) out.emplace_back(tool.id, tool.name);
  return out;
}

const Finding* finding_with_id(const FindingList& list, const std::string& id) {
  for (const auto& f : list.findings())
    if (f.id == id) return &f;
  return nullptr;
}

TEST(RetiredTools, GeminiFolderBecomesAForeignToolWithItsFinding) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path gemini = home / ".gemini";
  write_file(gemini / "GEMINI.md", "be nice\n");
  fs::create_directories(gemini / "skills/search");
  write_file(gemini / "settings.json", "{}");
  // Changes that do not count: below the depth limit and inside a skipped
  // folder.
  write_file(gemini / "a/b/c/d.txt", "");
  write_file(gemini / "node_modules/x.js", "");
  set_mtime(gemini / "a/b/c/d.txt", 1900000000);
  set_mtime(gemini / "node_modules", 1900000000);
  set_mtime(gemini / "node_modules/x.js", 1900000000);
  for (const char* rel : {"", "skills", "skills/search", "settings.json", "a", "a/b", "a/b/c"}) {
    set_mtime(gemini / rel, 1700000000);
  }
  set_mtime(gemini / "GEMINI.md", 1738314902);  // 2025-01-31T09:15:02Z, the latest

  RetiredTools found = find_retired_tools(home);

  ASSERT_EQ(found.tools.size(), 1u);
  const ForeignTool& tool = found.tools[0];
  const std::string id = "foreign:.gemini|retiredTool|.gemini";
  EXPECT_EQ(tool.id, ".gemini");
  EXPECT_EQ(tool.name, "Gemini CLI");
  EXPECT_EQ(tool.path, gemini.string());
  EXPECT_EQ(tool.last_modified, "2025-01-31T09:15:02Z");
  EXPECT_EQ(tool.harness_files, (std::vector<std::string>{(gemini / "GEMINI.md").string(),
                                                          (gemini / "skills").string()}));
  EXPECT_EQ(tool.finding_ids, std::vector<std::string>{id});

  ASSERT_EQ(found.findings.size(), 1u);
  const Finding& f = found.findings.findings()[0];
  EXPECT_EQ(f.id, id);
  EXPECT_EQ(f.scope, FindingScope::foreign(".gemini"));
  EXPECT_EQ(f.category, FindingCategory::RetiredTool);
  EXPECT_EQ(f.severity, Severity::Warning);
  EXPECT_TRUE(f.validatable);
  EXPECT_EQ(f.title, "Leftover files from Gemini CLI (~/.gemini)");
  EXPECT_EQ(f.detail,
            "Gemini CLI is not one of your active agents (Claude Code, Codex, OMP), but its folder "
            "is still here, last changed 2025-01-31. It still holds harness files:\n"
            "\u2022 ~/.gemini/GEMINI.md\n\u2022 ~/.gemini/skills\n\n"
            "Delete the folder if you no longer use Gemini CLI; validate this if you keep it on "
            "purpose. Velorin flags it again when its harness files change.");
  EXPECT_EQ(f.paths, (std::vector<std::string>{gemini.string(), (gemini / "GEMINI.md").string(),
                                               (gemini / "skills").string()}));
  EXPECT_EQ(f.removal, Removal::trash(gemini.string()));
  EXPECT_EQ(f.hash.size(), 64u);
}

// A folder of more harness files than one folder may list, or than the
// scan's limit on entries leaves, shows its first ones in path order, and
// the tool gets a scan error saying how many it shows.
TEST(RetiredTools, ManyHarnessFilesAreCutShortAndSaySo) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path gemini = home / ".gemini";
  const std::size_t count = kSourceEntryCount + 10;
  fs::create_directories(gemini);
  auto name = [](std::size_t n) {
    std::string digits = std::to_string(n);
    return "rules" + std::string(5 - digits.size(), '0') + digits + ".md";
  };
  for (std::size_t n = 0; n < count; ++n) write_file(gemini / name(n), "");

  struct Case {
    const char* what;
    std::size_t scan_left;
    std::size_t shown;
    std::string error;
  };
  const std::size_t weight = kEntryWeight + 2 * (gemini / name(0)).native().size() +
                             std::string("~/.gemini/" + name(0)).size() - 2;
  const std::size_t own = std::min(kSourceEntryCount, kSourceEntryLimit / weight);
  const Case cases[] = {
      {"the folder's own limit", kScanEntryLimit, own,
       "too many entries or too long names for one file or folder: the scan shows only the "
       "first " +
           std::to_string(own)},
      {"the scan's limit", 3 * weight, 3,
       "the scan holds too many entries in all: of these it shows only the first 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanEntryBudget budget(c.scan_left);
    const RetiredTools found = find_retired_tools(home, false, &budget);
    ASSERT_EQ(found.tools.size(), 1u);
    const ForeignTool& tool = found.tools[0];
    ASSERT_EQ(tool.harness_files.size(), c.shown);
    EXPECT_EQ(tool.harness_files.front(), (gemini / name(0)).string());
    EXPECT_EQ(tool.harness_files.back(), (gemini / name(c.shown - 1)).string());
    const std::string error_id = "foreign:.gemini|scanError|.gemini";
    EXPECT_EQ(tool.finding_ids,
              (std::vector<std::string>{"foreign:.gemini|retiredTool|.gemini", error_id}));
    const Finding* error = finding_with_id(found.findings, error_id);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title, "Could not read ~/.gemini");
    EXPECT_NE(error->detail.find("Error: " + c.error), std::string::npos) << error->detail;
  }
}

TEST(RetiredTools, CandidatesFromTheTableThenDiscoveredDotFoldersSorted) {
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home);
  // Table folders: in table order whatever the disk's order; a link to a
  // folder counts, a plain file does not.
  fs::create_directories(home / ".qwen");
  write_file(dir / "elsewhere/cursor/rules.md", "");
  fs::create_directory_symlink(dir / "elsewhere/cursor", home / ".cursor");
  write_file(home / ".config/opencode/AGENTS.md", "");
  write_file(home / ".windsurf", "not a folder");
  // Discovered: harness content at any depth, through a link loop that is
  // never followed.
  fs::create_directories(home / ".zeta/a/b/c/d/e/hooks");
  fs::create_directory_symlink(home / ".zeta", home / ".zeta/a/loop");
  fs::create_directory_symlink("..", home / ".zeta/a/b/up");
  write_file(home / ".alpha/MCP-servers.json", "{}");
  write_file(home / "..baz/x/Team-Instructions.md", "");
  write_file(home / ".deep/one/two/AGENTS.md", "");
  // Not candidates.
  write_file(home / ".bar/notes.txt", "");
  write_file(home / ".bar/rules.md", "");  // a harness file, not discovery content
  fs::create_directories(home / ".nm/node_modules/pkg/skills");  // skipped folder
  fs::create_directories(home / ".vv/.venv/hooks");
  fs::create_directories(home / ".config/other/skills");  // never foreign
  fs::create_directories(home / ".claude/skills");
  fs::create_directories(home / ".local/share/hooks");
  fs::create_directories(home / "visible/skills");  // no dot
  write_file(home / ".hooks", "a file");
  fs::create_directories(dir / "linked/skills");
  fs::create_directory_symlink(dir / "linked", home / ".linked");  // a dot-named link
  write_file(home / ".links/skills", "");                          // a file named skills
  fs::create_directories(dir / "target");
  fs::create_directory_symlink(dir / "target", home / ".links2");
  fs::create_directory_symlink(dir / "linked/skills", home / ".links3");

  RetiredTools found = find_retired_tools(home);
  EXPECT_EQ(ids_and_names(found), (std::vector<std::pair<std::string, std::string>>{
                                      {".cursor", "Cursor"},
                                      {".config/opencode", "OpenCode"},
                                      {".qwen", "Qwen Code"},
                                      {"..baz", "baz"},
                                      {".alpha", "alpha"},
                                      {".deep", "deep"},
                                      {".zeta", "zeta"},
                                  }));
  // The linked table folder is walked through its link.
  EXPECT_EQ(found.tools[0].harness_files,
            std::vector<std::string>{(home / ".cursor/rules.md").string()});
  // A discovered folder whose content lies below the depth limit still is a
  // foreign tool, without harness files.
  EXPECT_TRUE(found.tools[6].harness_files.empty());
  EXPECT_TRUE(found.tools[6].last_modified.has_value());
  ASSERT_EQ(found.findings.size(), 7u);
  EXPECT_EQ(found.findings.findings()[0].id, "foreign:.cursor|retiredTool|.cursor");
}

TEST(RetiredTools, HarnessFilesToDepthThreeInFileTreeOrder) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path root = home / ".cursor";
  for (const char* rel : {"x-y/rules.md",
                          "x/rules.md",
                          "QWEN.md",
                          "Agent.md",
                          "claude.md",
                          ".clinerules",
                          ".cursorrules",
                          ".windsurfrules",
                          "team-RULES.md",
                          "copilot-instructions.md",
                          "mcp.json",
                          "mcp-servers.json",
                          "a/b/gemini.md",
                          "a/b/c/AGENTS.md",
                          "a/b/c/d/rules.md",
                          "skills/one/rules.md",
                          "agents/reviewer.md",
                          "Hooks/run.sh",
                          "node_modules/rules.md",
                          "target/rules.md",
                          ".git/rules.md",
                          "cache/mcp.json",
                          ".venv/rules.md",
                          "notes.md",
                          "rules.txt",
                          "mcp.yaml",
                          "my-mcp.json",
                          "instructions.txt"}) {
    write_file(root / rel, "x");
  }
  fs::create_directories(root / "a/rules.md");  // a folder with a harness file's name
  // A named pipe with a harness name is listed, and never opened by the
  // fingerprint.
  ASSERT_EQ(::mkfifo((root / "a/b/agents.md").c_str(), 0600), 0);
  fs::create_symlink(root / "x/rules.md", root / "claude-link.md");
  fs::create_symlink("rules.md", root / "x/AGENTS.md");  // a link with a harness name counts
  fs::create_directory_symlink(root, root / "a/loop");

  RetiredTools found = find_retired_tools(home);
  ASSERT_EQ(found.tools.size(), 1u);
  std::vector<std::string> expected;
  for (const char* rel : {".clinerules", ".cursorrules", ".windsurfrules", "Agent.md", "Hooks",
                          "QWEN.md", "a/b/agents.md", "a/b/gemini.md", "a/rules.md", "agents",
                          "claude.md", "copilot-instructions.md", "mcp-servers.json", "mcp.json",
                          "skills", "team-RULES.md", "x/AGENTS.md", "x/rules.md", "x-y/rules.md"}) {
    expected.push_back((root / rel).string());
  }
  EXPECT_EQ(found.tools[0].harness_files, expected);
  ASSERT_EQ(found.findings.size(), 1u);
  EXPECT_EQ(found.findings.findings()[0].category, FindingCategory::RetiredTool);
}

TEST(RetiredTools, EmptyTableFolderSaysItHoldsNoHarnessFiles) {
  TempDir dir;
  const fs::path home = dir / "home";
  write_file(home / ".aider/history.txt", "");

  RetiredTools found = find_retired_tools(home);
  ASSERT_EQ(found.tools.size(), 1u);
  EXPECT_TRUE(found.tools[0].harness_files.empty());
  const Finding& f = found.findings.findings()[0];
  EXPECT_NE(f.detail.find("still here, last changed "), std::string::npos) << f.detail;
  EXPECT_NE(f.detail.find(". It holds no instructions, hooks, skills or MCP files. Delete the "
                          "folder if you no longer use Aider;"),
            std::string::npos)
      << f.detail;
  EXPECT_EQ(f.paths, std::vector<std::string>{(home / ".aider").string()});
}

TEST(RetiredTools, FingerprintFollowsTheHarnessFilesOnly) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path root = home / ".kiro";
  write_file(root / "steering/rules.md", "one");
  write_file(root / "skills/a/SKILL.md", "skill");
  write_file(root / "history.log", "a");
  auto hash = [&] {
    RetiredTools found = find_retired_tools(home);
    EXPECT_EQ(found.findings.size(), 1u);
    EXPECT_EQ(found.findings.findings()[0].category, FindingCategory::RetiredTool);
    return found.findings.findings()[0].hash;
  };
  const std::string first = hash();

  write_file(root / "history.log", "ab");
  write_file(root / "other.txt", "new");
  EXPECT_EQ(hash(), first) << "other files do not count";

  std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"harness file edited", [&] { write_file(root / "steering/rules.md", "two"); }},
      {"harness folder content", [&] { write_file(root / "skills/b/SKILL.md", "b"); }},
      {"harness file added", [&] { write_file(root / "mcp.json", "{}"); }},
      {"harness file removed", [&] { fs::remove(root / "steering/rules.md"); }},
  };
  std::string previous = first;
  for (auto& [what, change] : changes) {
    change();
    const std::string now = hash();
    EXPECT_NE(now, previous) << what;
    previous = now;
  }
}

TEST(RetiredTools, UnlistableHomeLeavesTheTableFoldersOnly) {
  TempDir dir;
  const fs::path home = dir / "home";
  write_file(home, "a file where the home folder should be");

  RetiredTools found = find_retired_tools(home);
  EXPECT_TRUE(found.tools.empty());
  ASSERT_EQ(found.findings.size(), 1u);
  const Finding& f = found.findings.findings()[0];
  EXPECT_EQ(f.id, "global|scanError|~");
  EXPECT_EQ(f.title, "Could not list the home folder for retired tools");
  EXPECT_NE(f.detail.find("Not a directory (os error 20)"), std::string::npos) << f.detail;
  EXPECT_EQ(f.paths, std::vector<std::string>{home.string()});
}

TEST(RetiredTools, UnreadableCandidateKeepsItsScanError) {
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home);
  FindingList findings;
  // The folder went away between its discovery and its walk.
  ForeignTool tool = examine_retired_candidate({".gone", "Gone", home / ".gone"}, home, findings);

  const std::string id = "foreign:.gone|scanError|.gone";
  EXPECT_EQ(tool.id, ".gone");
  EXPECT_EQ(tool.name, "Gone");
  EXPECT_EQ(tool.last_modified, std::nullopt);
  EXPECT_TRUE(tool.harness_files.empty());
  EXPECT_EQ(tool.finding_ids, std::vector<std::string>{id});
  const Finding* f = finding_with_id(findings, id);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->title, "Could not read the Gone folder");
  EXPECT_EQ(f->paths, std::vector<std::string>{(home / ".gone").string()});
  EXPECT_EQ(findings.size(), 1u);
}

TEST(RetiredTools, SkippedWalkFolders) {
  struct Case {
    WalkEntry entry;
    bool skipped;
  };
  const Case cases[] = {
      {{".git", 1, true}, true},           {{".venv", 2, true}, true},
      {{"cache", 3, true}, true},          {{"target", 1, true}, true},
      {{"node_modules", 5, true}, true},   {{"node_modules", 0, true}, false},  // the start
      {{"node_modules", 1, false}, false},                                      // a file
      {{"Cache", 1, true}, false},         {{"targets", 1, true}, false},
      {{".github", 1, true}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skipped_walk_folder(c.entry), c.skipped) << c.entry.name << " " << c.entry.depth;
  }
}

TEST(RetiredTools, TableNamesAndLabels) {
  EXPECT_EQ(retired_tool_table.front().folder, ".gemini");
  EXPECT_EQ(retired_tool_table[6].folder, ".config/opencode");
  EXPECT_EQ(retired_tool_table.back().name, "Qwen Code");
  EXPECT_EQ(leftover_labels({".gemini/GEMINI.md", ".x"}),
            (std::vector<std::string>{"~/.gemini/GEMINI.md", "~/.x"}));
}

}  // namespace
}  // namespace velorin
