#include "commands/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/eventually.h"
#include "support/processes.h"

namespace velorin {
namespace {

using testing::eventually;
using testing::threads_of_this_process;

// Opens once `count` parties have arrived; every party waits for it.
class Gate {
 public:
  explicit Gate(int count) : left_(count) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) open_.notify_all();
    open_.wait(lock, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int left_;
};

TEST(Runtime, JobsThatWaitOnEachOtherAllGetAThread) {
  // Sixteen jobs that can only finish together: a fixed pool smaller than
  // that would hang here.
  constexpr int kJobs = 16;
  Gate gate(kJobs);
  std::promise<void> all_done;
  std::atomic<int> finished{0};
  Runtime runtime(1);  // last: joined before what its jobs use goes away
  for (int i = 0; i < kJobs; ++i) {
    runtime.run_blocking(
        [&gate, i] {
          gate.arrive_and_wait();
          return i;
        },
        [&](Result<int, std::string> r) {
          ASSERT_TRUE(r.ok());
          if (++finished == kJobs) all_done.set_value();
        });
  }
  all_done.get_future().wait();
}

// Runs `jobs` blocking jobs that can only finish together, so that each one
// needs a thread of its own, and waits for all of their answers.
void run_burst(Runtime& runtime, int jobs) {
  Gate gate(jobs);
  std::promise<void> all_done;
  std::atomic<int> finished{0};
  for (int i = 0; i < jobs; ++i) {
    runtime.run_blocking(
        [&gate] {
          gate.arrive_and_wait();
          return 0;
        },
        [&, jobs](Result<int, std::string>) {
          if (++finished == jobs) all_done.set_value();
        });
  }
  all_done.get_future().wait();
}

TEST(Runtime, AfterABurstThePoolHoldsTheThreadsItHeldBefore) {
  const std::size_t before = threads_of_this_process();
  Runtime runtime(1, 2);
  // Its task worker and the two blocking threads kept waiting.
  const std::size_t held = before + 3;
  for (int burst = 0; burst < 3; ++burst) {
    run_burst(runtime, 12);
    // A burst's threads end as their jobs do, but for the two kept.
    ASSERT_TRUE(eventually([&] { return runtime.blocking_threads() == 2; }))
        << runtime.blocking_threads() << " blocking threads after burst " << burst;
    EXPECT_TRUE(eventually([&] { return threads_of_this_process() == held; }))
        << threads_of_this_process() << " threads, " << held << " expected after burst " << burst;
  }
  // The two kept threads take the next jobs without a new one.
  run_burst(runtime, 2);
  EXPECT_EQ(runtime.blocking_threads(), 2u);
}

// Jobs that end one at a time while new ones arrive: each new job finds
// every thread busy and gets a thread started for it, which the thread of
// the job just ended often beats to it. The started thread then never runs
// a job, and still ends once the kept ones wait.
TEST(Runtime, ThreadsStartedForJobsOthersTookEndPastTheBound) {
  const std::size_t before = threads_of_this_process();
  Runtime runtime(1, 2);
  constexpr int kWaiting = 6;
  constexpr int kRounds = 8;
  std::atomic<int> answered{0};
  const auto count = [&](Result<int, std::string>) { ++answered; };
  int jobs = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::promise<void>> releases(kWaiting);
    for (auto& release : releases) {
      runtime.run_blocking(
          [ended = release.get_future().share()] {
            ended.wait();
            return 0;
          },
          count);
    }
    for (auto& release : releases) {
      release.set_value();
      runtime.run_blocking([] { return 0; }, count);
    }
    jobs += 2 * kWaiting;
    ASSERT_TRUE(eventually([&] { return answered == jobs; })) << answered << " of " << jobs;
  }
  ASSERT_TRUE(eventually([&] { return runtime.blocking_threads() == 2; }))
      << runtime.blocking_threads() << " blocking threads";
  EXPECT_TRUE(eventually([&] { return threads_of_this_process() == before + 3; }))
      << threads_of_this_process() << " threads, " << before + 3 << " expected";
}

TEST(Runtime, TaskWorkerStaysFreeWhileAJobWaits) {
  // One task worker: the job waits for a task spawned after it. If handing
  // the job over blocked the task worker, the task could never run.
  std::promise<void> released;
  auto release = released.get_future().share();
  std::promise<std::string> answer;
  Runtime runtime(1);
  runtime.spawn([&] {
    runtime.run_blocking(
        [release] {
          release.wait();
          return std::string("done");
        },
        [&](Result<std::string, std::string> r) { answer.set_value(r.ok() ? *r : r.error()); });
  });
  runtime.spawn([&] { released.set_value(); });
  EXPECT_EQ(answer.get_future().get(), "done");
}

TEST(Runtime, AFailedJobIsDescribedAndTheNextOneWorks) {
  std::promise<std::string> first, second, third;
  Runtime runtime;
  runtime.run_blocking(
      []() -> int { throw std::runtime_error("disk on fire"); },
      [&](Result<int, std::string> r) { first.set_value(r.ok() ? "ok" : r.error()); });
  runtime.run_blocking(
      []() -> int { throw 42; },
      [&](Result<int, std::string> r) { second.set_value(r.ok() ? "ok" : r.error()); });
  runtime.run_blocking([] { return 7; },
                       [&](Result<int, std::string> r) {
                         third.set_value(r.ok() ? std::to_string(*r) : r.error());
                       });
  const std::string a = first.get_future().get();
  EXPECT_TRUE(a.starts_with("blocking job ")) << a;
  EXPECT_TRUE(a.ends_with(" failed: disk on fire")) << a;
  const std::string b = second.get_future().get();
  EXPECT_TRUE(b.ends_with(" failed with an exception that carries no message")) << b;
  EXPECT_EQ(third.get_future().get(), "7");
}

TEST(Runtime, DestructionRunsWhatWasHandedOver) {
  std::atomic<int> ran{0};
  {
    Runtime runtime(2);
    for (int i = 0; i < 20; ++i) {
      runtime.run_blocking([] { return 1; },
                           [&](Result<int, std::string> r) {
                             if (r.ok()) ran += *r;
                           });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace velorin
