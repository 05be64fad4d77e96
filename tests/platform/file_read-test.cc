/*
 * Checks reads that are bounded by a caller's limit: a whole file, optional text, a prefix, and a
 * file named relative to an open folder. Each test builds its files in the fixture's temporary
 * folder, then compares the bytes or the error that comes back. The shared table of oversized
 * files drives both the whole-file test and the prefix test, and each entry brings its own way to
 * make the file and the reason expected for refusing it.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/i18n.h"
#include "base/unique_fd.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

class FileRead : public ::testing::Test {
 protected:
  // The tests compare message texts word for word, so the language must be fixed before any of
  // them reads.
  void SetUp() override { set_current_language(MessageLanguage::English); }
  TempDir dir_;
};

TEST_F(FileRead, TheLimitHoldsWhateverTheFileClaimsOrHolds) {
  // The limit is inclusive: 1024 bytes pass a limit of 1024, one byte more is refused.
  write_file(dir_ / "exact", std::string(1024, 'x'));
  write_file(dir_ / "over", std::string(1025, 'x'));
  EXPECT_EQ(read_regular_file(dir_ / "exact", 1024)->size(), 1024u);
  auto over = read_regular_file(dir_ / "over", 1024);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, FileReadErrorKind::TooLarge);
  EXPECT_EQ(over.error().message(), "the file is larger than the limit of 1 KiB");

  int n = 0;
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    const fs::path path = dir_ / ("endless-" + std::to_string(n++));
    file.make(path);
    // Taken after the file is made, so that only the two reads count. A read that gathered
    // everything before comparing it with the limit would push the peak past the allowance.
    const long peak = testing::peak_memory_kib();
    auto read = read_regular_file(path, kAgentFileLimit);
    auto text = read_text_if_present(path, kInstructionFileLimit);
    EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().message().starts_with(file.reason)) << read.error().message();
    ASSERT_FALSE(text.ok());
    EXPECT_TRUE(text.error().message().starts_with(file.reason)) << text.error().message();
  }
  // "endless-0" is the first entry of the table, so that entry must stay one that is refused for
  // its size.
  EXPECT_EQ(read_regular_file(dir_ / "endless-0", kAgentFileLimit).error().message(),
            "the file is larger than the limit of 256 MiB");
}

TEST_F(FileRead, TextIfPresentReadsMissingAsNothing) {
  // 0xFF never occurs in UTF-8, so it comes back as U+FFFD: two bytes on disk become four in the
  // text.
  write_file(dir_ / "plain", "a\xFF");
  EXPECT_EQ(**read_text_if_present(dir_ / "plain", 16), "a\xEF\xBF\xBD");
  EXPECT_FALSE(*read_text_if_present(dir_ / "missing", 16));
  // A path that runs through a file counts as missing too, not as an error.
  EXPECT_FALSE(*read_text_if_present(dir_ / "plain/below", 16));
}

TEST_F(FileRead, APrefixStopsAtItsLimitOrItsByteWhateverTheFileHolds) {
  write_file(dir_ / "lines", "first\nsecond\n");
  // The stop byte belongs to the prefix, and whichever bound comes first ends it: limit 3 cuts
  // "first" to "fir", limit 6 falls exactly on the newline, and an absent 'x' lets the read run to
  // the end of the file.
  struct Case {
    std::size_t limit;
    std::optional<char> until;
    std::string_view read;
  } cases[] = {
      {64, std::nullopt, "first\nsecond\n"},
      {64, '\n', "first\n"},
      {3, '\n', "fir"},
      {6, '\n', "first\n"},
      {64, 'x', "first\nsecond\n"},
      {0, '\n', ""},
  };
  for (const Case& c : cases) {
    auto read = read_regular_file_prefix(dir_ / "lines", c.limit, c.until);
    ASSERT_TRUE(read.ok()) << c.limit;
    EXPECT_EQ(*read, c.read) << c.limit;
  }

  // The start of a file too large to read whole, and never a pipe or a
  // device: an endless source is refused before it is opened.
  int n = 0;
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    const fs::path path = dir_ / ("endless-" + std::to_string(n++));
    file.make(path);
    auto read = read_regular_file_prefix(path, 4096, '\n');
    // The table's reason text picks the branch, so it must match exactly. The regular files must
    // hold no newline before byte 4096, or the prefix would end short.
    if (file.reason == "Not a regular file") {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, FileReadErrorKind::NotRegular);
    } else {
      ASSERT_TRUE(read.ok()) << read.error().message();
      EXPECT_EQ(read->size(), 4096u);
    }
  }
  // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file_prefix(dir_ / "pipe", 16).error().kind,
            FileReadErrorKind::NotRegular);
  EXPECT_TRUE(read_regular_file_prefix(dir_ / "missing", 16).error().not_found());
}

TEST_F(FileRead, ATooLargeFileTellsTheSizeItHad) {
  write_file(dir_ / "over", std::string(3000, 'x'));
  auto over = read_regular_file(dir_ / "over", 1024);
  ASSERT_FALSE(over.ok());
  // The file's full size, not the limit of 1024 or the point where a read would stop.
  EXPECT_EQ(over.error().size, 3000u);
}

TEST_F(FileRead, ReadingInAFolderNeverFollowsTheNamedLink) {
  write_file(dir_ / "real.json", "{}");
  ::chmod((dir_ / "real.json").c_str(), 0640);
  fs::create_symlink(dir_ / "real.json", dir_ / "link.json");
  unique_fd folder(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  auto real = read_regular_file_at(folder.get(), "real.json", 16);
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(real->bytes, "{}");
  // Permission bits alone; with the file type included the value would be 0100640.
  EXPECT_EQ(real->mode, 0640u);
  auto link = read_regular_file_at(folder.get(), "link.json", 16);
  ASSERT_FALSE(link.ok());
  // The link's target is readable and within the limit, so only the link itself can cause this
  // refusal.
  EXPECT_EQ(link.error().os_code, ELOOP);
  EXPECT_TRUE(read_regular_file_at(folder.get(), "missing", 16).error().not_found());
  EXPECT_EQ(read_regular_file_at(folder.get(), "real.json", 1).error().kind,
            FileReadErrorKind::TooLarge);
}

}  // namespace
}  // namespace velorin
