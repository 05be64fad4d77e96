#include "platform/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(AtomicWrite, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "a/b/c/settings.json";
  ASSERT_TRUE(write_atomically(target, "{\"x\":1}").ok());
  EXPECT_EQ(read_file(target), "{\"x\":1}");
  EXPECT_FALSE(fs::exists(dir / "a/b/c/settings.json.tmp"));
}

TEST(AtomicWrite, EmptyBytesGiveAnEmptyFile) {
  TempDir dir;
  write_file(dir / "f", "old");
  ASSERT_TRUE(write_atomically(dir / "f", "").ok());
  EXPECT_EQ(fs::file_size(dir / "f"), 0u);
}

TEST(AtomicWrite, ReplacesALinkByARegularFileAndLeavesItsTargetAlone) {
  TempDir dir;
  write_file(dir / "real.json", "original");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  ASSERT_TRUE(write_atomically(dir / "link.json", "new").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(dir / "link.json"), "new");
  EXPECT_EQ(read_file(dir / "real.json"), "original");
}

TEST(AtomicWrite, FailsWhenAFolderHasTheTemporaryNameAndKeepsTheTarget) {
  TempDir dir;
  write_file(dir / "settings.json", "keep me");
  fs::create_directory(dir / "settings.json.tmp");
  auto s = write_atomically(dir / "settings.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "settings.json"), "keep me");
}

TEST(AtomicWrite, FailsWhenTheParentIsAFile) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto s = write_atomically(dir / "file/settings.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(AtomicWrite, KeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  write_file(dir / "tokens.json", "secret");
  ASSERT_EQ(::chmod((dir / "tokens.json").c_str(), 0600), 0);
  ASSERT_TRUE(write_atomically(dir / "tokens.json", "new secret").ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "tokens.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, NeverWritesThroughALinkPlantedAtTheTemporaryName) {
  TempDir dir;
  write_file(dir / "victim", "untouched");
  fs::create_symlink(dir / "victim", dir / "settings.json.tmp");
  ASSERT_TRUE(write_atomically(dir / "settings.json", "payload").ok());
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
  EXPECT_EQ(read_file(dir / "settings.json"), "payload");
  EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));
}

}  // namespace
}  // namespace velorin
