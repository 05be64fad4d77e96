#pragma once

// A lock between processes (and between threads) around the read and the
// write of a file that is read, changed and written back: settings.json,
// validations.json, sessions.json, the quota history. Without it, two
// processes (the desktop and velorin-cmd, say) each write what they read
// before the other's change and one change is lost.

#include <filesystem>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace velorin {

class FileLock {
 public:
  FileLock() = default;

 private:
  friend Result<FileLock, OsError> lock_file_for_update(const std::filesystem::path& path);
  explicit FileLock(unique_fd fd) : fd_(std::move(fd)) {}
  // Closing the only descriptor of the lock file releases the lock.
  unique_fd fd_;
};

// Waits for and takes the lock of the file at `path`: an exclusive lock on
// "<name>.lock" beside it (created when missing, never through a link),
// held until the returned value is destroyed. Missing parent folders are
// created.
Result<FileLock, OsError> lock_file_for_update(const std::filesystem::path& path);

}  // namespace velorin
