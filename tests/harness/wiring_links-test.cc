/*
 * Exercises the link and file helpers of the wiring one at a time, below the level of a whole
 * pass. check_collection_folder judges the folder that is to receive links, link_entries compares
 * a source folder with it and records changes in a WireContext, and links_into finds the links
 * that belong to the source. Whether link_entries also writes depends on the context's apply flag,
 * and its last argument tells skill folders from subagent files. The last test covers
 * read_for_update and write_keeping_mode, which are used as a pair so that a rewritten file keeps
 * its mode.
 */
#include "harness/wiring_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/harness_files.h"
#include "support/temp_dir.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class WiringLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links are compared by the path they lead to, so the root must not contain a link itself.
    root_ = fs::canonical(dir_.path());
    skills_ = root_ / "h" / "skills";
    agents_ = root_ / "h" / "codex" / "agents";
    fs::create_directories(skills_);
    fs::create_directories(agents_);
    // Only named here, not created: several tests depend on the target being missing at first.
    target_ = root_ / "home" / ".agents" / "skills";
  }

  std::vector<std::string> done(const WireContext& context) {
    std::vector<std::string> out;
    for (const auto& c : context.changes) out.push_back(c.done);
    return out;
  }

  TempDir dir_;
  fs::path root_, skills_, agents_, target_;
};

TEST_F(WiringLinksTest, CollectionFolderCheck) {
  struct Case {
    const char* name;
    // Gets the target path and puts there what the case is about.
    std::function<void(const fs::path&)> make;
    std::string message;  // empty: passes
  };
  const std::string t = target_.string();
  std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, ""},
      {"real folder", [](const fs::path& p) { fs::create_directories(p); }, ""},
      {"regular file", [](const fs::path& p) { write_file(p, "x"); },
       t + " exists and is not a folder."},
      {"link to the source (other letter case)",
       [&](const fs::path& p) {
         // The parent has to exist for the link, but the target itself must not, or creating the
         // link would fail.
         fs::create_directories(p.parent_path());
         fs::create_symlink(skills_, p);
       },
       "A legacy Velorin collection link blocks the shared folder " + t +
           ". Replace it with a real folder first."},
      {"link to another folder",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_directory(root_ / "other");
         fs::create_symlink(root_ / "other", p);
       },
       "A foreign collection link blocks the shared folder " + t +
           ". Replace it with a real folder first."},
      {"dangling link",
       [&](const fs::path& p) {
         fs::create_directories(p.parent_path());
         // A link that leads nowhere is called foreign; only one that leads to the source folder
         // counts as legacy.
         fs::create_symlink(root_ / "nowhere", p);
       },
       "A foreign collection link blocks the shared folder " + t +
           ". Replace it with a real folder first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link left at the target without following it, so the source folder survives the
    // "link to the source" case.
    fs::remove_all(root_ / "home");
    fs::remove_all(root_ / "other");
    c.make(target_);
    auto checked = check_collection_folder(skills_, target_);
    if (c.message.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.message);
    }
  }
}

TEST_F(WiringLinksTest, AMissingTargetIsReportedAndCreatedWithItsFirstLink) {
  // Created out of order on purpose: a-skill still has to come first in the changes.
  fs::create_directory(skills_ / "b-skill");
  fs::create_directory(skills_ / "a-skill");
  // Names starting with a dot and plain files are not skills, so two of the four things in the
  // source are entries.
  fs::create_directory(skills_ / ".hidden");
  write_file(skills_ / "notes.md", "a file is not a skill");

  // The third value is the apply flag, false here, and the last one collects the changes. Each
  // pass needs a fresh context, as changes are appended to it.
  WireContext report{root_ / "h", {}, false, {}};
  ASSERT_TRUE(link_entries(report, skills_, target_, true).ok());
  EXPECT_EQ(report.changes.size(), 2u);
  EXPECT_EQ(report.changes[0].drift, "missing link " + (target_ / "a-skill").string() + " -> " +
                                         (skills_ / "a-skill").string());
  // A report leaves even the missing target folder uncreated.
  EXPECT_FALSE(fs::exists(target_));

  // The same call with apply set creates the folder together with the first link in it.
  WireContext apply{root_ / "h", {}, true, {}};
  ASSERT_TRUE(link_entries(apply, skills_, target_, true).ok());
  EXPECT_EQ(fs::read_symlink(target_ / "b-skill"), skills_ / "b-skill");
  EXPECT_FALSE(fs::exists(target_ / ".hidden"));
  EXPECT_FALSE(fs::exists(target_ / "notes.md"));
}

