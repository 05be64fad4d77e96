#pragma once

// The background scan loop's wake-up line: an unbounded channel of single
// bytes with any number of senders and one receiver. Bytes are kept in the
// order they were sent, so every byte counts (a queue, not a flag). The
// channel is closed for the receiver once every sender is gone and the
// bytes already sent have been taken.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace velorin {

namespace wake_detail {
struct Line;
}

class WakeSender {
 public:
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender& other);
  WakeSender(WakeSender&& other) noexcept;
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();

  // Queues the byte without waiting. False when the receiver is gone.
  bool send(std::uint8_t byte) const;

 private:
  friend std::pair<WakeSender, class WakeReceiver> make_wake_channel();
  explicit WakeSender(std::shared_ptr<wake_detail::Line> line);
  void release();
  std::shared_ptr<wake_detail::Line> line_;
};

// What a wait on the receiver ended with.
struct WakeWait {
  enum class Kind { Byte, TimedOut, Closed };
  Kind kind = Kind::TimedOut;
  std::uint8_t byte = 0;
};

class WakeReceiver {
 public:
  WakeReceiver(WakeReceiver&& other) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&& other) noexcept;
  WakeReceiver(const WakeReceiver&) = delete;
  WakeReceiver& operator=(const WakeReceiver&) = delete;
  ~WakeReceiver();

  // The next byte, waiting at most until `deadline` (a deadline already
  // passed only takes a byte that is there). Bytes already sent are handed
  // out before the channel reports that it is closed.
  WakeWait recv_until(std::chrono::steady_clock::time_point deadline);

  // The next byte if one is queued, without waiting.
  std::optional<std::uint8_t> try_recv();

  // True when no sender is left and no byte is queued.
  bool closed() const;

 private:
  friend std::pair<WakeSender, WakeReceiver> make_wake_channel();
  explicit WakeReceiver(std::shared_ptr<wake_detail::Line> line);
  std::shared_ptr<wake_detail::Line> line_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

}  // namespace velorin
