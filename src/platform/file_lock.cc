#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace velorin {

namespace {

std::atomic<bool> g_waits_stopped{false};

// Whether the lock was taken (true), is held by another (false), or the
// system refused it.
Result<bool, OsError> try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Err{OsError::last()};
  }
}

}  // namespace

std::string LockError::message() const {
  if (!busy) return os.message();
  if (g_waits_stopped.load()) {
    return "another process holds " + lock_path.string() + " and this one is ending";
  }
  if (waited.count() == 0) return "another process holds " + lock_path.string();
  return "another process has held " + lock_path.string() + " for more than " +
         std::to_string(std::chrono::ceil<std::chrono::seconds>(waited).count()) + " s";
}

Result<FileLock, LockError> lock_file_for_update(const std::filesystem::path& path,
                                                 std::chrono::milliseconds bound) {
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{LockError{OsError{ec.value()}, false, lock_path}};
  }
  unique_fd fd(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.valid()) return Err{LockError{OsError::last(), false, lock_path}};
  // Each open has its own lock, so two threads of one process exclude each
  // other as two processes do. flock has no time-out of its own: the wait
  // tries again after pauses that grow to two milliseconds, short beside a
  // holder's read and write of a record.
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    auto taken = try_lock(fd.get());
    if (!taken) return Err{LockError{taken.error(), false, lock_path}};
    if (*taken) return FileLock(std::move(fd));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
    if (waited >= bound || g_waits_stopped.load()) {
      return Err{LockError{OsError{EWOULDBLOCK}, true, lock_path, bound}};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
}

bool lock_is_held(const std::filesystem::path& path) {
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  unique_fd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  auto taken = try_lock(fd.get());
  // Closing the descriptor lets go of a lock this call took.
  return taken.ok() && !*taken;
}

void stop_lock_waits() {
  g_waits_stopped.store(true);
}

}  // namespace velorin
