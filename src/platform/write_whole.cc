#include "platform/write_whole.h"

#include <unistd.h>

#include <cerrno>

namespace velorin {

Status<OsError> write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{OsError::last()};
    }
    // A descriptor that takes nothing would never take the rest.
    if (n == 0) return Err{OsError{EIO}};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace velorin
