/*
 * Runs numbered jobs through a WorkerPool and checks that finish() returns with each index run
 * exactly once, and that it rethrows what a job threw.
 */
#include "scan/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace velorin {
namespace {

TEST(WorkerPool, EveryJobRunsOnceWhateverTheThreads) {
  for (std::size_t threads : {0u, 1u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(50);
    WorkerPool pool(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
    // With zero threads the caller has to run the 50 jobs itself, so only then does it help.
    pool.finish(/*help=*/threads == 0);
    for (const auto& n : runs) EXPECT_EQ(n.load(), 1);
  }
}

TEST(WorkerPool, FinishRaisesTheFailureOfAJob) {
  WorkerPool pool(100, 4, [&](std::size_t i) {
    if (i == 3) throw std::runtime_error("job 3 failed");
  });
  try {
    pool.finish(/*help=*/true);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job 3 failed");
  }
}

}  // namespace
}  // namespace velorin
