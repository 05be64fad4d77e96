#include "sessions/session_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/os_error.h"

namespace velorin {
namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

SessionFileError kind_error(mode_t mode) {
  return SessionFileError{S_ISDIR(mode) ? EISDIR : 0};
}

// Opens a regular file for reading. The type is checked before the open
// (so a FIFO is never opened) and again on the opened descriptor (so a
// file swapped for something else in between is not read either).
Result<int, SessionFileError> open_regular(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err{SessionFileError{errno}};
  if (!S_ISREG(st.st_mode)) return Err{kind_error(st.st_mode)};
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err{SessionFileError{errno}};
  if (::fstat(fd, &st) != 0) {
    SessionFileError error{errno};
    ::close(fd);
    return Err{error};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err{kind_error(st.st_mode)};
  }
  return fd;
}

}  // namespace

bool SessionFileError::not_found() const {
  return code == ENOENT;
}

std::string SessionFileError::message() const {
  if (code == 0) return "Not a regular file";
  return os_error_text(code);
}

Result<std::string, SessionFileError> read_session_file(const std::filesystem::path& path,
                                                        std::size_t limit) {
  auto fd = open_regular(path);
  if (!fd) return Err{fd.error()};
  OpenFile file(*fd);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{SessionFileError{errno}};
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return Err{SessionFileError{EFBIG}};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string, SessionFileError> read_first_line(const std::filesystem::path& path,
                                                      std::size_t limit) {
  auto fd = open_regular(path);
  if (!fd) return Err{fd.error()};
  OpenFile file(*fd);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    ssize_t n = ::read(file.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{SessionFileError{errno}};
    }
    if (n == 0) break;
    const char* newline =
        static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    if (newline) {
      bytes.append(buffer, static_cast<std::size_t>(newline - buffer));
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace velorin
