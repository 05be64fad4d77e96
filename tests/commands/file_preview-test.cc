/*
 * Reads real files from a temporary folder through `read_text_file` and compares either the whole
 * content or the exact error text. Refusals depend on the kind of file, its size, zero bytes and
 * UTF-8 validity, and system errors are passed on with their number.
 */
#include "commands/file_preview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(FilePreview, AnswersOrRefusesByContent) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    // Empty: the content comes back whole; else the error with {p} for the
    // path.
    std::string error;
  };
  // 262144 is 256 * 1024, and the limit is inclusive. One byte more is refused, yet the message
  // still says 256 KiB because the size is rounded down.
  const std::string at_limit(262144, 'a');
  std::string zero_inside = "valid text";
  // The zero byte is inserted afterwards because a string built from a plain literal would end at
  // it.
  zero_inside.insert(4, 1, '\0');
  const Case cases[] = {
      {"empty.txt", "", ""},
      {"limit.txt", at_limit, ""},
      {"plain.md", "# Título\nline two\r\n", ""},
      {"over.txt", std::string(262145, 'a'), "{p} is too large to show (256 KiB, limit 256 KiB)"},
      {"mebibyte.txt", std::string(1048576, 'a'),
       "{p} is too large to show (1024 KiB, limit 256 KiB)"},
      {"zero.txt", zero_inside, "{p} is a binary file"},
      // A zero byte is reported before the UTF-8 check.
      {"zero-latin1.txt", std::string("caf\xe9\0", 5), "{p} is a binary file"},
      {"latin1.txt", "caf\xe9 cr\xe8me", "{p} is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    write_file(path, c.content);
    auto got = read_text_file(path.string());
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, c.content) << c.name;
    } else {
      std::string want = c.error;
      want.replace(want.find("{p}"), 3, path.string());
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), want) << c.name;
    }
  }
}

TEST(FilePreview, FolderAndMissingFileGiveTheSystemText) {
  TempDir dir;
  const auto folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  auto got = read_text_file(folder);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "cannot read " + folder + ": Is a directory (os error 21)");

  const auto missing = (dir / "missing.txt").string();
  got = read_text_file(missing);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "cannot open " + missing + ": No such file or directory (os error 2)");
}

TEST(FilePreview, PipesAndDevicesAreRefusedWithoutWaiting) {
  TempDir dir;
  const auto fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.txt");
  // Opening a pipe without a writer can block, and `/dev/zero` never ends. The link shows that the
  // target's kind decides. `/dev/null` would otherwise read as an empty file, which is a valid
  // answer.
  for (const std::string& path : {fifo, (dir / "zero.txt").string(), std::string("/dev/null")}) {
    auto got = read_text_file(path);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error(), "cannot read " + path + ": Not a regular file");
  }
}

}  // namespace
}  // namespace velorin
