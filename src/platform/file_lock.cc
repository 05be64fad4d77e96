#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// What tells one content of the record from the next: a holder that wrote
// it replaced it (a new inode) or changed its size or times.
struct RecordStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const RecordStamp& other) const {
    return exists == other.exists && dev == other.dev && ino == other.ino && size == other.size &&
           mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
           ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec;
  }
};

RecordStamp stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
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
  //
  // The bound counts from the record's last change, not from the start of
  // the wait: many writers in turn (a dozen velorin-cmd runs on a busy
  // machine) each hold the lock briefly and write the record, and a waiter
  // that keeps losing the race to them is not facing a stuck holder.
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  RecordStamp seen = stamp_of(path);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    auto taken = try_lock(fd.get());
    if (!taken) return Err{LockError{taken.error(), false, lock_path}};
    if (*taken) return FileLock(std::move(fd));
    if (RecordStamp now = stamp_of(path); !(now == seen)) {
      seen = now;
      start = clock::now();
    }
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

void resume_lock_waits() {
  g_waits_stopped.store(false);
}

Result<bool, int> try_flock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Err{errno};
  }
}

bool is_file_at(int fd, const std::filesystem::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Result<unique_fd, int> open_lock_file(const std::filesystem::path& path, bool& made) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{ec.value()};
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    made = fd.valid();
    if (!fd.valid() && errno == EEXIST) {
      fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      // Deleted in between: made anew on the next round.
      if (!fd.valid() && errno == ENOENT) continue;
    }
    if (!fd.valid()) return Err{errno};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Err{errno};
    if (!S_ISREG(st.st_mode)) return Err{EINVAL};
    return fd;
  }
  return Err{EAGAIN};
}

Result<bool, int> try_lock_first_byte(int fd) {
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = 0;
  byte.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &byte) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    return Err{errno};
  }
}

void delete_if_file_at(int fd, const std::filesystem::path& path) {
  if (is_file_at(fd, path)) ::unlink(path.c_str());
}

}  // namespace velorin
