#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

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

// Writers in turn keep the lock busy for longer than the bound, each of
// them changing the record: a waiter that loses the race to them is not
// facing a stuck holder and must not give up while the record keeps
// changing. One holder that rewrites the file throughout stands for them.
TEST(FileLock, AWaitOutlastsItsBoundWhileTheHoldersKeepChangingTheRecord) {
  testing::TempDir dir;
  const fs::path file = dir / "validations.json";
  auto held = lock_file_for_update(file);
  ASSERT_TRUE(held.ok()) << held.error().message();
  std::thread holder([&file, lock = std::move(*held)]() mutable {
    // Five times the waiter's bound, the record written every 20 ms.
    for (int i = 0; i < 50; ++i) {
      std::ofstream(file, std::ios::trunc) << std::string(static_cast<size_t>(i) + 1, 'x');
      std::this_thread::sleep_for(milliseconds(20));
    }
    FileLock released = std::move(lock);
  });
  auto waited = lock_file_for_update(file, milliseconds(200));
  holder.join();
  EXPECT_TRUE(waited.ok()) << waited.error().message();
}

}  // namespace
}  // namespace velorin
