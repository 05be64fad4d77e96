#pragma once

// How a paced terminal's output waits for its receiver. The receiver
// acknowledges the bytes it has taken; past a high-water mark of bytes in
// flight the sender stops (so the agent blocks on its own writes, as in any
// terminal) until the receiver is down to a low-water mark. While it waits,
// the sender asks now and then whether the receiver is still there.
//
// Bytes count as in flight before the message that carries them goes out:
// an acknowledgement can come back while the send is still returning, and
// must find its bytes counted. Counted afterwards, it would be clamped away
// and those bytes would stay in flight for good.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// Bytes in flight past which the sender stops, and at or below which it
// goes on. The page's emulator drops what it is handed beyond some tens of
// MB, but the marks are kept far lower: everything in flight is work queued
// on the page's one thread ahead of the user's clicks (4 MB made a click
// wait about 180 ms under a flood, 1 MB about 90 ms), and the low mark
// leaves enough on its way for the page never to wait on the core.
inline constexpr std::uint64_t kOutputHighWater = 1u << 20;
inline constexpr std::uint64_t kOutputLowWater = 512u << 10;
// The most one "data" message holds. Several fit in the window, so the page
// acknowledges one while the next are on their way; much smaller messages
// cost the page more per byte (64 KB ones about half as much again).
inline constexpr std::size_t kOutputMessageBytes = 256u << 10;

static_assert(kOutputLowWater < kOutputHighWater, "the sender must stop before it goes on");
// A message is smaller than the low-water mark, so the receiver, which
// acknowledges a message only once it has taken all of it, always holds a
// whole message's acknowledgement to give while the sender waits.
static_assert(kOutputMessageBytes < kOutputLowWater, "a message must fit below the low mark");

// The message that asks whether the receiver is still there while the
// output waits. The page knows it and takes nothing from it; a send that
// fails (the page reloaded) ends the terminal as any failed send does.
inline constexpr std::string_view kPresenceProbe = R"({"type":"probe"})";
inline constexpr std::chrono::milliseconds kPresenceProbeInterval{500};

class OutputPacing {
 public:
  // Counts `bytes` as in flight, then runs `deliver`, which hands them to
  // the receiver, and returns what it returns (an error text when the
  // receiver could not be reached).
  std::optional<std::string> send(std::uint64_t bytes,
                                  const std::function<std::optional<std::string>()>& deliver);

  // The receiver has taken `bytes` more. More than is in flight (a receiver
  // that miscounts) leaves nothing owed, never a credit.
  void acknowledge(std::uint64_t bytes);

  // Whether the sender is to stop: more than the high-water mark in flight,
  // and not released.
  bool paused() const;

  // While paused, waits until the receiver is down to the low-water mark or
  // the pacing is released, calling `probe` at every kPresenceProbeInterval
  // spent waiting; returns as soon as `probe` returns false (the receiver
  // is gone).
  void wait_while_paused(const std::function<bool()>& probe);

  // Waits up to `time` for room (at most the low-water mark in flight) or
  // the release; false when the time passed first.
  bool wait_for_room(std::chrono::milliseconds time);

  // No more waiting, for good (a stop, the terminal's end).
  void release();

  std::uint64_t in_flight() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t in_flight_ = 0;
  bool released_ = false;
};

}  // namespace velorin
