#include "sessions/output_pacing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// When the receiver's acknowledgement of a message comes back, relative to
// the sender's send of it.
enum class AckTime { InsideTheSend, FromAnotherThreadDuringTheSend, AfterTheSend };

TEST(OutputPacing, AnAcknowledgementFindsItsBytesCountedWhenEverItComes) {
  for (const AckTime when :
       {AckTime::InsideTheSend, AckTime::FromAnotherThreadDuringTheSend, AckTime::AfterTheSend}) {
    SCOPED_TRACE(static_cast<int>(when));
    OutputPacing pacing;
    // Enough messages to pass the high-water mark many times over, each
    // acknowledged in full.
    for (int i = 0; i < 64; ++i) {
      const auto failed = pacing.send(kOutputMessageBytes, [&]() -> std::optional<std::string> {
        if (when == AckTime::InsideTheSend) pacing.acknowledge(kOutputMessageBytes);
        if (when == AckTime::FromAnotherThreadDuringTheSend) {
          std::thread([&] { pacing.acknowledge(kOutputMessageBytes); }).join();
        }
        return std::nullopt;
      });
      EXPECT_FALSE(failed);
      if (when == AckTime::AfterTheSend) pacing.acknowledge(kOutputMessageBytes);
      ASSERT_EQ(pacing.in_flight(), 0u) << "message " << i;
    }
    EXPECT_FALSE(pacing.paused());
  }
}

TEST(OutputPacing, StopsPastTheHighMarkAndGoesOnAtTheLowOne) {
  OutputPacing pacing;
  const auto ok = [] { return std::optional<std::string>(); };
  std::uint64_t sent = 0;
  while (!pacing.paused()) {
    EXPECT_LE(sent, kOutputHighWater);
    pacing.send(kOutputMessageBytes, ok);
    sent += kOutputMessageBytes;
  }
  EXPECT_GT(sent, kOutputHighWater);
  EXPECT_EQ(pacing.in_flight(), sent);

  // One byte above the low mark there is no room; at the mark there is.
  pacing.acknowledge(sent - kOutputLowWater - 1);
  EXPECT_FALSE(pacing.wait_for_room(0ms));
  pacing.acknowledge(1);
  EXPECT_TRUE(pacing.wait_for_room(0ms));
  EXPECT_FALSE(pacing.paused());

  // Acknowledging more than is in flight leaves no credit: the next
  // messages count in full.
  pacing.acknowledge(10 * kOutputHighWater);
  EXPECT_EQ(pacing.in_flight(), 0u);
  pacing.send(kOutputHighWater + 1, ok);
  EXPECT_TRUE(pacing.paused());

  // The release ends every wait for good.
  pacing.release();
  EXPECT_FALSE(pacing.paused());
  EXPECT_TRUE(pacing.wait_for_room(0ms));
}

TEST(OutputPacing, APausedSenderProbesTheReceiverUntilItIsGoneOrReleased) {
  enum class Leaving { ReceiverGone, Released, Acknowledged };
  for (const Leaving leaving : {Leaving::ReceiverGone, Leaving::Released, Leaving::Acknowledged}) {
    SCOPED_TRACE(static_cast<int>(leaving));
    OutputPacing pacing;
    pacing.send(kOutputHighWater + 1, [] { return std::optional<std::string>(); });
    std::atomic<int> probes = 0;
    std::thread sender([&] {
      pacing.wait_while_paused([&] {
        ++probes;
        // The second probe finds the receiver gone.
        return leaving != Leaving::ReceiverGone || probes < 2;
      });
    });
    if (leaving == Leaving::Released) {
      while (probes == 0) std::this_thread::sleep_for(5ms);
      pacing.release();
    } else if (leaving == Leaving::Acknowledged) {
      while (probes == 0) std::this_thread::sleep_for(5ms);
      pacing.acknowledge(kOutputHighWater + 1 - kOutputLowWater);
    }
    sender.join();
    if (leaving == Leaving::ReceiverGone) {
      EXPECT_EQ(probes, 2);
    }
  }
  // Not paused: no wait and no probe.
  OutputPacing idle;
  idle.wait_while_paused([] {
    ADD_FAILURE() << "probed without a pause";
    return false;
  });
}

// A sender and a receiver on threads of their own, the receiver taking
// messages in batches and sometimes acknowledging inside the send: every
// round ends, and nothing stays counted.
TEST(OutputPacing, ThousandsOfRoundsOnThreadsNeverStall) {
  constexpr int kRounds = 20000;
  OutputPacing pacing;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::uint64_t> delivered;
  bool done = false;

  std::thread receiver([&] {
    std::unique_lock lock(mutex);
    while (true) {
      arrived.wait(lock, [&] { return done || !delivered.empty(); });
      if (delivered.empty()) return;
      std::uint64_t batch = 0;
      while (!delivered.empty()) {
        batch += delivered.front();
        delivered.pop_front();
      }
      lock.unlock();
      pacing.acknowledge(batch);
      std::this_thread::yield();
      lock.lock();
    }
  });

  auto sending = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::uint64_t bytes = 1 + (static_cast<std::uint64_t>(i) * 7919) % kOutputMessageBytes;
      pacing.send(bytes, [&]() -> std::optional<std::string> {
        if (i % 5 == 0) {
          pacing.acknowledge(bytes);
          return std::nullopt;
        }
        {
          std::lock_guard lock(mutex);
          delivered.push_back(bytes);
        }
        arrived.notify_one();
        return std::nullopt;
      });
      pacing.wait_while_paused([] { return true; });
    }
  });

  // A stall would leave the sender waiting for good; a bound this long only
  // catches that, it measures nothing.
  const bool finished = sending.wait_for(120s) == std::future_status::ready;
  EXPECT_TRUE(finished) << "the sender stalled with " << pacing.in_flight() << " bytes in flight";
  if (!finished) pacing.release();
  sending.get();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  arrived.notify_one();
  receiver.join();
  EXPECT_EQ(pacing.in_flight(), 0u);
}

}  // namespace
}  // namespace velorin
