/*
 * Runs wire_harness against a temporary home with two Codex homes and checks the reported changes,
 * the files written and the exact error texts. A pass with apply false lists what is due, and one
 * with apply true carries it out; both go through the same steps in the same order. Many tests
 * take a tree_digest before and after a pass to show that a refused or repeated pass changed
 * nothing. Clashes and bad input are expected to stop a pass before its first write, while a
 * malformed block stops it midway.
 */
#include "harness/wiring.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/toml.h"
#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "harness/managed_block.h"
#include "support/folder_swapper.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FolderSwapper;
using testing::read_file;
using testing::TempDir;
using testing::tree_digest;
using testing::write_file;

// The mask keeps the nine permission bits and drops the file type. stat follows links, so for a
// link this is the mode of its target.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A fixture home holding a template harness folder and two Codex homes.
class WiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_harness_folder(dir_ / "harness").ok());
    h_ = fs::canonical(dir_ / "harness");
    // The home does not exist yet and canonical() needs an existing path, so the temporary root is
    // resolved first and the name is added after it.
    home_ = fs::canonical(dir_.path()) / "home";
    fs::create_directories(home_);
    // The second Codex home lies outside the usual place, which lets tests check that the Codex
    // steps run for each folder passed in and that trouble in the last one is found early.
    codex_ = {home_ / ".codex", home_ / "work-codex"};
  }

  Result<std::vector<WiringChange>, std::string> wire(bool apply) {
    return wire_harness(h_, home_, codex_, apply);
  }

  // Takes the drift texts in pass order, so a comparison also pins the order of the steps.
  std::vector<std::string> drift(const std::vector<WiringChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) out.push_back(c.drift);
    return out;
  }

  TempDir dir_;
  fs::path h_;
  fs::path home_;
  std::vector<fs::path> codex_;
};

TEST_F(WiringTest, ReportOnlyListsTheChangesInStepOrderAndWritesNothing) {
  // The template brings no subagents, so without this file the subagent step would have nothing to
  // report.
  write_file(h_ / "codex" / "agents" / "reviewer.toml", "name = \"reviewer\"\n");
  const std::string before = tree_digest(dir_.path());

  auto changes = wire(false);
  ASSERT_TRUE(changes.ok()) << changes.error();
  const std::string s = h_.string();
  const std::string home = home_.string();
  // The steps run from the shared skills to the Claude block, the Claude skills and the omp block;
  // each Codex home then adds its block, its subagents and its settings. Within a folder the
  // entries are sorted by name, so migrate-to-velorin precedes using-velorin.
  std::vector<std::string> expected = {
      "missing link " + home + "/.agents/skills/migrate-to-velorin -> " + s +
          "/skills/migrate-to-velorin",
      "missing link " + home + "/.agents/skills/using-velorin -> " + s + "/skills/using-velorin",
      "Velorin instructions differ in " + home + "/.claude/CLAUDE.md",
      "missing link " + home + "/.claude/skills/migrate-to-velorin -> " + s +
          "/skills/migrate-to-velorin",
      "missing link " + home + "/.claude/skills/using-velorin -> " + s + "/skills/using-velorin",
      "Velorin instructions differ in " + home + "/.omp/agent/AGENTS.md",
  };
  for (const auto& codex : codex_) {
    expected.push_back("Velorin instructions differ in " + codex.string() + "/AGENTS.md");
    expected.push_back("missing link " + codex.string() + "/agents/reviewer.toml -> " + s +
                       "/codex/agents/reviewer.toml");
    expected.push_back("Codex managed settings differ in " + codex.string() + "/config.toml");
  }
  EXPECT_EQ(drift(*changes), expected);
  // The `done` text is filled in on a report-only pass too, although nothing was done.
  EXPECT_EQ((*changes)[0].done, "linked " + home + "/.agents/skills/migrate-to-velorin -> " + s +
                                    "/skills/migrate-to-velorin");
  EXPECT_EQ((*changes)[2].done, "updated Velorin instructions in " + home + "/.claude/CLAUDE.md");
  EXPECT_EQ(tree_digest(dir_.path()), before);
}

