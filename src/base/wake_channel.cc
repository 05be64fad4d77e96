/*
 * Joins both ends of the channel through one heap-allocated Line that they hold by shared_ptr,
 * with its mutex guarding the queue, the sender count and the receiver flag. Live senders keep the
 * count up, and the receiver reads its end from a count of zero with an empty queue. In the other
 * direction the flag tells senders that nobody will take their bytes. An end that was moved from
 * holds no Line and counts for nothing.
 */
#include "base/wake_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velorin {

namespace wake_detail {
struct Line {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::uint8_t> bytes;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace wake_detail

using wake_detail::Line;

// Copies and the factory come through here, so a new sender is counted under the mutex before
// anyone can use it.
WakeSender::WakeSender(std::shared_ptr<Line> line) : line_(std::move(line)) {
  std::lock_guard lock(line_->mutex);
  ++line_->senders;
}

WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.line_) {}

WakeSender& WakeSender::operator=(const WakeSender& other) {
  if (this != &other) {
    // The copy is counted on the other line before the move assignment lets go of the old one.
    // When both share a line with one sender each, the count goes 2, 3, 2 and never touches zero.
    WakeSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Takes over the source's place in the count: the number stays as it is, and the emptied source
// releases nothing later.
WakeSender::WakeSender(WakeSender&& other) noexcept : line_(std::move(other.line_)) {}

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    release();
    line_ = std::move(other.line_);
  }
  return *this;
}

WakeSender::~WakeSender() {
  release();
}

void WakeSender::release() {
  if (!line_) return;
  {
    std::lock_guard lock(line_->mutex);
    --line_->senders;
  }
  // A receiver asleep in recv_until has to look at the count again, or the last sender's going
  // would leave it waiting until its deadline. The pointer is dropped only afterwards, because the
  // notification still needs the Line.
  line_->arrived.notify_all();
  line_.reset();
}

bool WakeSender::send(std::uint8_t byte) const {
  if (!line_) return false;
  {
    std::lock_guard lock(line_->mutex);
    if (!line_->receiver_alive) return false;
    line_->bytes.push_back(byte);
  }
  line_->arrived.notify_all();
  return true;
}

WakeReceiver::WakeReceiver(std::shared_ptr<Line> line) : line_(std::move(line)) {}

WakeReceiver& WakeReceiver::operator=(WakeReceiver&& other) noexcept {
  if (this != &other) {
    if (line_) {
      std::lock_guard lock(line_->mutex);
      line_->receiver_alive = false;
    }
    line_ = std::move(other.line_);
  }
  return *this;
}

WakeReceiver::~WakeReceiver() {
  if (!line_) return;
  std::lock_guard lock(line_->mutex);
  line_->receiver_alive = false;
  line_->bytes.clear();
}

WakeWait WakeReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(line_->mutex);
  // The predicate is checked before sleeping and after each wake-up, so a byte sent earlier is not
  // missed and a spurious wake-up does not end the wait.
  line_->arrived.wait_until(lock, deadline,
                            [&] { return !line_->bytes.empty() || line_->senders == 0; });
  if (!line_->bytes.empty()) {
    std::uint8_t byte = line_->bytes.front();
    line_->bytes.pop_front();
    return {WakeWait::Kind::Byte, byte};
  }
  if (line_->senders == 0) return {WakeWait::Kind::Closed, 0};
  return {WakeWait::Kind::TimedOut, 0};
}

std::optional<std::uint8_t> WakeReceiver::try_recv() {
  std::lock_guard lock(line_->mutex);
  if (line_->bytes.empty()) return std::nullopt;
  std::uint8_t byte = line_->bytes.front();
  line_->bytes.pop_front();
  return byte;
}

bool WakeReceiver::closed() const {
  std::lock_guard lock(line_->mutex);
  return line_->senders == 0 && line_->bytes.empty();
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto line = std::make_shared<Line>();
  // The temporary sender raises the count to 1 and is then moved into the pair, which leaves it at
  // 1; the new channel therefore does not read as closed.
  return {WakeSender(line), WakeReceiver(line)};
}

}  // namespace velorin