TEST_F(WiringLinksTest, StaleLinksGoFirstThenMissingLinksInByteOrder) {
  fs::create_directories(target_);
  fs::create_directory(skills_ / "b");
  // Needs a file system that tells letter case apart. In byte order "B" (0x42) comes before "b"
  // (0x62), so B is linked first.
  fs::create_directory(skills_ / "B");
  fs::create_directory(skills_ / ".dot");
  // A link of the dot folder's name into the source: not an entry, so stale.
  fs::create_symlink(skills_ / ".dot", target_ / ".dot");
  // A dangling link whose written target lies in the source: stale.
  fs::create_symlink(skills_ / "retired", target_ / "retired");
  // A link elsewhere is not ours and stays.
  fs::create_directory(root_ / "mine");
  // Its name is no entry's and it leads outside the source, so it is neither stale nor in the way.
  fs::create_symlink(root_ / "mine", target_ / "mine");

  WireContext context{root_ / "h", {}, true, {}};
  auto linked = link_entries(context, skills_, target_, true);
  ASSERT_TRUE(linked.ok()) << linked.error();
  auto texts = done(context);
  // Two stale links removed and two entries linked make four changes. The order of the two
  // removals is left open; that both come before the links is not.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].starts_with("removed stale Velorin link "));
  EXPECT_TRUE(texts[1].starts_with("removed stale Velorin link "));
  EXPECT_EQ(texts[2], "linked " + (target_ / "B").string() + " -> " + (skills_ / "B").string());
  EXPECT_EQ(texts[3], "linked " + (target_ / "b").string() + " -> " + (skills_ / "b").string());
  EXPECT_FALSE(fs::is_symlink(target_ / ".dot"));
  EXPECT_FALSE(fs::is_symlink(target_ / "retired"));
  EXPECT_TRUE(fs::is_symlink(target_ / "mine"));
}

TEST_F(WiringLinksTest, OnlyRegularFilesNamedDotTomlAreSubagents) {
  write_file(agents_ / "one.toml", "a = 1\n");
  // The ending is compared with its letter case, so .TOML does not count.
  write_file(agents_ / "two.TOML", "a = 1\n");
  write_file(agents_ / "notes.md", "x");
  // The name fits but it is a folder, so it is no subagent.
  fs::create_directory(agents_ / "dir.toml");
  write_file(root_ / "outside.toml", "b = 2\n");
  // An entry that is a link is judged by what it leads to. This one leads to a regular file, so it
  // is linked like one.
  fs::create_symlink(root_ / "outside.toml", agents_ / "linked.toml");

  WireContext context{root_ / "h", {}, false, {}};
  const fs::path target = root_ / "codex" / "agents";
  ASSERT_TRUE(link_entries(context, agents_, target, false).ok());
  std::vector<std::string> drift;
  // Nothing is applied here, so the drift texts show which entries were accepted.
  for (const auto& c : context.changes) drift.push_back(c.drift);
  EXPECT_EQ(drift, (std::vector<std::string>{
                       "missing link " + (target / "linked.toml").string() + " -> " +
                           (agents_ / "linked.toml").string(),
                       "missing link " + (target / "one.toml").string() + " -> " +
                           (agents_ / "one.toml").string(),
                   }));
}

