/*
 * Wires a temporary home with wire_harness, takes the wiring away again with unwire_harness and
 * checks what is gone and what is left. The fixture lays out a harness folder, a home and one
 * Codex home under a temporary root; a test then calls wire() or builds its own tree, changes
 * something by hand and runs the removal. Removal goes through the links first and the instruction
 * blocks after them, so the tests index into the returned list and can tell how far a failed run
 * came.
 */
#include "harness/unwiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "harness/managed_block.h"
#include "harness/wiring.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class UnwiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected messages are built from these paths and the wiring writes canonical link targets,
    // so a link within the temporary folder's own path has to be resolved first.
    root_ = fs::canonical(dir_.path());
    h_ = root_ / "harness";
    ASSERT_TRUE(create_harness_folder(h_).ok());
    // Two subagents give the Codex home two links beside the four skill links.
    write_file(h_ / "codex" / "agents" / "rev.toml", "name = \"rev\"\n");
    write_file(h_ / "codex" / "agents" / "hard.toml", "name = \"hard\"\n");
    home_ = root_ / "home";
    codex_ = {home_ / ".codex"};
  }

  void wire() {
    auto wired = wire_harness(h_, home_, codex_, true);
    ASSERT_TRUE(wired.ok()) << wired.error();
  }

  std::vector<std::string> done(const std::vector<WiringChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) {
      // A removal describes itself in `done` alone, so a drift text fails the test here.
      EXPECT_EQ(c.drift, "");
      out.push_back(c.done);
    }
    return out;
  }

  TempDir dir_;
  fs::path root_, h_, home_;
  std::vector<fs::path> codex_;
};

TEST_F(UnwiringTest, RemovesLinksAndBlocksOfADeletedHarnessFolderAndNothingElse) {
  wire();
  const fs::path agents = codex_[0] / "agents";
  // A copy of a subagent under another name, a foreign link and the user's
  // own text around the block.
  fs::copy_file(h_ / "codex" / "agents" / "rev.toml", agents / "copy.toml");
  fs::create_directory(root_ / "mine");
  fs::create_symlink(root_ / "mine", home_ / ".agents" / "skills" / "mine");
  const fs::path claude = home_ / ".claude" / "CLAUDE.md";
  const std::string block = read_file(claude);
  // The block sits between blank lines and user text. Taking it out trims the blank lines at both
  // ends but keeps the CRLF and the indentation, which leaves "My notes\r\n  kept\n".
  write_file(claude, "\n" + block + "\nMy notes\r\n  kept\n\n");
  const fs::path omp = home_ / ".omp" / "agent" / "AGENTS.md";
  const std::string config_before = read_file(codex_[0] / "config.toml");

  // From here on the links dangle, so they can only be recognised by the target written in them.
  fs::remove_all(h_);
  auto changes = unwire_harness(h_, home_, codex_);
  ASSERT_TRUE(changes.ok()) << changes.error();
  const auto texts = done(*changes);
  ASSERT_EQ(texts.size(), 9u);  // 4 skill links, 2 subagent links, 3 blocks
  EXPECT_TRUE(texts[0].starts_with("removed Velorin link " + (home_ / ".agents/skills/").string()));
  EXPECT_TRUE(texts[4].starts_with("removed Velorin link " + agents.string() + "/"));
  EXPECT_EQ(texts[6], "removed Velorin instructions from " + claude.string());

  EXPECT_EQ(read_file(claude), "My notes\r\n  kept\n");
  // A file that held nothing but the block is emptied, not deleted.
  EXPECT_TRUE(fs::exists(omp));
  EXPECT_EQ(read_file(omp), "");
  EXPECT_TRUE(fs::is_symlink(home_ / ".agents" / "skills" / "mine"));
  EXPECT_EQ(read_file(agents / "copy.toml"), "name = \"rev\"\n");
  // exists() alone follows the link and would call a dangling one absent even if it were still
  // there; symlink_status looks at the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(agents / "rev.toml")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(agents / "hard.toml")));
  // The managed Codex settings are not taken back by a removal.
  EXPECT_EQ(read_file(codex_[0] / "config.toml"), config_before);

  auto after = wired_paths(h_, home_, codex_);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, WiredPaths{});
}

