/*
 * Exercises the record of places that wiring a harness creates under a home folder, and the
 * clean-up that later takes them back. A test lists the places that exist, makes or wires more,
 * and has note_created_paths write down the difference; remove_created_paths then reads that
 * record and removes the recorded places that hold nothing. The snapshot must come before the
 * wiring and the clean-up after the unwiring, or the user's places and the wiring's cannot be told
 * apart. The other cases cover links placed or moved in between and records that cannot be read.
 * Each test works on real files in its own temporary folder.
 */
#include "harness/wiring_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness_template.h"
#include "harness/unwiring.h"
#include "harness/wiring.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A temporary home with the record beside it in "config", outside home, so the record is never
// among the places being cleaned up. The members are initialised in the order they are declared:
// home is built from dir, codex from home, and creatable from both, so they cannot be reordered
// freely.
struct Home {
  TempDir dir;
  fs::path home = dir / "home";
  fs::path record = dir / "config" / kWiringRecordName;
  std::vector<fs::path> codex{home / ".codex"};
  std::vector<fs::path> creatable = wiring_creatable_paths(home, codex);

  // Only home itself is made. The "config" folder is left out on purpose, since one test checks
  // that it does not appear while there is nothing to record.
  Home() { fs::create_directories(home); }

  // Writes a record by hand, with "created" alone and no "resolvedParents", so a test can name
  // places that no wiring pass would record. Two paths a and b give {"created": ["a", "b"]}. The
  // paths go in without JSON escaping, so they must hold no quotes or backslashes.
  void record_paths(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& p : paths) list += (list.empty() ? "\"" : ", \"") + p + "\"";
    write_file(record, "{\"created\": [" + list + "]}");
  }
};

TEST(WiringRecord, TheCreatablePlacesLieInsideHomeWithTheirFoldersFirst) {
  Home h;
  // One Codex folder in home and one elsewhere: the first must be listed with its files, the
  // second must be left out entirely.
  const std::vector<fs::path> outside{h.home / ".codex", "/elsewhere/codex"};
  const auto paths = wiring_creatable_paths(h.home, outside);
  // Gives the position in the list, not just whether the path is there, so the order of two places
  // can be compared below.
  const auto at = [&](const fs::path& p) { return std::find(paths.begin(), paths.end(), p); };
  for (const char* rel : {".agents", ".agents/skills", ".claude", ".claude/CLAUDE.md",
                          ".claude/skills", ".omp", ".omp/agent", ".omp/agent/AGENTS.md", ".codex",
                          ".codex/AGENTS.md", ".codex/agents", ".codex/config.toml"}) {
    EXPECT_NE(at(h.home / rel), paths.end()) << rel;
  }
  // A parent stands before what it contains. The clean-up reports the opposite order, because a
  // folder can go only after its content.
  EXPECT_LT(at(h.home / ".omp"), at(h.home / ".omp/agent/AGENTS.md"));
  for (const auto& p : paths) {
    // The added slash makes this strict: home itself would fail, and so would a sibling whose name
    // merely starts with the same text.
    EXPECT_TRUE(p.string().starts_with(h.home.string() + "/")) << p;
  }
}

TEST(WiringRecord, NotesWhatAPassMadeAndForgetsWhatIsGone) {
  Home h;
  // Nothing exists yet and nothing is made before the call, so there is no difference to record.
  auto before = existing_paths(h.creatable);
  ASSERT_TRUE(note_created_paths(h.record, h.creatable, before).ok());
  EXPECT_FALSE(fs::exists(h.dir / "config")) << "nothing made, nothing written";

  fs::create_directories(h.home / ".claude");
  // Taken after .claude is made and before the two files are written, so .claude counts as
  // standing already and only what follows counts as made.
  before = existing_paths(h.creatable);  // the user's
  write_file(h.home / ".omp/agent/AGENTS.md", "block\n");
  write_file(h.home / ".claude/CLAUDE.md", "block\n");
  ASSERT_TRUE(note_created_paths(h.record, h.creatable, before).ok());
  auto recorded = read_wiring_record(h.record);
  ASSERT_TRUE(recorded.ok()) << recorded.error();
  // .claude is missing because it was in the snapshot, while .omp and .omp/agent are present
  // although only the file in them was written: the folders that came with it are recorded too.
  EXPECT_EQ(*recorded,
            (std::vector<fs::path>{h.home / ".claude/CLAUDE.md", h.home / ".omp",
                                   h.home / ".omp/agent", h.home / ".omp/agent/AGENTS.md"}));

  fs::remove_all(h.home / ".omp");
  // This snapshot already holds .claude/CLAUDE.md, so the pass sees nothing new. The file stays
  // recorded because the earlier record is carried over, less the .omp entries that no longer
  // exist.
  before = existing_paths(h.creatable);
  ASSERT_TRUE(note_created_paths(h.record, h.creatable, before).ok());
  EXPECT_EQ(*read_wiring_record(h.record), (std::vector<fs::path>{h.home / ".claude/CLAUDE.md"}));
}