TEST_F(WiringLinksTest, WhatStandsAtAnEntrysPlace) {
  write_file(agents_ / "rev.toml", "a = 1\n");
  const fs::path target = root_ / "codex" / "agents";
  // The one entry is always rev.toml; the cases differ in what already stands in its place.
  const fs::path place = target / "rev.toml";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;  // empty: in step, no change
  };
  // A hard link and a link that differs only in letter case pass as in step. A copy fails even
  // with equal bytes, because it is a separate file that would not follow later changes of the
  // harness.
  std::vector<Case> cases = {
      {"hard link", [&] { fs::create_hard_link(agents_ / "rev.toml", place); }, ""},
      {"link differing in letter case",
       [&] { fs::create_symlink(root_ / "H" / "codex" / "agents" / "rev.toml", place); }, ""},
      {"copy", [&] { write_file(place, "a = 1\n"); },
       place.string() + " already exists, so Velorin cannot link its entry there."},
      {"dangling link", [&] { fs::create_symlink(root_ / "gone.toml", place); },
       place.string() + " is a link to somewhere else, so Velorin cannot link its entry there."},
      {"link into an old harness place",
       [&] { fs::create_symlink(root_ / "old" / "codex" / "agents" / "rev.toml", place); },
       place.string() + " is a link to somewhere else, so Velorin cannot link its entry there."},
  };
  // The letter-case case needs a real file at a path that differs only in
  // letter case.
  write_file(root_ / "H" / "codex" / "agents" / "rev.toml", "a = 1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty folder, since creating a link fails where something already
    // stands.
    fs::remove_all(target);
    fs::create_directories(target);
    c.make();
    // Applies for real, so a case that must be refused would otherwise have its file or link
    // replaced.
    WireContext context{root_ / "h", {}, true, {}};
    auto linked = link_entries(context, agents_, target, false);
    if (c.message.empty()) {
      EXPECT_TRUE(linked.ok()) << linked.error();
      // In step means no change at all, not a link that is replaced by an equal one.
      EXPECT_TRUE(context.changes.empty());
    } else {
      ASSERT_FALSE(linked.ok());
      EXPECT_EQ(linked.error(), c.message);
    }
  }
}

TEST_F(WiringLinksTest, ALinkUnderAnUnknownNameIntoAnOldHarnessPlaceStays) {
  fs::create_directories(target_);
  // The link dangles and its written target lies under old/, not under the current source. No
  // entry is called x either, so nothing makes it the wiring's to remove.
  fs::create_symlink(root_ / "old" / "skills" / "x", target_ / "x");
  WireContext context{root_ / "h", {}, true, {}};
  ASSERT_TRUE(link_entries(context, skills_, target_, true).ok());
  EXPECT_TRUE(context.changes.empty());
  EXPECT_TRUE(fs::is_symlink(target_ / "x"));
}

TEST_F(WiringLinksTest, ASkillThatIsItselfALinkStaysInStepOnceLinked) {
  fs::create_directory(root_ / "shared-skill");
  // The entry is a link to a folder, which counts as a skill just as a real folder does.
  fs::create_directory_symlink(root_ / "shared-skill", skills_ / "shared");
  WireContext first{root_ / "h", {}, true, {}};
  ASSERT_TRUE(link_entries(first, skills_, target_, true).ok());
  ASSERT_EQ(first.changes.size(), 1u);
  // The link made by the first pass leads through the entry to shared-skill, outside the harness.
  // It still has to be recognised as this entry's link, or the second pass would refuse it as a
  // link to somewhere else.
  WireContext second{root_ / "h", {}, true, {}};
  auto again = link_entries(second, skills_, target_, true);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(second.changes.empty());
  // Where a link leads decides whether it is into the harness folder, and
  // this one leads to the shared skill outside it.
  auto links = links_into(target_, skills_);
  ASSERT_TRUE(links.ok());
  EXPECT_TRUE(links->empty());
}