TEST_F(UnwiringTest, WiredPathsListsSymbolicLinksThenHardLinksPerFolder) {
  wire();
  const fs::path agents = codex_[0] / "agents";
  fs::remove(agents / "hard.toml");
  fs::create_hard_link(h_ / "codex" / "agents" / "hard.toml", agents / "hard.toml");
  auto listed = wired_paths(h_, home_, codex_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->links.size(), 6u);
  // By name hard.toml would come first; rev.toml at index 4 shows that symbolic links are listed
  // ahead of hard ones.
  EXPECT_EQ(listed->links[4], agents / "rev.toml");
  EXPECT_EQ(listed->links[5], agents / "hard.toml");
  EXPECT_EQ(listed->instruction_files,
            (std::vector<fs::path>{home_ / ".claude/CLAUDE.md", home_ / ".omp/agent/AGENTS.md",
                                   codex_[0] / "AGENTS.md"}));

  // A hard link goes like a symbolic one, with the same text; a copy stays.
  fs::copy_file(h_ / "codex" / "agents" / "rev.toml", agents / "copy.toml");
  auto changes = unwire_harness(h_, home_, codex_);
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_EQ((*changes)[5].done, "removed Velorin link " + (agents / "hard.toml").string());
  EXPECT_FALSE(fs::exists(agents / "hard.toml"));
  // Only the name in the Codex home goes; the harness keeps its own name for the same file.
  EXPECT_TRUE(fs::exists(h_ / "codex" / "agents" / "hard.toml"));
  EXPECT_TRUE(fs::exists(agents / "copy.toml"));
}

TEST_F(UnwiringTest, FilesWithoutTheMarkerAndLinkedFoldersAreLeftAlone) {
  const fs::path claude = home_ / ".claude" / "CLAUDE.md";
  // The blank lines at the edges would be trimmed by a rewrite, so they show that the file was not
  // touched.
  write_file(claude, "\n\nuntouched\n\n");
  // A collection folder that is itself a link is not looked into.
  fs::create_directories(root_ / "real");
  fs::create_symlink(h_ / "skills" / "using-velorin", root_ / "real" / "using-velorin");
  fs::create_directories(home_ / ".agents");
  fs::create_directory_symlink(root_ / "real", home_ / ".agents" / "skills");

  auto changes = unwire_harness(h_, home_, codex_);
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_TRUE(changes->empty());
  EXPECT_EQ(read_file(claude), "\n\nuntouched\n\n");
  EXPECT_TRUE(fs::is_symlink(root_ / "real" / "using-velorin"));
  EXPECT_FALSE(fs::exists(home_ / ".omp"));
}

TEST_F(UnwiringTest, AMalformedBlockFailsAfterTheLinksWereRemoved) {
  wire();
  const fs::path omp = home_ / ".omp" / "agent" / "AGENTS.md";
  // An end marker without a begin marker. This file comes second among the three instruction
  // files, so the one before it is already emptied and the one after it keeps its block.
  write_file(omp, std::string(kManagedEndMarker) + "\n");
  const fs::path codex_agents_md = codex_[0] / "AGENTS.md";
  const std::string codex_text = read_file(codex_agents_md);
  auto result = unwire_harness(h_, home_, codex_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "The Velorin block in " + omp.string() +
                                " is malformed (a marker is missing, doubled or out of order). Fix "
                                "or delete the markers and try again.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / ".claude" / "skills" / "using-velorin")));
  EXPECT_EQ(read_file(home_ / ".claude" / "CLAUDE.md"), "");
  EXPECT_EQ(read_file(codex_agents_md), codex_text);
}

TEST_F(UnwiringTest, FindHardLinksSkipsCopiesAndSymbolicLinks) {
  const fs::path source = h_ / "codex" / "agents";
  const fs::path folder = root_ / "agents";
  fs::create_directories(folder);
  fs::create_hard_link(source / "rev.toml", folder / "rev.toml");
  fs::copy_file(source / "hard.toml", folder / "hard.toml");
  // Followed, this link would reach the same file as the source's hard.toml, so the search must
  // look at the link itself.
  fs::create_symlink(source / "hard.toml", folder / "other.toml");
  EXPECT_EQ(find_hard_links(folder, source), (std::vector<fs::path>{folder / "rev.toml"}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(find_hard_links(root_ / "missing", source).empty());
}

}  // namespace
}  // namespace velorin
