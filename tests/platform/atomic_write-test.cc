/*
 * Writes real files through write_atomically and its folder-relative form, each test in a
 * temporary folder of its own, and judges the outcome by what is on disk afterwards: content,
 * permission bits and the names left in the folder. A successful write must put the whole new
 * content under the target name, and a failed one must leave what stood there as it was. The
 * listing helper makes leftover temporary files visible, since it names each entry of a folder.
 * Two tests add threads, one to let writers collide on one target and one to look at files while
 * they are being replaced.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Directory iteration has no set order, so the names are sorted to let a test compare them with a
// fixed list. Links and folders are named too, not only regular files.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  // None of a, a/b and a/b/c exists yet, so the write itself has to make all three before it can
  // place the file.
  fs::path target = dir / "a/b/c/settings.json";
  ASSERT_TRUE(write_atomically(target, "{\"x\":1}").ok());
  EXPECT_EQ(read_file(target), "{\"x\":1}");
  EXPECT_EQ(listing(dir / "a/b/c"), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, EmptyBytesGiveAnEmptyFile) {
  TempDir dir;
  // The old content makes the size check mean something: a write that skipped empty input would
  // leave 3 bytes here, not 0.
  write_file(dir / "f", "old");
  ASSERT_TRUE(write_atomically(dir / "f", "").ok());
  EXPECT_EQ(fs::file_size(dir / "f"), 0u);
}

TEST(AtomicWrite, ReplacesALinkByARegularFileAndLeavesItsTargetAlone) {
  TempDir dir;
  write_file(dir / "real.json", "original");
  // The link is a valid one on purpose: a writer that opened the target name for writing would
  // follow it and change real.json, while the link stayed a link.
  fs::create_symlink(dir / "real.json", dir / "link.json");
  ASSERT_TRUE(write_atomically(dir / "link.json", "new").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(dir / "link.json"), "new");
  EXPECT_EQ(read_file(dir / "real.json"), "original");
}

TEST(AtomicWrite, FailsWhenTheTargetIsAFolderAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "settings.json");
  write_file(dir / "settings.json/inside", "keep me");
  auto s = write_atomically(dir / "settings.json", "new");
  ASSERT_FALSE(s.ok());
  // Error 21 is EISDIR on Linux. The text reaches users, so both the wording and the number are
  // held fixed.
  EXPECT_EQ(s.error().message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "settings.json/inside"), "keep me");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, CleansAwayWhatDeadWritersLeftButNothingElse) {
  TempDir dir;
  // The fixed name of older versions, as a file and as a link.
  write_file(dir / "a.json.tmp", "stale");
  // The link b.json.tmp leads here. Cleaning must remove the link itself, and neither delete this
  // file nor write into it.
  write_file(dir / "victim", "untouched");
  fs::create_symlink(dir / "victim", dir / "b.json.tmp");
  // A writer that died (no process has this id: ids stop below 2^22).
  write_file(dir / "a.json.tmp-99999999-7", "stale");
  // A writer that is alive (this process's parent), a folder of the same
  // form, and another file's temporary name.
  const std::string live = "a.json.tmp-" + std::to_string(::getppid()) + "-1";
  write_file(dir / live, "in progress");
  // Its process id is as dead as the one above, so only being a folder keeps this entry from being
  // cleaned away.
  fs::create_directory(dir / "a.json.tmp-99999998-1");
  write_file(dir / "c.json.tmp-99999999-1", "not ours");

  // Each write cleans up for its own target only: the first takes a.json.tmp and
  // a.json.tmp-99999999-7, the second takes the link b.json.tmp. Nothing writes c.json here, so
  // its leftover has to stay although its writer is dead too.
  ASSERT_TRUE(write_atomically(dir / "a.json", "A").ok());
  ASSERT_TRUE(write_atomically(dir / "b.json", "B").ok());
  // The parent's process id is known only at run time, so the expected names are sorted the same
  // way as listing sorts the ones it finds.
  std::vector<std::string> kept{"a.json", "a.json.tmp-99999998-1", live,
                                "b.json", "c.json.tmp-99999999-1", "victim"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(listing(dir.path()), kept);
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
}

TEST(AtomicWrite, ThreadsWritingAtOnceEachLeaveAWholeFile) {
  TempDir dir;
  const fs::path target = dir / "f";
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Length and letter both follow from the thread number, so the file tells who wrote it:
      // thread 2 writes 3000 times 'c'. The differing lengths would show a short write laid over a
      // longer one.
      const std::string bytes(1000 + 1000 * t, static_cast<char>('a' + t));
      for (int i = 0; i < 100; ++i) {
        if (!write_atomically(target, bytes).ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string text = read_file(target);
  ASSERT_FALSE(text.empty());
  // The first letter names the writer whose file came last, and with it the size: 'c' demands 1000
  // + 1000 * 2 = 3000 bytes. The next check then finds any byte of another writer mixed in.
  EXPECT_EQ(text.size(), 1000u + 1000u * static_cast<std::size_t>(text[0] - 'a'));
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"f"});
}

TEST(AtomicWrite, APrivateFileIsNeverReadableByOthersWhileItIsReplaced) {
  TempDir dir;
  const fs::path target = dir / "tokens.json";
  write_file(target, "secret");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // Every file created in the folder is looked at as soon as it appears.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is set before the first write, so no creation is missed. A rename within the folder
  // raises no IN_CREATE, so what gets reported is the files created on the way to a replacement,
  // not the target taking its name.
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  std::atomic<bool> done{false};
  // Filled by the looker thread alone and read here only after the join, so it needs no lock.
  std::vector<unsigned> modes;
  std::thread looker([&] {
    alignas(inotify_event) char buffer[4096];
    pollfd p{watch, POLLIN, 0};
    while (!done) {
      // The 10 ms timeout lets the loop see that done was set even when no further event arrives;
      // a wait without a bound would leave the join hanging.
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + at);
        struct stat st {};
        // The file may have been renamed away between the event and this look. The lstat then
        // fails and the entry is skipped, as there are no bits left to judge under that name.
        if (event->len > 0 && ::lstat((dir.path() / event->name).c_str(), &st) == 0) {
          modes.push_back(st.st_mode & 0777);
        }
        // Events vary in size: the name follows the fixed part and len counts its padding too, so
        // stepping by the struct size alone would land inside a name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(write_atomically(target, "new secret").ok());
  done = true;
  looker.join();
  ::close(watch);
  // Mask 0077 picks the bits of group and others: 0600 gives 0, while a file created as 0644 and
  // narrowed later would give 044 and fail.
  for (unsigned mode : modes) EXPECT_EQ(mode & 0077, 0u) << std::oct << mode;
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailsWhenTheParentIsAFile) {
  TempDir dir;
  // A regular file stands where the parent folder belongs. It must be neither replaced by a folder
  // nor changed.
  write_file(dir / "file", "x");
  auto s = write_atomically(dir / "file/settings.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(AtomicWrite, KeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  write_file(dir / "tokens.json", "secret");
  // 0600 differs from what a new file gets under a common umask such as 022, so the bits can only
  // match if they are carried over from the old file.
  ASSERT_EQ(::chmod((dir / "tokens.json").c_str(), 0600), 0);
  ASSERT_TRUE(write_atomically(dir / "tokens.json", "new secret").ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "tokens.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, NeverWritesThroughALinkPlantedAtTheTemporaryName) {
  TempDir dir;
  write_file(dir / "victim", "untouched");
  // This is a predictable temporary name next to the target. Opening it for writing without care
  // would follow the link and put the payload into victim.
  fs::create_symlink(dir / "victim", dir / "settings.json.tmp");
  ASSERT_TRUE(write_atomically(dir / "settings.json", "payload").ok());
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
  EXPECT_EQ(read_file(dir / "settings.json"), "payload");
  EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));
}

// The descriptor-relative form writes into the folder it was given even
// when that folder has since been moved and another put under its name,
// and sets the asked bits on the file before it takes the name.
TEST(AtomicWrite, TheFolderRelativeFormStaysInItsFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "config");
  const int folder = ::open((dir / "config").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The open descriptor stays with the folder itself and not with its name. From here on it means
  // "moved", while the path "config" leads to the new, empty folder.
  std::filesystem::rename(dir / "config", dir / "moved");
  std::filesystem::create_directories(dir / "config");
  ASSERT_TRUE(write_atomically_at(folder, "f.json", "x", 0600).ok());
  EXPECT_EQ(read_file(dir / "moved/f.json"), "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "config/f.json"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "moved/f.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The name must be a single entry of the folder. Two of these could reach outside it or below
  // it, and the empty one names nothing.
  for (const char* bad : {"", "..", "a/b"}) {
    EXPECT_FALSE(write_atomically_at(folder, bad, "x").ok()) << bad;
  }
  ::close(folder);
}

}  // namespace
}  // namespace velorin
