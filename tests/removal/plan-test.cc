/*
 * Checks how a wish to remove something becomes a plan: the texts shown to the user together with
 * the change to make. PlanTest writes a file, plan() passes the removal with a fresh guard to
 * build_removal_plan, and the test reads either the new content and backup path of an edit or the
 * path to move to the Trash. The plans are only inspected here and not carried out. The plain
 * tests at the end and in the middle cover helpers: the matcher for tool folders, backup paths,
 * line ends and shortened home paths.
 */
#include "removal/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "removal/hooks_edit.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

class PlanTest : public ::testing::Test {
 protected:
  // The backups folder lies beside the home and is not created. Planning only works out a path in
  // it.
  PlanTest() : root(fs::canonical(dir.path())), home(root / "home"), backups(root / "backups") {
    fs::create_directories(home / ".claude");
    fs::create_directories(home / ".codex");
    fs::create_directories(home / "velorin");
    fs::create_directories(home / "code/proj/.claude");
  }

  // The whole code folder is the project root here, so files of code/proj lie inside a root and
  // may be edited.
  RemovalGuard guard() const {
    return new_removal_guard(home, home / "velorin", {home / "code"},
                             {home / ".claude", home / ".codex"});
  }
  Result<PlannedRemoval, std::string> plan(const Removal& removal) const {
    return build_removal_plan(removal, guard(), backups);
  }
  // The new content of a planned edit.
  static std::string content(const PlannedRemoval& p) {
    // std::get throws when the plan is a move to the Trash, so this is for block and hook removals
    // whose plan was checked with ok first.
    return std::get<PlannedChange::Edit>(p.change.value).content;
  }

  TempDir dir;
  fs::path root;
  fs::path home;
  fs::path backups;
};

// The marker holds the tool and the section name, which are the two names given to Removal::block
// as "tempest" and "rules".
constexpr const char* kStart = "<!-- tempest:rules:start -->";
constexpr const char* kRulesEnd = "<!-- tempest:rules:end -->";

TEST_F(PlanTest, BlockRemovalDropsTheSectionAndOneBlankLine) {
  const std::string s = kStart, e = kRulesEnd;
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"at the end without a final line end", "intro\n\n" + s + "\nrule\n" + e, "intro\n"},
      {"in the middle, blank lines around", "intro\n\n" + s + "\nrule\n" + e + "\n\nrest\n",
       "intro\n\nrest\n"},
      {"in the middle, blank line only before", "intro\n\n" + s + "\nrule\n" + e + "\nrest\n",
       "intro\nrest\n"},
      {"on line 1", s + "\nrule\n" + e + "\n  \nrest\n", "rest\n"},
      {"on line 1 with nothing blank after", s + "\n" + e + "\nrest", "rest"},
      {"a CRLF file", "intro\r\n\r\n" + s + "\r\nrule\r\n" + e + "\r\n\r\nrest\r\nmore",
       "intro\r\n\r\nrest\r\nmore"},
      {"mixed line ends stay as they were", "a\r\n" + s + "\n" + e + "\r\n\nb\r\n", "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    write_file(home / ".claude/CLAUDE.md", c.before);
    auto p = plan(Removal::block((home / ".claude/CLAUDE.md").string(), "tempest", "rules"));
    ASSERT_TRUE(p.ok()) << c.what << ": " << p.error();
    EXPECT_EQ(content(*p), c.after) << c.what;
  }
}

TEST_F(PlanTest, BlockPlanTexts) {
  const std::string text = std::string("# Mine\n\n") + kStart + "\nrule\n" + kRulesEnd + "\n";
  write_file(home / ".claude/CLAUDE.md", text);
  write_file(home / "code/proj/AGENTS.md", text);

  auto agent = plan(Removal::block((home / ".claude/CLAUDE.md").string(), "tempest", "rules"));
  ASSERT_TRUE(agent.ok()) << agent.error();
  // A file in an agent's home is named after the agent, while the same section in a project file
  // is named by its path from the home.
  EXPECT_EQ(agent->shown.summary,
            "Remove tempest's 'rules' section from the Claude Code instructions");
  EXPECT_EQ(agent->shown.changes,
            std::vector<std::string>{"The rest of ~/.claude/CLAUDE.md stays as it is"});
  const auto& edit = std::get<PlannedChange::Edit>(agent->change.value);
  EXPECT_EQ(edit.path, home / ".claude/CLAUDE.md");
  // The backup path is worked out from the old text, so the test can compute the same path. It is
  // also the text shown for recovery, which tells the user where the old version will be.
  EXPECT_EQ(edit.backup, backup_path(backups, "CLAUDE.md", text));
  EXPECT_EQ(agent->shown.recovery, edit.backup.string());

  auto project = plan(Removal::block((home / "code/proj/AGENTS.md").string(), "tempest", "rules"));
  ASSERT_TRUE(project.ok()) << project.error();
  EXPECT_EQ(project->shown.summary, "Remove tempest's 'rules' section from ~/code/proj/AGENTS.md");
}

