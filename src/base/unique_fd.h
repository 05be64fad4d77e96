#pragma once

// Owns one file descriptor and closes it when it goes: the one owner of raw
// descriptors in the program, so that no early return leaks one.

#include <unistd.h>

#include <utility>

namespace velorin {

class unique_fd {
 public:
  unique_fd() noexcept = default;
  // Takes `fd` over; a negative value owns nothing (a failed open() can be
  // handed in as it is and checked with `valid`).
  explicit unique_fd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held (if any) and takes `fd` over. The result of
  // close() is not looked at: on Linux the descriptor is gone either way,
  // and retrying would close another thread's new descriptor.
  void reset(int fd = -1) noexcept {
    int old = std::exchange(fd_, fd < 0 ? -1 : fd);
    if (old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace velorin
