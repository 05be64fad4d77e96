#include "harness/managed_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/blocks.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kBlockBegin(kManagedBeginMarker);
const std::string kBlockEnd(kManagedEndMarker);

TEST(ManagedBlockText, IsTheMarkersAroundTheInstructionsWithLfEnds) {
  EXPECT_EQ(managed_block_text("Be brief.\r\n\n"),
            kBlockBegin + "\nBe brief.\n" + kBlockEnd + "\n");
  EXPECT_EQ(managed_block_text(""), kBlockBegin + "\n\n" + kBlockEnd + "\n");
  EXPECT_EQ(managed_block_text("\n  lead\n"), kBlockBegin + "\n\n  lead\n" + kBlockEnd + "\n");
}

TEST(UpdateManagedBlock, BringsTheFileToTheBlockAndKeepsTheUsersText) {
  const std::string block = managed_block_text("Global.");
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: the file is missing
    std::string after;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, block},
      {"one line", "one line\n", block + "\none line\n"},
      {"block between two lines", "above\n" + managed_block_text("old") + "below\n",
       block + "\nabove\nbelow\n"},
      {"empty lines around the user's text", "\n\r\nuser\n\n\n", block + "\nuser\n"},
      {"only the block and empty lines", "\n" + block + "\n\n", block},
      {"CR LF user text", "a\r\nb\r\n", block + "\na\r\nb\n"},
      {"already in step", block + "\nmine\n", block + "\nmine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "agent" / "CLAUDE.md";
    if (c.before) write_file(file, *c.before);

    WireContext report{dir.path(), {}, false, {}};
    ASSERT_TRUE(update_managed_block(report, block, file).ok());
    const bool differs = !c.before || *c.before != c.after;
    ASSERT_EQ(report.changes.size(), differs ? 1u : 0u);
    EXPECT_EQ(fs::exists(file), c.before.has_value());
    if (differs) {
      EXPECT_EQ(report.changes[0].drift, "Velorin instructions differ in " + file.string());
    }

    WireContext apply{dir.path(), {}, true, {}};
    ASSERT_TRUE(update_managed_block(apply, block, file).ok());
    EXPECT_EQ(read_file(file), c.after);
    WireContext again{dir.path(), {}, true, {}};
    ASSERT_TRUE(update_managed_block(again, block, file).ok());
    EXPECT_TRUE(again.changes.empty());
    if (!c.before) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
  }
}

TEST(UpdateManagedBlock, MalformedBlocksAreRefusedAndNotWritten) {
  const std::string block = managed_block_text("Global.");
  const std::string texts[] = {
      kBlockBegin + " \nx\n" + kBlockEnd + "\n",  // a start line with a space after it
      block + "mine\n" + block,                   // two blocks
      kBlockEnd + "\nx\n" + kBlockBegin + "\n",   // out of order
      "text\n" + kBlockBegin + "\nno end\n",      // end missing
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    TempDir dir;
    const fs::path file = dir / "AGENTS.md";
    write_file(file, text);
    WireContext context{dir.path(), {}, true, {}};
    auto result = update_managed_block(context, block, file);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The Velorin block in " + file.string() +
                                  " is malformed (a marker is missing, doubled or out of order). "
                                  "Fix or delete the markers and try again.");
    EXPECT_EQ(read_file(file), text);
    EXPECT_TRUE(context.changes.empty());
  }
}

TEST(RemoveManagedBlock, TakesOutExactlyTheBlockLines) {
  auto removed = remove_managed_block("a\r\n" + kBlockBegin + "\r\nx\n" + kBlockEnd + "\r\nb", "f");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, "a\r\nb");
  auto untouched = remove_managed_block("\n\nplain  \n", "f");
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(*untouched, "\n\nplain  \n");
}

TEST(HoldsManagedMarkerLine, FindsOnlyExactMarkerLines) {
  EXPECT_TRUE(holds_managed_marker_line("x\n" + kBlockEnd + "\r\n"));
  EXPECT_TRUE(holds_managed_marker_line(kBlockBegin));
  EXPECT_FALSE(holds_managed_marker_line("see " + kBlockBegin + "\n"));
  EXPECT_FALSE(holds_managed_marker_line(" " + kBlockEnd + "\n"));
}

}  // namespace
}  // namespace velorin
