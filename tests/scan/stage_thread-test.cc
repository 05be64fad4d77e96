/*
 * Checks what a StageThread hands over from the callable it runs: join() gives its value, or a
 * std::runtime_error with the text passed at construction, not the thrown message. The other test
 * never calls join() and shows that unwinding past the stage still waits for its callable.
 */
#include "scan/stage_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace velorin {
namespace {

TEST(StageThread, JoinGivesTheResultOrTheStagesFailureText) {
  StageThread<int> fine([] { return 7; }, "Velorin check panicked");
  EXPECT_EQ(fine.join(), 7);

  StageThread<int> failing([]() -> int { throw std::logic_error("inner detail"); },
                           "foreign scan panicked");
  try {
    failing.join();
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "foreign scan panicked");
  }
}

// When the scan unwinds before joining a stage, the stage still ends before
// the scan does.
TEST(StageThread, AStageLeftBehindIsJoinedOnTheWayOut) {
  std::atomic<bool> finished{false};
  try {
    StageThread<int> stage(
        [&] {
          // Yielding first makes it likelier that unwinding begins while the stage is still
          // running.
          std::this_thread::yield();
          finished = true;
          return 1;
        },
        "CLI probe panicked");
    throw std::runtime_error("the calling thread failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the calling thread failed");
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace velorin
