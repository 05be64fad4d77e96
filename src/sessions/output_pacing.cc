/*
 * Keeps a locked count of bytes in flight, which sending raises and acknowledging lowers, and
 * blocks the sender between the two marks.
 */
#include "sessions/output_pacing.h"

#include <algorithm>

namespace velorin {

std::optional<std::string> OutputPacing::send(
    std::uint64_t bytes, const std::function<std::optional<std::string>()>& deliver) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ += bytes;
  }
  // Runs outside the lock, so an acknowledgement arriving during delivery is not held up.
  return deliver();
}

void OutputPacing::acknowledge(std::uint64_t bytes) {
  bool room;
  {
    std::lock_guard lock(mutex_);
    // The clamp keeps the unsigned count from wrapping: 100 acknowledged with 60 in flight leaves
    // 0.
    in_flight_ -= std::min(bytes, in_flight_);
    room = in_flight_ <= kOutputLowWater;
  }
  if (room) room_.notify_all();
}

bool OutputPacing::paused() const {
  std::lock_guard lock(mutex_);
  return !released_ && in_flight_ > kOutputHighWater;
}

void OutputPacing::wait_while_paused(const std::function<bool()>& probe) {
  // With 700 KiB in flight a running sender goes on, while one already waiting keeps waiting.
  if (!paused()) return;
  while (!wait_for_room(kPresenceProbeInterval)) {
    if (!probe()) return;
  }
}

bool OutputPacing::wait_for_room(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return room_.wait_for(lock, time, [&] { return released_ || in_flight_ <= kOutputLowWater; });
}

void OutputPacing::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  room_.notify_all();
}

std::uint64_t OutputPacing::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace velorin
