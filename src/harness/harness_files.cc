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

std::string file_error(FileOperation operation, const std::filesystem::path& path,
                       std::string_view error) {
  switch (operation) {
    case FileOperation::Read:
      return translate("Cannot read {}: {}", path, error);
    case FileOperation::Write:
      return translate("Cannot write {}: {}", path, error);
    case FileOperation::Create:
      return translate("Cannot create {}: {}", path, error);
    case FileOperation::Remove:
      return translate("Cannot remove {}: {}", path, error);
    case FileOperation::RemoveLink:
      return translate("Cannot remove the link {}: {}", path, error);
    case FileOperation::SetPermissions:
      return translate("Cannot set permissions on {}: {}", path, error);
  }
  return translate("Cannot read {}: {}", path, error);
}

Result<ExistingFile, std::string> read_for_update(const std::filesystem::path& path,
                                                  mode_t default_mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return ExistingFile{"", default_mode};
    return Err{file_error(FileOperation::Read, path, os_error_text(err))};
  }
  if (S_ISLNK(st.st_mode)) return Err{translate("{} is a link; Velorin will not replace it.", path)};
  if (!S_ISREG(st.st_mode)) return Err{translate("{} exists and is not a file.", path)};
  // Not following a link here: one put in place since the look above is
  // refused by the open.
  auto bytes = read_open(path, O_NOFOLLOW);
  if (!bytes) return Err{file_error(FileOperation::Read, path, bytes.error())};
  if (!is_valid_utf8(*bytes)) {
    return Err{file_error(FileOperation::Read, path, os_error_text(EILSEQ))};
  }
  return ExistingFile{std::move(*bytes), static_cast<mode_t>(st.st_mode & 0777)};
}

Status<std::string> write_keeping_mode(const std::filesystem::path& path, std::string_view bytes,
                                       mode_t mode) {
  auto written = write_atomically(path, bytes);
  if (!written) return Err{file_error(FileOperation::Write, path, written.error().message())};
  if (::chmod(path.c_str(), mode) != 0) {
    return Err{file_error(FileOperation::SetPermissions, path, os_error_text(errno))};
  }
  return {};
}

Status<std::string> remove_link(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) {
    return Err{file_error(FileOperation::RemoveLink, path, os_error_text(errno))};
  }
  return {};
}

}  // namespace velorin
