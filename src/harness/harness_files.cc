#include "harness/harness_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/atomic_write.h"

namespace velorin {

namespace {

Result<std::string, std::string> read_open(const std::filesystem::path& path, int extra_flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
  if (fd < 0) return Err{os_error_text(errno)};
  unique_fd owner(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Err{os_error_text(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Err{std::string("Not a regular file")};
  std::string bytes;
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{os_error_text(errno)};
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

Result<std::string, std::string> read_regular_text(const std::filesystem::path& path) {
  return read_open(path, 0);
}

Result<FileForUpdate, std::string> read_for_replacing(const std::filesystem::path& path,
                                                      mode_t default_mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return FileForUpdate{"", default_mode};
    return Err{translate("Cannot read {}: {}", path, os_error_text(err))};
  }
  if (S_ISLNK(st.st_mode)) return Err{translate("{} is a link; Velorin will not replace it.", path)};
  if (!S_ISREG(st.st_mode)) return Err{translate("{} exists and is not a file.", path)};
  // Not following a link here: one put in place since the look above is
  // refused by the open.
  auto bytes = read_open(path, O_NOFOLLOW);
  if (!bytes) return Err{translate("Cannot read {}: {}", path, bytes.error())};
  if (!is_valid_utf8(*bytes)) {
    return Err{translate("Cannot read {}: {}", path, os_error_text(EILSEQ))};
  }
  return FileForUpdate{std::move(*bytes), static_cast<mode_t>(st.st_mode & 0777)};
}

Status<std::string> write_with_mode(const std::filesystem::path& path, std::string_view bytes,
                                    mode_t mode) {
  auto written = write_atomically(path, bytes);
  if (!written) return Err{translate("Cannot write {}: {}", path, written.error())};
  if (::chmod(path.c_str(), mode) != 0) {
    return Err{translate("Cannot set permissions on {}: {}", path, os_error_text(errno))};
  }
  return {};
}

}  // namespace velorin
