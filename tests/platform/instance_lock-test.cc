#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// How many descriptors of this process have `file` open.
int open_count(const fs::path& file) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == file) ++count;
  }
  return count;
}

std::optional<InstanceLockBlock> block_of(const Result<InstanceLock, InstanceLockError>& taken) {
  if (taken.ok()) return std::nullopt;
  return taken.error().block;
}

// Each open is a holder of its own, so holders in this process stand for
// the instances and clean-ups of other processes (and of other session
// buses, which the lock does not know of).
TEST(InstanceLock, InstancesRunTogetherAndACleanupRunsOnlyAlone) {
  testing::TempDir dir;
  const fs::path file = dir / "data" / "velorin.lock";
  {
    auto first = hold_as_instance(file, milliseconds(0));
    ASSERT_TRUE(first.ok()) << first.error().message;
    auto second = hold_as_instance(file, milliseconds(0));
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(block_of(hold_for_cleanup(file)), InstanceLockBlock::InstanceRuns);
    InstanceLock released = std::move(*first);
  }
  auto cleanup = hold_for_cleanup(file);
  ASSERT_TRUE(cleanup.ok()) << cleanup.error().message;
  EXPECT_EQ(block_of(hold_for_cleanup(file)), InstanceLockBlock::CleanupRuns);
  // A start within its bound waits out the clean-up's whole time.
  EXPECT_EQ(block_of(hold_as_instance(file, milliseconds(0))), InstanceLockBlock::CleanupRuns);
  EXPECT_EQ(block_of(hold_as_instance(file, milliseconds(300))), InstanceLockBlock::CleanupRuns);
}

// The clean-up deletes the lock file with the program's data while it
// holds it. An instance that started meanwhile and waits on that file must
// not run on a lock no one else can find: it takes the new file's, which a
// later clean-up then finds held.
TEST(InstanceLock, AnInstanceThatWaitedOutACleanupHoldsTheLockOfTheNewFile) {
  testing::TempDir dir;
  const fs::path file = dir / "velorin.lock";
  auto cleanup = hold_for_cleanup(file);
  ASSERT_TRUE(cleanup.ok()) << cleanup.error().message;
  auto waiting = std::async(std::launch::async,
                            [&] { return hold_as_instance(file, std::chrono::minutes(1)); });
  // The instance has the clean-up's file open before it is deleted.
  ASSERT_TRUE(testing::eventually([&] { return open_count(file) == 2; }, std::chrono::seconds(30)));
  EXPECT_NE(waiting.wait_for(milliseconds(0)), std::future_status::ready);
  cleanup->delete_file_and_release();
  auto instance = waiting.get();
  ASSERT_TRUE(instance.ok()) << instance.error().message;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(block_of(hold_for_cleanup(file)), InstanceLockBlock::InstanceRuns);
}

// A lock file that is no file (a link put in its place, a folder) is no
// lock: taking it fails and says why, never through the link.
TEST(InstanceLock, ALinkOrAFolderAtTheLockFileIsRefused) {
  testing::TempDir dir;
  const fs::path target = dir / "elsewhere";
  fs::create_directories(dir / "as-link");
  fs::create_symlink(target, dir / "as-link" / "velorin.lock");
  fs::create_directories(dir / "as-folder" / "velorin.lock");
  for (const fs::path& file :
       {dir / "as-link" / "velorin.lock", dir / "as-folder" / "velorin.lock"}) {
    SCOPED_TRACE(file);
    auto instance = hold_as_instance(file, milliseconds(0));
    EXPECT_EQ(block_of(instance), InstanceLockBlock::Failed);
    EXPECT_EQ(block_of(hold_for_cleanup(file)), InstanceLockBlock::Failed);
    if (!instance.ok()) {
      EXPECT_NE(instance.error().message.find(file.string()), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
}

}  // namespace
}  // namespace velorin
