#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace velorin {

Result<FileLock, OsError> lock_file_for_update(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{OsError{ec.value()}};
  }
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  unique_fd fd(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.valid()) return Err{OsError::last()};
  // Each open has its own lock, so two threads of one process exclude each
  // other as two processes do.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return Err{OsError::last()};
  }
  return FileLock(std::move(fd));
}

}  // namespace velorin
