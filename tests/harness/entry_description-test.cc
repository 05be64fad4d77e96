#include "harness/entry_description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/repeated_text.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::repeated;
using testing::TempDir;
using testing::write_file;

TEST(FrontMatterDescription, ReadsTheFirstDescriptionLine) {
  struct Case {
    std::string text;
    std::optional<std::string> out;
  } cases[] = {
      {"---\nname: x\ndescription: Reviews code\n---\nbody", "Reviews code"},
      {"---\r\ndescription:   Padded  \r\n---\r\n", "Padded"},
      {"---\ndescription: 'single quoted'\n---", "single quoted"},
      {"---\ndescription: \"double\"\n---", "double"},
      {"---\ndescription: ''\ndescription: later\n---", std::nullopt},
      {"---\ndescription: >\n  first line\n\tsecond line\nname: x\n---", "first line second line"},
      {"---\ndescription: |-\n  kept\n\n  after blank\n---", "kept"},
      {"---\ndescription:\n  plain block\n---", "plain block"},
      {"---\ndescription: >\nname: x\n---", std::nullopt},
      // Only a key at the very start of a line counts.
      {"---\n  description: indented\n---", std::nullopt},
      // No front matter: a blank line or text before the opening line.
      {"\n---\ndescription: x\n---", std::nullopt},
      {"# Title\n---\ndescription: x\n---", std::nullopt},
      // The description after the closing line is body text.
      {"---\nname: x\n---\ndescription: body\n", std::nullopt},
      // Without a closing line the front matter runs to the end.
      {"---\ndescription: open", "open"},
      {"---\ndescription: " + repeated("a", 297) + "  " + repeated("b", 101) + "\n---",
       repeated("a", 297) + "…"},
      {"---\ndescription: " + repeated("d", 400) + "\n---", repeated("d", 299) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(front_matter_description(c.text), c.out) << c.text;
}

TEST(FrontMatterDescription, ATextCutShortEndsAtItsLastLineFeed) {
  struct Case {
    std::string text;
    std::optional<std::string> out;
  } cases[] = {
      {"---\ndescription: whole\n", "whole"},
      {"---\ndescription: half", std::nullopt},
      {"---\ndescription: >\n  one\n  tw", "one"},
      {"---", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(front_matter_description(c.text, /*cut=*/true), c.out) << c.text;
  }
}

class EntryDescription : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(EntryDescription, SkillFolderReadsItsSkillFile) {
  write_file(dir_ / "skills" / "review" / "SKILL.md",
             "---\ndescription: >\n  Reviews code\n  before a merge\n---\n");
  EXPECT_EQ(entry_description(dir_ / "skills" / "review", ItemKind::Skill),
            "Reviews code before a merge");

  fs::create_directories(dir_ / "skills" / "empty");
  EXPECT_EQ(entry_description(dir_ / "skills" / "empty", ItemKind::Skill), std::nullopt);

  // A linked skill folder is followed.
  fs::create_symlink(dir_ / "skills" / "review", dir_ / "linked");
  EXPECT_EQ(entry_description(dir_ / "linked", ItemKind::Skill), "Reviews code before a merge");
}

TEST_F(EntryDescription, FilesAreReadByTheirExtension) {
  write_file(dir_ / "agent.md", "---\ndescription: From markdown\n---\n");
  write_file(dir_ / "agent.TOML", "description = \"  From toml  \"\n");
  write_file(dir_ / "number.toml", "description = 5\n");
  write_file(dir_ / "broken.toml", "description = \n");
  write_file(dir_ / "agent.txt", "---\ndescription: x\n---\n");
  write_file(dir_ / "skill.md", "---\ndescription: A skill file\n---\n");
  struct Case {
    std::string file;
    ItemKind kind;
    std::optional<std::string> out;
  } cases[] = {
      {"agent.md", ItemKind::Subagent, "From markdown"},
      {"agent.TOML", ItemKind::Subagent, "From toml"},
      {"number.toml", ItemKind::Subagent, std::nullopt},
      {"broken.toml", ItemKind::Subagent, std::nullopt},
      {"missing.toml", ItemKind::Subagent, std::nullopt},
      {"agent.txt", ItemKind::Subagent, std::nullopt},
      {"skill.md", ItemKind::Skill, "A skill file"},
      {"agent.md", ItemKind::Hook, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_description(dir_ / c.file, c.kind), c.out) << c.file;
}

TEST_F(EntryDescription, APipeInPlaceOfSkillFileGivesNothing) {
  fs::create_directories(dir_ / "skill");
  ASSERT_EQ(::mkfifo((dir_ / "skill" / "SKILL.md").c_str(), 0600), 0);
  EXPECT_EQ(entry_description(dir_ / "skill", ItemKind::Skill), std::nullopt);
}

// A SKILL.md of 64 MiB (sparse) is read for its front matter only: the
// description before the bound is found, one whose line starts past it is
// not, and neither costs a read of the whole file.
TEST_F(EntryDescription, OnlyTheFirstBytesOfAHugeFileAreRead) {
  auto skill = [&](const std::string& name, const std::string& head) {
    const fs::path file = dir_ / name / "SKILL.md";
    write_file(file, head);
    EXPECT_EQ(::truncate(file.c_str(), off_t{64} << 20), 0);
    return dir_ / name;
  };
  EXPECT_EQ(
      entry_description(skill("near", "---\ndescription: near the top\n---\n"), ItemKind::Skill),
      "near the top");
  const std::string padding = "---\n" + repeated("x: y\n", kFrontMatterBytes / 5) + "\n";
  EXPECT_EQ(
      entry_description(skill("far", padding + "description: too far\n---\n"), ItemKind::Skill),
      std::nullopt);
}

// With a memo, a file reached through several links is read once: a
// change of the file after the first read is not seen through a second
// link, while a read without the memo sees it.
TEST_F(EntryDescription, AMemoReadsAFileReachedThroughLinksOnce) {
  const fs::path file = dir_ / "real" / "SKILL.md";
  write_file(file, "---\ndescription: first\n---\n");
  fs::create_directory_symlink(dir_ / "real", dir_ / "one");
  fs::create_directory_symlink(dir_ / "real", dir_ / "two");
  DescriptionMemo memo;
  EXPECT_EQ(entry_description(dir_ / "one", ItemKind::Skill, &memo), "first");
  write_file(file, "---\ndescription: second\n---\n");  // the same file, rewritten in place
  EXPECT_EQ(entry_description(dir_ / "two", ItemKind::Skill, &memo), "first");
  EXPECT_EQ(entry_description(dir_ / "two", ItemKind::Skill), "second");
}

// A Codex subagent file gives its description and the name Codex knows it
// by from one read. A file without a `name` inside is named by the link
// that reached it, a second link through the memo too; one Codex cannot
// load has no name.
TEST_F(EntryDescription, ACodexSubagentFileGivesItsNameWithItsDescription) {
  write_file(dir_ / "real" / "named.toml", "name = \"reviewer\"\ndescription = \" checks \"\n");
  write_file(dir_ / "real" / "plain.toml", "description = \"d\"\n");
  write_file(dir_ / "real" / "broken.toml", "name = [\n");
  fs::create_symlink(dir_ / "real" / "plain.toml", dir_ / "first.toml");
  fs::create_symlink(dir_ / "real" / "plain.toml", dir_ / "second.toml");
  struct Case {
    fs::path path;
    std::optional<std::string> description;
    std::optional<std::string> codex_name;
  };
  const Case cases[] = {
      {dir_ / "real" / "named.toml", "checks", "reviewer"},
      {dir_ / "first.toml", "d", "first"},
      {dir_ / "second.toml", "d", "second"},
      {dir_ / "real" / "broken.toml", std::nullopt, std::nullopt},
  };
  DescriptionMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const EntryTexts texts = entry_texts(c.path, ItemKind::Subagent, &memo);
    EXPECT_EQ(texts.description, c.description);
    EXPECT_EQ(texts.codex_name, c.codex_name);
  }
  EXPECT_EQ(entry_texts(dir_ / "real" / "named.md", ItemKind::Subagent).codex_name, std::nullopt);
}

}  // namespace
}  // namespace velorin
