/*
 * Rations the memory of parses running at once. `reserve` serves waiting threads in ticket order
 * and returns a share that gives its bytes back when destroyed or overwritten, which wakes the
 * waiters. A thread that already holds a share skips the queue, tracked by a per-thread count, so
 * a share must be released on the thread that reserved it.
 */
#include "base/parse_memory.h"

#include <algorithm>
#include <utility>

#include "base/parse_limit.h"

namespace velorin {
namespace {

// Shares the current thread holds.
thread_local std::size_t held_here = 0;

}  // namespace

ParseShare::ParseShare(ParseShare&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      limit_(other.limit_) {}

ParseShare& ParseShare::operator=(ParseShare&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    limit_ = other.limit_;
  }
  return *this;
}

ParseShare::~ParseShare() {
  release();
}

void ParseShare::release() {
  if (!pool_) return;
  std::exchange(pool_, nullptr)->give_back(std::exchange(bytes_, 0));
}

ParseShare ParseMemoryPool::reserve(std::size_t bytes, std::size_t limit) {
  // A request above the pool's size could never be met and would block the queue for good.
  bytes = std::min(bytes, size_);
  std::unique_lock lock(mutex_);
  if (held_here == 0) {
    const std::uint64_t ticket = next_ticket_++;
    ++waiting_;
    freed_.wait(lock,
                [&] { return serving_ == ticket && free_ >= static_cast<std::ptrdiff_t>(bytes); });
    --waiting_;
    ++serving_;
  }
  // A nested reservation takes without checking, so this can go below zero; the counter is signed
  // for that.
  free_ -= static_cast<std::ptrdiff_t>(bytes);
  ++held_here;
  lock.unlock();
  // The next in turn may fit in what is left.
  freed_.notify_all();
  return ParseShare(this, bytes, limit);
}

std::size_t ParseMemoryPool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void ParseMemoryPool::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    free_ += static_cast<std::ptrdiff_t>(bytes);
    --held_here;
  }
  freed_.notify_all();
}

ParseMemoryPool& parse_memory_pool() {
  static ParseMemoryPool pool(kParseMemoryPool);
  return pool;
}

std::size_t parse_memory_bound(std::uint64_t text_size) {
  // A TOML value costs up to 512 bytes and can stand in every second byte
  // of its text; a JSON value costs less.
  constexpr std::uint64_t kPerByte = 320;
  constexpr std::uint64_t kLeast = 64 * 1024;
  // Capping before the multiplication keeps it from overflowing for a huge size.
  const std::uint64_t capped = std::min<std::uint64_t>(text_size, kParseMemoryLimit);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(kParseMemoryLimit, kLeast + kPerByte * capped));
}

ParseShare reserve_parse_memory(std::uint64_t text_size) {
  const std::size_t bound = parse_memory_bound(text_size);
  const std::uint64_t text = std::min<std::uint64_t>(text_size, kParseMemoryPool);
  // For a 1024-byte text the bound is 65536 + 327680 = 393216 bytes, and the reservation is 1024 +
  // 3 * 393216 = 1180672.
  return parse_memory_pool().reserve(static_cast<std::size_t>(text) + 3 * bound, bound);
}

}  // namespace velorin
