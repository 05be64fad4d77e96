#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Another holder that does not let go (a process stopped with SIGSTOP,
// say): the wait ends at its bound with a text naming the lock, and the
// lock is taken once the holder lets go. Each open is a holder of its own,
// so a second open in this process stands for the other process.
TEST(FileLock, AWaitForALockHeldElsewhereEndsAtItsBound) {
  testing::TempDir dir;
  const fs::path file = dir / "records" / "sessions.json";
  EXPECT_FALSE(lock_is_held(file));
  std::optional<FileLock> other;
  {
    auto taken = lock_file_for_update(file);
    ASSERT_TRUE(taken.ok()) << taken.error().message();
    other.emplace(std::move(*taken));
  }
  EXPECT_TRUE(lock_is_held(file));
  for (const milliseconds bound : {milliseconds(0), milliseconds(1500)}) {
    SCOPED_TRACE(bound.count());
    auto waited = lock_file_for_update(file, bound);
    ASSERT_FALSE(waited.ok());
    EXPECT_TRUE(waited.error().busy);
    EXPECT_EQ(waited.error().message(),
              bound.count() == 0
                  ? "another process holds " + file.string() + ".lock"
                  : "another process has held " + file.string() + ".lock for more than 2 s");
  }
  other.reset();
  EXPECT_FALSE(lock_is_held(file));
  auto taken = lock_file_for_update(file, milliseconds(0));
  ASSERT_TRUE(taken.ok()) << taken.error().message();
  EXPECT_TRUE(lock_is_held(file));
}

}  // namespace
}  // namespace velorin
