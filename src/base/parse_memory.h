#pragma once

// The memory the parses running at once may take together. One parse is
// bounded by its own limit (base/parse_limit.h), but threads parse at the
// same time, one per core where work runs in parallel, so without a common
// bound a machine with more cores takes more memory for the same texts.
// Each parse reserves what it may take from one pool for the process, sized
// on the text it is about to parse (the bytes read, never an earlier look
// at a file's size), parses within that, and gives it back when its parsed
// form is gone; a parse that does not fit waits its turn.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace velorin {

// The pool's size: one parse at its limit with the reader's stacks and
// its text, with room beside it for the many small ones.
inline constexpr std::size_t kParseMemoryPool = 256ull << 20;

class ParseMemoryPool;

// A reservation, given back when it is destroyed.
class ParseShare {
 public:
  ParseShare() = default;
  ParseShare(ParseShare&& other) noexcept;
  ParseShare& operator=(ParseShare&& other) noexcept;
  ParseShare(const ParseShare&) = delete;
  ParseShare& operator=(const ParseShare&) = delete;
  ~ParseShare();

  // The memory limit the parse it was made for reads with.
  std::size_t limit() const { return limit_; }

 private:
  friend class ParseMemoryPool;
  ParseShare(ParseMemoryPool* pool, std::size_t bytes, std::size_t limit)
      : pool_(pool), bytes_(bytes), limit_(limit) {}
  void release();

  ParseMemoryPool* pool_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t limit_ = 0;
};

class ParseMemoryPool {
 public:
  explicit ParseMemoryPool(std::size_t size) : size_(size), free_(size) {}

  // Waits until `bytes` (at most the pool's size) are free and every
  // earlier reservation has been served, then takes them; `limit` is the
  // share's limit. A thread that holds a share already takes without
  // waiting: it could otherwise wait for itself.
  ParseShare reserve(std::size_t bytes, std::size_t limit);

  // Reservations waiting for their turn.
  std::size_t waiting() const;

 private:
  friend class ParseShare;
  void give_back(std::size_t bytes);

  const std::size_t size_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::ptrdiff_t free_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::size_t waiting_ = 0;
};

// The process's pool, of kParseMemoryPool bytes.
ParseMemoryPool& parse_memory_pool();

// What the parsed form of a text of `text_size` bytes may take: a value in
// every second byte at the dearest a value costs, never more than one
// parse's limit.
std::size_t parse_memory_bound(std::uint64_t text_size);

// Reserves from the process's pool what reading and parsing a text of
// `text_size` bytes takes: the text, its parsed form and the reader's
// stacks (up to twice the parsed form again). The share's limit is the
// parsed form's bound.
ParseShare reserve_parse_memory(std::uint64_t text_size);

}  // namespace velorin