// A user's own link through a harness entry that is itself a link leads out
// of the harness folder: it is not the wiring's, and no pass removes it as
// stale. A link that leads nowhere is judged by what it says.
TEST_F(WiringLinksTest, ALinkIsIntoTheHarnessByWhereItLeads) {
  fs::create_directories(root_ / "elsewhere" / "x");
  fs::create_directory_symlink(root_ / "elsewhere" / "x", skills_ / "x");
  fs::create_directories(target_);
  // Leads through skills/x to elsewhere/x, so it ends outside the harness although its written
  // target lies inside.
  fs::create_directory_symlink(skills_ / "x", target_ / "my-alias");
  // There is nothing at the end of this link, so the written path decides, and that lies in the
  // source.
  fs::create_symlink(skills_ / "gone", target_ / "dangling");
  fs::create_directory(skills_ / "y");
  // Ends at a real folder in the source, but under a name that no entry has, so it belongs to the
  // wiring and is stale.
  fs::create_directory_symlink(skills_ / "y", target_ / "other-name");

  auto links = links_into(target_, skills_);
  ASSERT_TRUE(links.ok()) << links.error();
  // Sorted by name first, so the comparison does not depend on the order in which the folder is
  // listed.
  std::sort(links->begin(), links->end(),
            [](const NamedLink& a, const NamedLink& b) { return a.name < b.name; });
  EXPECT_EQ(*links, (std::vector<NamedLink>{{"dangling", target_ / "dangling"},
                                            {"other-name", target_ / "other-name"}}));

  WireContext context{root_ / "h", {}, true, {}};
  ASSERT_TRUE(link_entries(context, skills_, target_, true).ok());
  // The pass links the entries x and y under their own names and leaves the user's alias alone,
  // while the two links found above are removed as stale.
  EXPECT_TRUE(fs::is_symlink(target_ / "my-alias"));
  EXPECT_FALSE(fs::is_symlink(target_ / "dangling"));
  EXPECT_FALSE(fs::is_symlink(target_ / "other-name"));
}

TEST_F(WiringLinksTest, LinksIntoDoesNotLookInsideAFolderThatIsALink) {
  fs::create_directories(root_ / "real");
  // Its target does not exist, so it counts as a link into the source by its written path.
  fs::create_symlink(skills_ / "a", root_ / "real" / "a");
  fs::create_directories(target_.parent_path());
  fs::create_directory_symlink(root_ / "real", target_);
  auto links = links_into(target_, skills_);
  ASSERT_TRUE(links.ok());
  EXPECT_TRUE(links->empty());
  // The same folder by its real path does give the link, which shows that the empty result above
  // comes from the folder being a link.
  auto direct = links_into(root_ / "real", skills_);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(*direct, (std::vector<NamedLink>{{"a", root_ / "real" / "a"}}));
}

TEST_F(WiringLinksTest, ReadForUpdateAndWriteKeepingMode) {
  const fs::path file = root_ / "f.md";
  // A missing file is not an error: it reads as empty text and takes the mode passed in, ready for
  // a first write.
  auto missing = read_for_update(file, 0644);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->text, "");
  EXPECT_EQ(missing->mode, 0644u);

  fs::create_directory(root_ / "folder");
  auto folder = read_for_update(root_ / "folder", 0644);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), (root_ / "folder").string() + " exists and is not a file.");

  write_file(file, "text");
  fs::create_symlink(file, root_ / "link.md");
  // Refused even though the link leads to a readable file, because a later write would have to
  // replace the link or go through it.
  auto link = read_for_update(root_ / "link.md", 0644);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error(),
            (root_ / "link.md").string() + " is a link; Velorin will not replace it.");

  const fs::path config = root_ / "config.toml";
  write_file(config, "a = 1\n");
  ::chmod(config.c_str(), 0600);
  // The file has 0600 while 0644 is passed as the default. The existing mode has to win, and
  // handing it to write_keeping_mode keeps the file closed to others.
  auto existing = read_for_update(config, 0644);
  ASSERT_TRUE(existing.ok());
  ASSERT_TRUE(write_keeping_mode(config, "a = 2\n", existing->mode).ok());
  EXPECT_EQ(read_file(config), "a = 2\n");
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder where the parent should be: the write fails with its text.
  auto blocked = write_keeping_mode(file / "below", "x", 0644);
  ASSERT_FALSE(blocked.ok());
  // Only the start is compared, as the rest is the system's own error text.
  EXPECT_TRUE(blocked.error().starts_with("Cannot write " + (file / "below").string() + ": "));
}

}  // namespace
}  // namespace velorin