TEST(WiringRecord, RemovesOnlyRecordedPlacesOfTheWiringThatHoldNothing) {
  Home h;
  write_file(h.home / ".omp/agent/AGENTS.md", " \n\r\n");            // blank: goes
  write_file(h.home / ".codex/AGENTS.md", "the user's own text\n");  // filled: stays
  fs::create_directories(h.home / ".agents/skills/user-skill");      // filled: stays
  fs::create_directories(h.home / ".claude");
  fs::create_symlink("/dev/null", h.home / ".claude/CLAUDE.md");  // a link: stays
  fs::create_directories(h.home / "Documents");                   // not the wiring's: stays
  fs::create_directories(h.dir / "outside");                      // not in home: stays
  write_file(h.home / ".codex/config.toml", "");                  // not recorded: stays
  // Each entry but the .omp ones has one reason to stay. The last names Documents by way of
  // .claude/.., a spelling that starts inside a creatable folder but leads out of it. config.toml
  // is left out although it is empty, to show that being creatable and empty is not enough without
  // an entry.
  h.record_paths({(h.home / ".omp").string(), (h.home / ".omp/agent").string(),
                  (h.home / ".omp/agent/AGENTS.md").string(), (h.home / ".codex").string(),
                  (h.home / ".codex/AGENTS.md").string(), (h.home / ".agents").string(),
                  (h.home / ".agents/skills").string(), (h.home / ".claude/CLAUDE.md").string(),
                  (h.home / "Documents").string(), (h.dir / "outside").string(),
                  (h.home / ".claude/../Documents").string()});

  auto removed = remove_created_paths(h.record, h.home, h.creatable);
  ASSERT_TRUE(removed.ok()) << removed.error();
  // Deepest first: the blank file goes, which empties .omp/agent, which in turn empties .omp.
  // Taken the other way round, .omp would still hold something when its turn came.
  EXPECT_EQ(*removed, (std::vector<fs::path>{h.home / ".omp/agent/AGENTS.md", h.home / ".omp/agent",
                                             h.home / ".omp"}));
  EXPECT_EQ(read_file(h.home / ".codex/AGENTS.md"), "the user's own text\n");
  EXPECT_TRUE(fs::exists(h.home / ".agents/skills/user-skill"));
  EXPECT_TRUE(fs::is_symlink(h.home / ".claude/CLAUDE.md"));
  EXPECT_TRUE(fs::exists(h.home / "Documents"));
  EXPECT_TRUE(fs::exists(h.dir / "outside"));
  EXPECT_TRUE(fs::exists(h.home / ".codex/config.toml"));
  // The record keeps what still stands, for a later clean-up.
  auto recorded = read_wiring_record(h.record);
  ASSERT_TRUE(recorded.ok());
  // The removed folder has left the record, while .codex, kept because the user's text is in it,
  // is still listed once.
  EXPECT_EQ(std::count(recorded->begin(), recorded->end(), h.home / ".omp"), 0);
  EXPECT_EQ(std::count(recorded->begin(), recorded->end(), h.home / ".codex"), 1);
}

// The user keeps ~/.agents and ~/.claude in a dotfiles folder outside home
// and put links in their place after the wiring: what stands at the
// recorded places now is the user's own, reached through the links, and
// the clean-up neither removes it nor leaves home.
TEST(WiringRecord, TheCleanUpDoesNotFollowALinkPlacedSinceTheWiring) {
  Home h;
  const fs::path dotfiles = h.dir / "dotfiles";
  fs::create_directories(dotfiles / "team-agents/skills");   // the user's own, empty
  write_file(dotfiles / "claude-dotfiles/CLAUDE.md", "\n");  // the user's own, blank
  // All four places are recorded as made by the wiring, and what the links lead to is empty or
  // blank, so only the links themselves can hold the clean-up back.
  h.record_paths({(h.home / ".agents").string(), (h.home / ".agents/skills").string(),
                  (h.home / ".claude").string(), (h.home / ".claude/CLAUDE.md").string()});
  fs::create_directory_symlink(dotfiles / "team-agents", h.home / ".agents");
  fs::create_directory_symlink(dotfiles / "claude-dotfiles", h.home / ".claude");

  auto removed = remove_created_paths(h.record, h.home, h.creatable);
  ASSERT_TRUE(removed.ok()) << removed.error();
  // Neither the links nor the places behind them are reported, and this still counts as success,
  // not as an error.
  EXPECT_EQ(*removed, std::vector<fs::path>{});
  EXPECT_TRUE(fs::is_directory(dotfiles / "team-agents/skills"));
  EXPECT_EQ(read_file(dotfiles / "claude-dotfiles/CLAUDE.md"), "\n");
  EXPECT_TRUE(fs::is_symlink(h.home / ".agents"));
  EXPECT_TRUE(fs::is_symlink(h.home / ".claude"));
}