TEST_F(PlanTest, BlockRemovalRefusals) {
  const fs::path file = home / ".claude/CLAUDE.md";
  // The start marker has no partner. Without an end marker there is no telling where the user's
  // own text begins again, so nothing may be cut.
  write_file(file, std::string("a\n") + kStart + "\nrule\n");
  // The section in this file is complete, so only the file's name can be the cause of the refusal.
  write_file(home / ".claude/notes.txt", std::string(kStart) + "\n" + kRulesEnd + "\n");
  // The byte 0xff cannot occur in UTF-8, so the file fails while it is being read, before any
  // marker is looked for.
  write_file(home / ".claude/bad.md", "\xff\xfe");
  struct Case {
    Removal removal;
    std::string expected;
  };
  const Case cases[] = {
      {Removal::block(file.string(), "tempest", "rules"),
       "tempest's 'rules' section has no end marker; Velorin removes only complete sections"},
      // Names are compared exactly.
      {Removal::block(file.string(), "Tempest", "rules"),
       "Tempest's 'rules' section is no longer there"},
      {Removal::block((home / ".claude/notes.txt").string(), "tempest", "rules"),
       (home / ".claude/notes.txt").string() + " is not an instruction file"},
      {Removal::block((home / ".claude/bad.md").string(), "tempest", "rules"),
       "cannot read " + (home / ".claude/bad.md").string() +
           ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto p = plan(c.removal);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), c.expected);
  }
}

TEST(ToolMatcher, FindsTheToolFolderAsAWholeName) {
  const ToolMatcher matcher(".tempest");
  struct Case {
    const char* command;
    bool matches;
  };
  // The folder name must stand alone in the command. Before it may come the start, a slash or
  // backslash, a quote, "=" or white space; after it the end, a separator or a space. So
  // "TOOL_HOME=.tempest run" matches, while ".tempest-old/run" and "run-.tempest" do not, because
  // the hyphen joins them to a longer name. Letter case is ignored, as .TEMPEST shows.
  const Case cases[] = {
      {".tempest/bin/run", true},
      {"~/.tempest/hook.sh", true},
      {"sh '.tempest/x'", true},
      {"bash \".tempest/x\"", true},
      {"TOOL_HOME=.tempest run", true},
      {"run\t.tempest", true},
      {"run\u00a0.tempest/x", true},  // no-break space is white space too
      {"C:\\Users\\a\\.TEMPEST\\h.cmd", true},
      {".tempest-old/run", false},
      {"x.tempest", false},
      {"my.tempestrc", false},
      {".tempest.d/run", false},
      {"run-.tempest", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matcher.matches(c.command), c.matches) << c.command;
}

TEST(ToolMatcher, ToolFolderNames) {
  // A name is one dot and then at least one ASCII letter, digit, underscore or hyphen. More dots
  // are fine later on, as in .a.b-c_d, but not straight after the first, which shuts out "..".
  for (const char* good : {".tempest", ".T", "._x", ".-x", ".a.b-c_d", ".Tempest2"}) {
    EXPECT_TRUE(is_tool_folder_name(good)) << good;
  }
  for (const char* bad : {"tempest", "..", ".", "", "..tempest", ".tem pest", ".tem/pest", ".é"}) {
    EXPECT_FALSE(is_tool_folder_name(bad)) << bad;
  }
}

TEST_F(PlanTest, AMatchThatIsNoToolFolderNameIsRefused) {
  // There are no hooks in this file, yet the error is about the name, so the name is checked
  // before the hooks are searched. A match of ".." could otherwise fit unrelated commands that
  // begin with "../".
  write_file(home / ".claude/settings.json", R"({"hooks":{}})");
  for (const char* match : {"tempest", ".."}) {
    auto p = plan(Removal::hooks((home / ".claude/settings.json").string(), match, "Tempest"));
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), std::string("'") + match + "' is not a tool folder name such as .tempest");
  }
}

