#include "platform/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velorin {
namespace {

// The bursts end on threads of their own, and at start-up several end at
// once: the first hand-back of a process may come from many threads together.
void hand_back_from_many_threads_at_once() {
  constexpr int kThreads = 16;
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      const ReturnFreedMemoryAtEnd give_back;
    });
  }
  for (auto& thread : threads) thread.join();
  std::exit(0);
}

TEST(ReturnFreedMemory, TheFirstCallsOfAProcessMayComeFromManyThreadsAtOnce) {
  // A fresh process each time: only the first calls of a process race.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 4; ++round) {
    EXPECT_EXIT(hand_back_from_many_threads_at_once(), ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

}  // namespace
}  // namespace velorin
