#pragma once

// A lock between processes (and between threads) around the read and the
// write of a file that is read, changed and written back: settings.json,
// validations.json, sessions.json, the quota history. Without it, two
// processes (the desktop and velorin-cmd, say) each write what they read
// before the other's change and one change is lost.

#include <filesystem>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock, OsError> lock_file_for_update(const std::filesystem::path& path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Waits for and takes the lock of the file at `path`: an exclusive lock on
// "<name>.lock" beside it (created when missing, never through a link),
// held until the returned value is destroyed. Missing parent folders are
// created.
Result<FileLock, OsError> lock_file_for_update(const std::filesystem::path& path);

}  // namespace velorin