TEST_F(PlanTest, HooksRewrites) {
  const std::string tempest_hook = R"({"type": "command", "command": "~/.tempest/hook.sh"})";
  struct Case {
    const char* what;
    const char* file;
    std::string before;
    std::string after;
  };
  // Containers emptied by the removal go too, so one lone hook takes its group, its event and the
  // hooks key with it and leaves "{}". The group with matcher "x" had an empty list from the start
  // and stays. When the hooks key goes, the last key moves into its place: a, hooks, b, c becomes
  // a, c, b. With a repeated hooks key the later value counts, so the "old" command is not kept.
  const Case cases[] = {
      {"only the tool's hook", ".claude/settings.json",
       R"({"hooks": {"Stop": [{"hooks": [)" + tempest_hook + "]}]}}", "{}\n"},
      {"bare hooks.json", ".codex/hooks.json", R"({"Stop": [{"hooks": [)" + tempest_hook + "]}]}",
       "{}\n"},
      {"the emptied hooks key gives its place to the last key", ".claude/settings.json",
       R"({"a": 1, "hooks": {"Stop": [)" + tempest_hook + R"(]}, "b": [], "c": {"d": "é\u00e9"}})",
       "{\n  \"a\": 1,\n  \"c\": {\n    \"d\": \"éé\"\n  },\n  \"b\": []\n}\n"},
      {"other hooks, groups and fields stay", ".claude/settings.local.json",
       R"({"hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [)" + tempest_hook +
           R"(, {"command": "lint"}]}, {"matcher": "x", "hooks": []}], "Stop": [)" + tempest_hook +
           R"(]}, "model": "opus"})",
       "{\n  \"hooks\": {\n    \"PreToolUse\": [\n      {\n        \"matcher\": \"Bash\",\n"
       "        \"hooks\": [\n          {\n            \"command\": \"lint\"\n          }\n"
       "        ]\n      },\n      {\n        \"matcher\": \"x\",\n        \"hooks\": []\n"
       "      }\n    ]\n  },\n  \"model\": \"opus\"\n}\n"},
      {"a CRLF file is written with CRLF", ".claude/settings.json",
       "{\r\n\"keep\": \"yes\",\r\n\"hooks\": {\"Stop\": [" + tempest_hook + "]}\r\n}\r\n",
       "{\r\n  \"keep\": \"yes\"\r\n}\r\n"},
      {"a later duplicate key wins in the first one's place", ".claude/settings.json",
       R"({"x": 1, "hooks": {"Stop": [{"command": "old"}]}, "y": 2, "hooks": {"Stop": [)" +
           tempest_hook + "]}}",
       "{\n  \"x\": 1,\n  \"y\": 2\n}\n"},
  };
  for (const auto& c : cases) {
    // Several rows use the same file, so its text is written afresh before the plan is made. As
    // planning leaves the file alone, the new content is read from the plan.
    write_file(home / c.file, c.before);
    auto p = plan(Removal::hooks((home / c.file).string(), ".tempest", "Tempest"));
    ASSERT_TRUE(p.ok()) << c.what << ": " << p.error();
    EXPECT_EQ(content(*p), c.after) << c.what;
  }
}

TEST_F(PlanTest, HooksPlanTexts) {
  const fs::path file = home / "code/proj/.claude/settings.json";
  // Two hooks under Stop and one each under SubagentStop and Stop2 make the 4 in the summary. The
  // changes are given by event and not by hook, which makes 3, and Other is not mentioned since
  // its command is not Tempest's.
  write_file(file, R"({"hooks": {
    "Stop": [{"hooks": [{"command": ".tempest/a"}, {"command": ".tempest/b"}]}],
    "SubagentStop": [{"command": "sh .tempest/c"}],
    "Other": [{"command": "other"}],
    "Stop2": [{"command": ".tempest/d"}]
  }})");
  auto p = plan(Removal::hooks(file.string(), ".tempest", "Tempest"));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->shown.summary, "Remove the 4 Tempest hooks from Claude Code in ~/code/proj");
  // Stops the test on a wrong count, because the lines below index into the list.
  ASSERT_EQ(p->shown.changes.size(), 3u);
  EXPECT_EQ(p->shown.changes[0], "Claude Code stops running Tempest when it stops");
  EXPECT_TRUE(p->shown.changes[2].starts_with("Claude Code stops running Tempest on "))
      << p->shown.changes[2];

  write_file(home / ".claude/settings.json", R"({"hooks": {"Stop": [{"command": ".tempest/a"}]}})");
  auto one = plan(Removal::hooks((home / ".claude/settings.json").string(), ".tempest", "Tempest"));
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->shown.summary, "Remove the Tempest hook from Claude Code");
  const auto& edit = std::get<PlannedChange::Edit>(one->change.value);
  // The backup lies two levels down, as backups, a folder named after the old text, then the file
  // name. The exact folder name is covered by the BackupPath test.
  EXPECT_EQ(edit.backup.parent_path().parent_path(), backups);
  EXPECT_EQ(edit.backup.filename(), "settings.json");
}

