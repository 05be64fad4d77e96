#pragma once

// A lock between processes (and between threads) around the read and the
// write of a file that is read, changed and written back: settings.json,
// validations.json, sessions.json, the quota history. Without it, two
// processes (the desktop and velorin-cmd, say) each write what they read
// before the other's change and one change is lost.
//
// Another process can hold such a lock for as long as it likes (one
// stopped with SIGSTOP, one that hangs), so a wait for it is bounded: past
// the bound the change fails and says why, and a process on its way out
// stops every wait at once.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace velorin {

// How long a change waits for a record file's lock. Holders keep it for a
// read and a write (nothing slow runs under it), so only a holder that
// stopped or hangs makes the file stay unchanged that long under a held lock.
inline constexpr std::chrono::milliseconds kLockWaitBound{5000};

// Why a lock was not taken: the system's error, or the lock was still
// held by someone else when the wait ended.
struct LockError {
  OsError os;
  // The lock was held past the bound, or the wait was stopped.
  bool busy = false;
  std::filesystem::path lock_path;
  std::chrono::milliseconds waited{0};
  std::string message() const;
};

class FileLock {
 public:
  FileLock() = default;

 private:
  friend Result<FileLock, LockError> lock_file_for_update(const std::filesystem::path& path,
                                                          std::chrono::milliseconds bound);
  explicit FileLock(unique_fd fd) : fd_(std::move(fd)) {}
  // Closing the only descriptor of the lock file releases the lock.
  unique_fd fd_;
};

// Takes the lock of the file at `path`: an exclusive lock on "<name>.lock"
// beside it (created when missing, never through a link), held until the
// returned value is destroyed. Missing parent folders are created. Waits
// for other holders until the file at `path` has not changed for `bound`
// (a zero bound tries once), less once `stop_lock_waits` was called.
Result<FileLock, LockError> lock_file_for_update(const std::filesystem::path& path,
                                                 std::chrono::milliseconds bound = kLockWaitBound);

// Whether the lock of the file at `path` is held by an open other than
// this call's own (another process, or another holder in this one); a
// missing lock file is not held. Nothing is created.
bool lock_is_held(const std::filesystem::path& path);

// Makes every wait for a lock in this process end now, and every later one
// try only once: the process is ending and must not wait on another.
void stop_lock_waits();

// Waits as before again: an end that was decided has been called off (a
// quit held again for the user's answer).
void resume_lock_waits();

// flock without waiting (`operation` LOCK_EX or LOCK_SH): true when taken,
// false when another holds it, else the system's error number.
Result<bool, int> try_flock(int fd, int operation);

// Whether `fd` is the file at `path` now: a file deleted (or replaced)
// while it was held leaves its holder with a lock no one else can find.
bool is_file_at(int fd, const std::filesystem::path& path);

// The lock file at `path` opened for a lock, made (mode 0600) with its
// missing parent folders when missing, never through a link; anything but
// a regular file is refused (EINVAL). `made` tells whether this call made
// it. Fails with the system's error number.
Result<unique_fd, int> open_lock_file(const std::filesystem::path& path, bool& made);

// An open file description's record lock on the first byte of `fd`'s file,
// without waiting and apart from any flock of it: true when taken, false
// when another description holds it.
Result<bool, int> try_lock_first_byte(int fd);

// Deletes the file at `path` while `fd`, which holds its lock, is still
// that file: a holder never deletes a file someone else made there since.
void delete_if_file_at(int fd, const std::filesystem::path& path);

}  // namespace velorin
