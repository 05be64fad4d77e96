#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace velorin {

namespace {

Status<OsError> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{OsError::last()};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status<OsError> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{OsError{ec.value()}};
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp";

  // A link or file left at the temporary name is removed rather than written
  // through; a link planted after that makes the open fail (O_NOFOLLOW).
  struct stat st {};
  if (::lstat(tmp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(tmp.c_str());

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Err{OsError::last()};
  if (auto s = write_all(fd, bytes); !s) {
    ::close(fd);
    return s;
  }
  // A replaced regular file keeps its permission bits, so a private file
  // never becomes readable by others through a rewrite.
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    if (::fchmod(fd, target.st_mode & 07777) != 0) {
      OsError e = OsError::last();
      ::close(fd);
      return Err{e};
    }
  }
  if (::close(fd) != 0) return Err{OsError::last()};
  if (::rename(tmp.c_str(), path.c_str()) != 0) return Err{OsError::last()};
  return {};
}

}  // namespace velorin