TEST_F(PlanTest, HooksRefusals) {
  const fs::path settings = home / ".claude/settings.json";
  struct Case {
    const char* file;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {".claude/settings.json", "{\n  \"hooks\": {},\n}\n",
       settings.string() +
           " is not valid JSON (the problem is on line 3), so Velorin does not edit it"},
      {".claude/settings.json", R"({"hooks": {"Stop": [{"command": ".tempest-old/x"}]}})",
       "~/.claude/settings.json no longer has Tempest hooks"},
      // Only hooks.json may be the bare events map.
      {".claude/settings.json", R"({"Stop": [{"command": ".tempest/x"}]})",
       "~/.claude/settings.json no longer has Tempest hooks"},
      {".claude/config.json", "{}",
       (home / ".claude/config.json").string() + " is not a hooks file Velorin edits"},
  };
  for (const auto& c : cases) {
    write_file(home / c.file, c.text);
    auto p = plan(Removal::hooks((home / c.file).string(), ".tempest", "Tempest"));
    ASSERT_FALSE(p.ok()) << c.file;
    EXPECT_EQ(p.error(), c.expected);
  }
}

TEST_F(PlanTest, TrashPlanTexts) {
  fs::create_directories(home / ".claude/skills/folder/inner");
  write_file(home / ".claude/skills/file.md", "x");
  // Neither this target nor the one of abs exists, so a plan for a link must not depend on its
  // target. The text shows the target as it is stored in the link, relative or absolute.
  fs::create_symlink("../../velorin/skills/x", home / ".claude/skills/rel");
  fs::create_symlink(root / "elsewhere", home / ".claude/skills/abs");
  struct Case {
    const char* entry;
    std::string change;
  };
  const Case cases[] = {
      {"folder", "Move the folder ~/.claude/skills/folder and everything in it to the Trash"},
      {"file.md", "Move the file ~/.claude/skills/file.md to the Trash"},
      {"rel",
       "Move the link ~/.claude/skills/rel to the Trash; its target ../../velorin/skills/x stays "
       "where it is"},
      {"abs", "Move the link ~/.claude/skills/abs to the Trash; its target " +
                  (root / "elsewhere").string() + " stays where it is"},
  };
  for (const auto& c : cases) {
    const fs::path entry = home / ".claude/skills" / c.entry;
    auto p = plan(Removal::trash(entry.string()));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->shown.summary, std::string("Move ~/.claude/skills/") + c.entry + " to the Trash");
    EXPECT_EQ(p->shown.changes, std::vector<std::string>{c.change});
    EXPECT_EQ(p->shown.recovery, "Trash");
    // For the two links this must be the link's own path. With the target's path the move would
    // take away the very thing the text says stays.
    EXPECT_EQ(std::get<PlannedChange::Trash>(p->change.value).path, entry);
  }
}

TEST(BackupPath, NamesTheFolderAfterTheOldText) {
  // SHA-256("abc") begins ba7816bf8f01.
  EXPECT_EQ(backup_path("/b", "settings.json", "abc"), fs::path("/b/ba7816bf8f01/settings.json"));
  EXPECT_EQ(backup_path("/b", "CLAUDE.md", "abc"), fs::path("/b/ba7816bf8f01/CLAUDE.md"));
  EXPECT_NE(backup_path("/b", "CLAUDE.md", "abd").parent_path(), fs::path("/b/ba7816bf8f01"));
}

TEST(MatchLineEndings, FollowsACrlfAnywhereInTheOldText) {
  // A single CRLF is enough to write the whole new text with CRLF, even though the first line here
  // ends in a plain line feed. A carriage return without a line feed, as in the next check, does
  // not count.
  EXPECT_EQ(match_line_endings("a\nb\r\n", "{\n}\n"), "{\r\n}\r\n");
  EXPECT_EQ(match_line_endings("a\nb\rc\n", "{\n}\n"), "{\n}\n");
}

TEST(HomePathText, ShortensPathsInsideHome) {
  EXPECT_EQ(home_path_text("/home/u", "/home/u/.claude/skills/x"), "~/.claude/skills/x");
  // Letter case is ignored here, unlike in the guard, as this only makes a text to show. /home/ux
  // begins with the same letters as /home/u but is another folder, so the match has to end at a
  // slash.
  EXPECT_EQ(home_path_text("/home/u", "/HOME/U/x"), "~/x");
  EXPECT_EQ(home_path_text("/home/u", "/home/ux/y"), "/home/ux/y");
}

}  // namespace
}  // namespace velorin