// The user keeps ~/.claude in a dotfiles folder outside home, linked in
// place before the harness was wired: the clean-up follows that link to
// take back what the wiring made there, and leaves the user's own files.
// Once the link leads elsewhere, what stands there is the user's and the
// clean-up does not follow it.
TEST(WiringRecord, TheCleanUpFollowsALinkOnlyWhereItLedWhenTheWiringRan) {
  // Both rounds are the same up to the noting of the created places; only the second moves the
  // link afterwards.
  for (const bool relinked : {false, true}) {
    SCOPED_TRACE(relinked ? "linked elsewhere since the wiring" : "linked as when wired");
    Home h;
    const fs::path dotfiles = h.dir / "dotfiles";
    write_file(dotfiles / "claude/settings.json", "{}\n");
    fs::create_directory_symlink(dotfiles / "claude", h.home / ".claude");
    const fs::path harness = h.home / "harness";
    ASSERT_TRUE(create_harness_folder(harness).ok());
    // The link is in place already, so .claude is in the snapshot and will not be recorded, but
    // the skills folder and CLAUDE.md that the wiring makes behind it will be.
    const auto before = existing_paths(h.creatable);
    auto wired = wire_harness(harness, h.home, h.codex, true);
    ASSERT_TRUE(wired.ok()) << wired.error();
    // Has to run while the link still leads to where the wiring wrote. Noted after the relinking
    // below, the new target would pass for the wiring's own.
    ASSERT_TRUE(note_created_paths(h.record, h.creatable, before).ok());
    ASSERT_TRUE(fs::is_directory(dotfiles / "claude/skills"));
    ASSERT_TRUE(fs::is_regular_file(dotfiles / "claude/CLAUDE.md"));
    if (relinked) {
      fs::create_directories(dotfiles / "team-claude/skills");  // the user's own, empty
      write_file(dotfiles / "team-claude/CLAUDE.md", "\n");     // the user's own, blank
      fs::remove(h.home / ".claude");
      fs::create_directory_symlink(dotfiles / "team-claude", h.home / ".claude");
    }
    // Comes before the clean-up, which takes only places that hold nothing: the wiring's links and
    // text have to be out of them first.
    auto unwired = unwire_harness(harness, h.home, h.codex);
    ASSERT_TRUE(unwired.ok()) << unwired.error();

    auto removed = remove_created_paths(h.record, h.home, h.creatable);
    ASSERT_TRUE(removed.ok()) << removed.error();
    // Wants both the report and the disk to agree: listed exactly once and no longer there. The
    // existence check goes through .claude, so after relinking it looks at the user's new folder.
    const auto gone = [&](const fs::path& p) {
      return std::count(removed->begin(), removed->end(), p) == 1 && !fs::exists(p);
    };
    EXPECT_TRUE(gone(h.home / ".omp")) << "made in home itself";
    // With the link as it was, both places must be gone; with the link moved, both must remain,
    // which the single comparison with !relinked covers.
    EXPECT_EQ(gone(h.home / ".claude/skills"), !relinked);
    EXPECT_EQ(gone(h.home / ".claude/CLAUDE.md"), !relinked);
    // In either round the link itself stays and still has the target it was last given.
    EXPECT_EQ(fs::read_symlink(h.home / ".claude"),
              dotfiles / (relinked ? "team-claude" : "claude"));
    EXPECT_EQ(read_file(dotfiles / "claude/settings.json"), "{}\n");
    if (relinked) {
      EXPECT_TRUE(fs::is_directory(dotfiles / "team-claude/skills"));
      EXPECT_EQ(read_file(dotfiles / "team-claude/CLAUDE.md"), "\n");
      EXPECT_TRUE(fs::is_directory(dotfiles / "claude/skills")) << "no longer reached from home";
    } else {
      // Lists the whole folder instead of checking known names, so anything the wiring left behind
      // would show up here.
      std::vector<fs::path> left;
      for (const auto& entry : fs::directory_iterator(dotfiles / "claude")) {
        left.push_back(entry.path().filename());
      }
      EXPECT_EQ(left, std::vector<fs::path>{"settings.json"});
    }
  }
}

TEST(WiringRecord, ARecordThatIsNotAListOfPathsIsAnError) {
  // In turn: broken JSON, a list at the top, "created" as a string, a number in the list, a
  // relative path, "resolvedParents" as a list, and a relative path as one of its values. The last
  // two have a good "created", so one bad part makes the whole record invalid.
  for (const std::string text :
       {"{broken", "[]", R"({"created": "/x"})", R"({"created": [1]})",
        R"({"created": ["relative/path"]})", R"({"created": ["/x"], "resolvedParents": ["/"]})",
        R"({"created": ["/x"], "resolvedParents": {"/x": "relative"}})"}) {
    SCOPED_TRACE(text);
    Home h;
    write_file(h.record, text);
    // An empty folder at a creatable place, which must survive the failed clean-up.
    fs::create_directories(h.home / ".omp");
    auto removed = remove_created_paths(h.record, h.home, h.creatable);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), h.record.string() + " is not valid");
    EXPECT_TRUE(fs::exists(h.home / ".omp"));
  }
}

}  // namespace
}  // namespace velorin