TEST_F(WiringTest, ApplyingWiresEverythingAndASecondPassFindsNothing) {
  auto applied = wire(true);
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(applied->size(), 10u);  // 4 skill links, 2 + 2 blocks, 2 configs; no subagents

  const std::string block = managed_block_text(read_file(h_ / "instructions" / "global.md"));
  for (const fs::path& file :
       {home_ / ".claude" / "CLAUDE.md", home_ / ".omp" / "agent" / "AGENTS.md",
        codex_[0] / "AGENTS.md", codex_[1] / "AGENTS.md"}) {
    // A file the wiring creates holds the block and nothing else, without a blank line after it.
    EXPECT_EQ(read_file(file), block) << file;
    EXPECT_EQ(mode_of(file), 0644u) << file;
  }
  EXPECT_EQ(fs::read_symlink(home_ / ".claude" / "skills" / "using-velorin"),
            h_ / "skills" / "using-velorin");
  // config.toml is created readable by its owner alone, unlike the instruction files with 0644.
  EXPECT_EQ(mode_of(codex_[1] / "config.toml"), 0600u);

  // Taken after the first pass: neither a report nor a second applying pass may alter a byte of
  // it.
  const std::string after = tree_digest(dir_.path());
  auto report = wire(false);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_TRUE(report->empty());
  auto again = wire(true);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(tree_digest(dir_.path()), after);
}

TEST_F(WiringTest, UserTextAroundAnOldBlockKeepsItsBytes) {
  const fs::path claude = home_ / ".claude" / "CLAUDE.md";
  const std::string above = "# Mine\r\nkeep  this\ttext\r\n";
  const std::string below = "and this,\n  indented\n";
  // The old block stands between two pieces of user text. The new one goes to the top, followed by
  // a blank line, and the two pieces close up in their old order with CRLF, double space and tab
  // intact.
  write_file(claude, above + managed_block_text("old instructions") + below);
  ::chmod(claude.c_str(), 0640);

  ASSERT_TRUE(wire(true).ok());
  const std::string block = managed_block_text(read_file(h_ / "instructions" / "global.md"));
  EXPECT_EQ(read_file(claude), block + "\n# Mine\r\nkeep  this\ttext\r\nand this,\n  indented\n");
  // A file that already exists keeps its own mode; the 0644 is for new files only.
  EXPECT_EQ(mode_of(claude), 0640u);
}

TEST_F(WiringTest, ALinkWhereAFileIsToBeWrittenIsRefusedAndItsTargetKept) {
  struct Case {
    fs::path link;
  };
  // One place for each kind of file written: the Claude instructions, the instructions of the
  // second Codex home and a Codex config.
  for (const Case& c : {Case{home_ / ".claude" / "CLAUDE.md"}, Case{codex_[1] / "AGENTS.md"},
                        Case{codex_[0] / "config.toml"}}) {
    SCOPED_TRACE(c.link);
    const fs::path target = dir_ / "elsewhere.txt";
    write_file(target, "not yours\n");
    fs::create_directories(c.link.parent_path());
    fs::remove(c.link);  // an earlier case may have wired it already
    fs::create_symlink(target, c.link);

    auto result = wire(true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.link.string() + " is a link; Velorin will not replace it.");
    // Writing through the link would have changed this file, and replacing the link would have
    // lost it; neither may happen.
    EXPECT_EQ(read_file(target), "not yours\n");
    EXPECT_TRUE(fs::is_symlink(c.link));
    // The pass meets ~/.claude/CLAUDE.md before the Codex files, so a link left there would stop
    // the next case with the wrong message.
    fs::remove(c.link);
  }
}

