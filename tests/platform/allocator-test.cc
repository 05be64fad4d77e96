#include "platform/allocator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace velorin {
namespace {

namespace fs = std::filesystem;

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

// Run in this test program, whose allocator is the sanitizer's: the
// hand-back must not touch the C library's allocator, which stays unset.
TEST(ReturnFreedMemory, TheFirstCallsOfAProcessMayComeFromManyThreadsAtOnce) {
  // A fresh process each time: only the first calls of a process race.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 4; ++round) {
    EXPECT_EXIT(hand_back_from_many_threads_at_once(), ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

struct ProbeRun {
  int status = -1;
  std::string out;
};

// The allocator probe (tests/support/allocator-probe), built without the
// sanitizers, so that the C library's allocator serves it as it serves
// the released program.
ProbeRun run_probe(const char* mode) {
  testing::TempDir dir;
  const fs::path out = dir / "out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {VELORIN_ALLOCATOR_PROBE, mode, nullptr};
  pid_t pid = 0;
  ProbeRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = testing::read_file(out);
  return run;
}

// A burst's threads free what they made, all but the last block each: the
// allocator's arenas cannot shrink past that block and keep the rest. The
// hand-back at the burst's end gives it back to the system.
TEST(ReturnFreedMemory, GivesTheMemoryABurstFreedBackToTheSystem) {
  const ProbeRun run = run_probe("hand-back");
  ASSERT_EQ(run.status, 0) << run.out;
  long held = 0;
  long returned = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "held %ld returned %ld", &held, &returned), 2) << run.out;
  // Of the burst's 64 MiB: without the hand-back, the probe shows nothing.
  ASSERT_GT(held, 48 * 1024) << "the burst's memory was not held: " << run.out;
  EXPECT_GT(returned, held * 9 / 10) << run.out;
}

// As the test above in this program, with the C library's own allocator,
// whose first trims are the ones that may race.
TEST(ReturnFreedMemory, TheFirstRealHandBacksMayComeFromManyThreadsAtOnce) {
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(run_probe("first-calls").status, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace velorin
