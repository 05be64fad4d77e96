#include "harness/harness_template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string not_empty(const fs::path& path) {
  return path.string() +
         " already exists and is not empty. Velorin creates a new harness folder and never adopts "
         "an existing one: choose a new or empty folder.";
}

TEST(HarnessTemplate, WritesTheEightFilesWithTheirExactBytes) {
  TempDir dir;
  auto created = create_harness_folder(dir / "h");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(*created, fs::canonical(dir / "h"));

  EXPECT_EQ(read_file(*created / "velorin.toml"),
            "# Marks this folder as a Velorin harness. Velorin checks that the folder keeps this "
            "format.\nformat = 1\n");
  EXPECT_EQ(
      read_file(*created / "codex" / "communication.toml"),
      "# Codex settings Velorin keeps in each Codex home's config.toml. Change the values here, "
      "not there.\nmodel_verbosity = \"medium\"\npersonality = \"pragmatic\"\n");
  EXPECT_EQ(
      read_file(*created / "codex" / "statusline.toml"),
      "# The Codex status line Velorin keeps in each Codex home's config.toml. Change it here, "
      "not there.\n[tui]\nstatus_line = [\n  \"model\",\n  \"reasoning\",\n  \"project-name\",\n"
      "  \"git-branch\",\n  \"context-used\",\n]\nstatus_line_use_colors = true\n");
  EXPECT_EQ(read_file(*created / "instructions" / "global.md"), "");
  EXPECT_EQ(read_file(*created / "codex" / "agents" / ".gitkeep"), "");
  EXPECT_TRUE(read_file(*created / "README.md").starts_with("# Velorin harness\n"));
  EXPECT_TRUE(
      read_file(*created / "skills" / "migrate-to-velorin" / "SKILL.md")
          .starts_with("---\nname: migrate-to-velorin\ndescription: Use when the user wants to "
                       "move their existing Claude Code, Codex or OMP instructions, skills or "
                       "subagents into their Velorin harness folder.\n---\n"));
  EXPECT_TRUE(
      read_file(*created / "skills" / "using-velorin" / "SKILL.md")
          .starts_with("---\nname: using-velorin\ndescription: Use when the user asks to add, "
                       "change or remove instructions, skills or Codex subagents that apply to "
                       "all their agents, or asks how their Velorin harness folder works.\n---\n"));

  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*created))
    files += entry.is_regular_file();
  EXPECT_EQ(files, harness_template_files().size());
}

TEST(HarnessTemplate, AnEmptyFolderIsUsedAndAFullOneRefused) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  EXPECT_TRUE(create_harness_folder(dir / "empty").ok());

  // A second attempt on a folder the user has written into since, a
  // folder holding only a hidden file, a file and a broken link.
  write_file(dir / "empty" / "notes.md", "mine\n");
  write_file(dir / "hidden" / ".keep", "");
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "gone", dir / "broken");
  for (const char* name : {"empty", "hidden", "file", "broken"}) {
    auto again = create_harness_folder(dir / name);
    ASSERT_FALSE(again.ok()) << name;
    EXPECT_EQ(again.error(), not_empty(dir / name));
  }
  EXPECT_EQ(read_file(dir / "hidden" / ".keep"), "");
  EXPECT_EQ(read_file(dir / "file"), "x");
}

// What a set-up that stopped left (template files as written, some of
// them missing) is finished by the same set-up; a changed template file
// makes the folder the user's.
TEST(HarnessTemplate, AFolderHoldingOnlyTheTemplateAsWrittenIsFinished) {
  TempDir dir;
  const fs::path h = dir / "h";
  ASSERT_TRUE(create_harness_folder(h).ok());
  fs::remove(h / "codex" / "statusline.toml");
  fs::remove_all(h / "skills" / "using-velorin");
  auto again = create_harness_folder(h);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(fs::exists(h / "codex" / "statusline.toml"));
  EXPECT_TRUE(fs::exists(h / "skills" / "using-velorin" / "SKILL.md"));

  write_file(h / "README.md", read_file(h / "README.md") + "my line\n");
  auto changed = create_harness_folder(h);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), not_empty(h));
  EXPECT_NE(read_file(h / "README.md").find("my line"), std::string::npos);
}

TEST(HarnessTemplate, ARelativePathIsRefusedBeforeTheDiskIsTouched) {
  TempDir dir;
  fs::path here = fs::current_path();
  fs::current_path(dir.path());
  auto created = create_harness_folder("h");
  fs::current_path(here);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "The harness folder must be an absolute path, not h.");
  EXPECT_FALSE(fs::exists(dir / "h"));
}

TEST(HarnessTemplate, AFolderThatCannotBeMadeIsNamed) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto created = create_harness_folder(dir / "file" / "h");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(),
            "Cannot create " + (dir / "file" / "h").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(read_file(dir / "file"), "x");
}

}  // namespace
}  // namespace velorin