TEST_F(WiringTest, WhatStopsThePassBeforeAnyChangeLeavesTheTreeAlone) {
  struct Case {
    const char* name;
    // Puts one obstacle into an otherwise unwired home.
    std::function<void()> prepare;
    std::string message;
  };
  const fs::path last_agents = codex_[1] / "agents";
  const fs::path global = h_ / "instructions" / "global.md";
  std::vector<Case> cases = {
      {"legacy link in the last Codex home",
       [&] {
         fs::create_directories(codex_[1]);
         // The obstacle is in the last folder a pass visits. If it were found only on arrival, the
         // first Codex home and the agents before it would already have been written.
         fs::create_symlink(h_ / "codex" / "agents", last_agents);
       },
       "A legacy Velorin collection link blocks the shared folder " + last_agents.string() +
           ". Replace it with a real folder first."},
      {"a file in place of ~/.claude/skills",
       [&] { write_file(home_ / ".claude" / "skills", "x"); },
       (home_ / ".claude" / "skills").string() + " exists and is not a folder."},
      {"instructions holding a marker line",
       [&] { write_file(global, "Be kind.\n" + std::string(kManagedEndMarker) + "\r\nMore.\n"); },
       global.string() +
           " holds a line that is a Velorin block marker. Remove that line so that Velorin can "
           "wire the instructions."},
      {"unreadable instructions",
       [&] {
         fs::remove(global);
         // A folder under the file's name makes the read fail with EISDIR, which is error 21 in
         // the expected message.
         fs::create_directory(global);
       },
       "Cannot read " + global.string() + ": Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Taken after prepare(), so the obstacle itself is part of the tree that has to stay the same.
    const std::string before = tree_digest(dir_.path());
    auto result = wire(true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(tree_digest(dir_.path()), before);
    // Put the fixture back for the next case.
    fs::remove_all(home_);
    fs::create_directories(home_);
    // The last case leaves a folder here, which has to go before a file can be written under that
    // name.
    fs::remove_all(global);
    write_file(global, "Global instructions.\n");
  }
}

// Codex fails every command on a managed value it does not accept: no
// Codex home gets it, a user's own value of that key stays, and everything
// else is wired and then in step.
TEST_F(WiringTest, AValueCodexRefusesReachesNoCodexHomeAndTheRestIsWired) {
  struct Case {
    const char* file;
    std::string text;
    // One part for a top-level key, two for a key inside a table.
    std::vector<std::string> key;  // as config.toml holds it
    std::string users_line;        // the user's own, in the first Codex home
  };
  const Case cases[] = {
      {"communication.toml",
       "model_verbosity = \"medium\"\npersonality = \"Pragmatic\"\n",
       {"personality"},
       "personality = \"friendly\"\n"},
      {"communication.toml",
       "model_verbosity = \"verbose\"\npersonality = \"pragmatic\"\n",
       {"model_verbosity"},
       "model_verbosity = \"low\"   # my own choice\n"},
      {"statusline.toml",
       "[tui]\nstatus_line = [\"model\"]\nstatus_line_use_colors = \"yes\"\n",
       {"tui", "status_line_use_colors"},
       "[tui]\nstatus_line_use_colors = false\n"},
      {"statusline.toml",
       "[tui]\nstatus_line = \"model\"\nstatus_line_use_colors = true\n",
       {"tui", "status_line"},
       "[tui]\nstatus_line = [\"git-branch\"]\n"},
  };
  // A case spoils one of the two files, so both are restored from these texts before the next case
  // writes its own.
  const std::string template_text[] = {read_file(h_ / "codex" / "communication.toml"),
                                       read_file(h_ / "codex" / "statusline.toml")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(home_);
    fs::create_directories(home_);
    write_file(h_ / "codex" / "communication.toml", template_text[0]);
    write_file(h_ / "codex" / "statusline.toml", template_text[1]);
    write_file(h_ / "codex" / c.file, c.text);
    // Only the first Codex home has a value of the user's; the second shows what happens when the
    // key is not there at all.
    write_file(codex_[0] / "config.toml", c.users_line);

    auto applied = wire(true);
    ASSERT_TRUE(applied.ok()) << applied.error();
    auto harness = parse_toml(read_file(h_ / "codex" / c.file));
    ASSERT_TRUE(harness.ok());
    auto users = parse_toml(c.users_line);
    ASSERT_TRUE(users.ok());
    for (const fs::path& codex : codex_) {
      auto config = parse_toml(read_file(codex / "config.toml"));
      ASSERT_TRUE(config.ok()) << codex;
      // A two-part key is looked up as a dotted path, for example tui.status_line.
      const toml::node* value = c.key.size() == 1
                                    ? config->get(c.key[0])
                                    : config->at_path(c.key[0] + "." + c.key[1]).node();
      if (codex == codex_[0]) {
        ASSERT_NE(value, nullptr);
        const toml::node* own = c.key.size() == 1
                                    ? users->get(c.key[0])
                                    : users->at_path(c.key[0] + "." + c.key[1]).node();
        // Compared as values, not as text, so the formatting of the line does not matter here.
        EXPECT_TRUE(toml_values_equal(*value, *own)) << read_file(codex / "config.toml");
      } else {
        EXPECT_EQ(value, nullptr) << read_file(codex / "config.toml");
      }
      // The three other settings are there, and so is the rest of the wiring.
      const std::size_t settings = config->get_as<toml::table>("tui")->size() +
                                   (config->contains("model_verbosity") ? 1 : 0) +
                                   (config->contains("personality") ? 1 : 0);
      EXPECT_EQ(settings, codex == codex_[0] ? 4u : 3u) << read_file(codex / "config.toml");
      EXPECT_NE(read_file(codex / "AGENTS.md").find(kManagedBeginMarker), std::string::npos);
    }
    EXPECT_TRUE(fs::is_symlink(home_ / ".claude" / "skills" / "using-velorin"));
    // The refused value must not count as drift, or each later report would list a difference that
    // no applying pass can settle.
    auto report = wire(false);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(drift(*report), std::vector<std::string>{});
  }
}

// A clash anywhere is found before the first change: no agent gets a newer
// harness than another.
TEST_F(WiringTest, OneClashLeavesEveryAgentFileAsItWas) {
  struct Case {
    const char* name;
    // Runs after the first wiring, so that wiring succeeds and the clash is new to the second
    // pass.
    std::function<fs::path()> clash;  // gives the place that clashes
  };
  const std::vector<Case> cases = {
      {"a real skill folder in ~/.claude/skills",
       [&] {
         fs::create_directories(h_ / "skills" / "my-user-skill");
         write_file(h_ / "skills" / "my-user-skill" / "SKILL.md",
                    "---\nname: my-user-skill\ndescription: the harness's\n---\n");
         const fs::path own = home_ / ".claude" / "skills" / "my-user-skill";
         fs::create_directories(own);
         write_file(own / "SKILL.md", "---\nname: my-user-skill\ndescription: mine\n---\n");
         return own;
       }},
      {"a subagent file of the user in the last Codex home",
       [&] {
         write_file(h_ / "codex" / "agents" / "helper.toml", "name = \"helper\"\n");
         const fs::path own = codex_[1] / "agents" / "helper.toml";
         // The text equals the harness's, but this is a file of its own and not a link to it, so
         // it still clashes.
         write_file(own, "name = \"helper\"\n");
         return own;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    fs::create_directories(home_);
    // Wired once with the old instructions; the new ones are due everywhere.
    write_file(h_ / "instructions" / "global.md", "Old instructions.\n");
    // Brings each agent to the old instructions. The clashing pass then has block updates due
    // ahead of the clash, and an early write would show in the digest.
    ASSERT_TRUE(wire(true).ok());
    write_file(h_ / "instructions" / "global.md", "New instructions.\n");
    const fs::path place = c.clash();
    // Covers the home only, which is where a pass writes; the clash may also have added its entry
    // to the harness folder.
    const std::string before = tree_digest(home_);

    // A report-only pass refuses with the same text, so a report does not promise changes that
    // applying would reject.
    for (const bool apply : {true, false}) {
      auto result = wire(apply);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(),
                place.string() + " already exists, so Velorin cannot link its entry there.");
      EXPECT_EQ(tree_digest(home_), before);
    }
    // Both entries are removed whichever case ran, since removing a missing path is not an error.
    // The next case then starts from the template harness again.
    fs::remove_all(h_ / "skills" / "my-user-skill");
    fs::remove(h_ / "codex" / "agents" / "helper.toml");
  }
}

// Codex knows a subagent by the `name` inside it: a harness subagent that
// shares its name with another one would be dropped by Codex, so it is not
// linked and the pass stops before any change.
TEST_F(WiringTest, TwoSubagentsOfOneNameStopThePassBeforeAnyChange) {
  const fs::path agents = h_ / "codex" / "agents";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // The harness file the pass refuses to link; the message names it first and again at the end.
    fs::path linked;
    // The file that already holds the name, either the user's or a harness file that comes
    // earlier.
    fs::path other;
    std::string subagent;
  };
  const fs::path users = codex_[0] / "agents" / "user-helper.toml";
  const std::vector<Case> cases = {
      {"the user's subagent and the harness's",
       [&] {
         write_file(users, "name = \"user-helper\"\ndescription = \"mine\"\n");
         write_file(agents / "dup-of-user.toml", "name = \"user-helper\"\n");
       },
       agents / "dup-of-user.toml", users, "user-helper"},
      {"the same, linked by an earlier pass",
       [&] {
         write_file(users, "name = \"user-helper\"\n");
         write_file(agents / "dup-of-user.toml", "name = \"user-helper\"\n");
         // A link that is already in place does not excuse the clash: the pass has to check names
         // for linked entries as well as for new ones.
         fs::create_symlink(agents / "dup-of-user.toml", codex_[0] / "agents" / "dup-of-user.toml");
       },
       agents / "dup-of-user.toml", users, "user-helper"},
      {"a user's file without a name is named by its file",
       [&] {
         // Without a `name` the stem counts, so reviewer.toml is "reviewer" and clashes with the
         // harness's review.toml, whose file name differs.
         write_file(codex_[1] / "agents" / "reviewer.toml", "description = \"mine\"\n");
         write_file(agents / "review.toml", "name = \"reviewer\"\n");
       },
       agents / "review.toml", codex_[1] / "agents" / "reviewer.toml", "reviewer"},
      {"two harness subagents",
       [&] {
         write_file(agents / "a.toml", "name = \"same\"\n");
         // Of two harness files, the later by name is refused: a.toml keeps "same" and b.toml is
         // reported.
         write_file(agents / "b.toml", "name = \"same\"\n");
       },
       agents / "b.toml", agents / "a.toml", "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    fs::create_directories(home_);
    // Empties the harness's subagent folder, so a duplicate from the previous case cannot cause
    // this one's error.
    for (const auto& entry : fs::directory_iterator(agents)) fs::remove(entry.path());
    c.prepare();
    const std::string before = tree_digest(dir_.path());
    for (const bool apply : {true, false}) {
      auto result = wire(apply);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.linked.string() + " and " + c.other.string() +
                                    " both name their Codex subagent `" + c.subagent +
                                    "`, and Codex loads only one of them, so Velorin does not "
                                    "link " +
                                    c.linked.string() + ". Rename one of them.");
      // The digest spans the harness and the home, since neither may change.
      EXPECT_EQ(tree_digest(dir_.path()), before);
    }
  }

  // Names that differ are wired, whatever the files are called; so is a
  // file Codex cannot load beside them.
  fs::remove_all(home_);
  for (const auto& entry : fs::directory_iterator(agents)) fs::remove(entry.path());
  write_file(users, "name = \"user-helper\"\n");
  // A file that does not parse claims no name, not even its stem. Otherwise it would be "broken"
  // and clash with the harness subagent below.
  write_file(codex_[0] / "agents" / "broken.toml", "name = [\n");
  // The file name resembles the user's subagent, but the name inside is harness-helper, and that
  // is the one compared.
  write_file(agents / "user-helper.toml.toml", "name = \"harness-helper\"\n");
  write_file(agents / "broken.toml.toml", "name = \"broken\"\n");
  auto wired = wire(true);
  ASSERT_TRUE(wired.ok()) << wired.error();
  EXPECT_TRUE(fs::is_symlink(codex_[0] / "agents" / "user-helper.toml.toml"));
}

TEST_F(WiringTest, AMissingHarnessFolderIsNamedAsTheCallerPassedIt) {
  // The path runs through a folder that does not exist and back out. The message has to repeat it
  // as it is, not shortened to home/harness.
  const fs::path missing = home_ / "gone" / ".." / "harness";
  auto result = wire_harness(missing, home_, codex_, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "The harness folder " + missing.string() + " does not exist.");
}

TEST_F(WiringTest, AMalformedBlockStopsTheApplyingPassAfterTheSharedSkills) {
  const fs::path claude = home_ / ".claude" / "CLAUDE.md";
  // An end marker with no begin marker before it. Unlike a clash, this is noticed only when the
  // pass reaches the file.
  write_file(claude, std::string(kManagedEndMarker) + "\n");
  auto result = wire(true);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("is malformed"), std::string::npos);
  // The shared skills are the first step and stay linked after the failure; the steps after the
  // Claude block have not run.
  EXPECT_TRUE(fs::is_symlink(home_ / ".agents" / "skills" / "using-velorin"));
  EXPECT_FALSE(fs::exists(home_ / ".claude" / "skills"));
  EXPECT_FALSE(fs::exists(home_ / ".omp"));
  EXPECT_EQ(read_file(claude), std::string(kManagedEndMarker) + "\n");
}

TEST_F(WiringTest, AHarnessFolderReachedThroughALinkIsWiredByItsCanonicalPath) {
  const fs::path via = dir_ / "via-link";
  fs::create_directory_symlink(h_, via);
  // An empty list of Codex homes is valid and skips the Codex steps.
  auto result = wire_harness(via, home_, {}, true);
  ASSERT_TRUE(result.ok()) << result.error();
  // Two skills in two folders make four links, and the Claude and omp blocks make six changes.
  EXPECT_EQ(result->size(), 6u);  // no Codex homes: the first four steps only
  // The link is written with the real folder, so it does not depend on via-link staying in place.
  EXPECT_EQ(fs::read_symlink(home_ / ".agents" / "skills" / "using-velorin"),
            h_ / "skills" / "using-velorin");
  EXPECT_FALSE(fs::exists(codex_[0]));
}

// Another process of the same user exchanges ~/.claude/skills with a link
// to a folder outside, hundreds of times, while wiring passes run: the
// links are made and removed in the folder that was checked or the pass
// fails; the outside folder never gains or loses an entry.
TEST_F(WiringTest, ASwappedCollectionFolderNeverGetsTheLinks) {
  const fs::path outside = dir_ / "outside";
  const fs::path skills = home_ / ".claude" / "skills";
  fs::create_directories(skills);
  fs::create_directories(outside / "skills");
  // A stale link of the wiring's in both places: only the checked one may go.
  fs::create_symlink(h_ / "skills" / "gone", outside / "skills" / "gone");
  // The link that takes the place of the real skills folder during a swap; it leads to the outside
  // folder.
  fs::create_symlink(outside / "skills", home_ / ".claude" / "swap");
  const std::string outside_before = tree_digest(outside);
  FolderSwapper swapper(skills, home_ / ".claude" / "swap");
  int wired = 0;
  int cleaned = 0;
  for (int round = 0; round < 300; ++round) {
    // Relies on the real folder being back under this path after the last round. With the link in
    // its place, this loop would delete entries of the outside folder.
    for (const auto& entry : fs::directory_iterator(skills)) fs::remove(entry.path());
    fs::create_symlink(h_ / "skills" / "gone", skills / "gone");
    // Starts as a failure, so a round whose callback did not run is not counted as wired.
    Result<std::vector<WiringChange>, std::string> changes = Err{std::string()};
    swapper.while_swapping([&] { changes = wire(true); });
    // Failing is an accepted outcome of a pass that meets the swap; writing outside is not.
    if (!changes.ok()) continue;
    ++wired;
    // A pass that reports success must have put its link into the real folder, not into the one
    // swapped in.
    EXPECT_TRUE(fs::is_symlink(skills / "using-velorin"));
    // A pass that listed the folder while the link stood in its place saw
    // no stale link; the next pass takes it away.
    if (!fs::exists(fs::symlink_status(skills / "gone"))) ++cleaned;
  }
  // Without at least one successful pass and one cleanup, the unchanged outside folder would prove
  // nothing.
  EXPECT_GT(wired, 0);
  EXPECT_GT(cleaned, 0);
  EXPECT_EQ(tree_digest(outside), outside_before);
}

}  // namespace
}  // namespace velorin
