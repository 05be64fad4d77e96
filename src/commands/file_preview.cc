#include "commands/file_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {

Result<std::string, std::string> read_text_file(std::string_view path) {
  const std::string p(path);
  // Only regular files are shown, and folders fail with the system's text: a
  // pipe, socket or device is refused before it is opened, since opening or
  // reading one can block or never end.
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return Err{translate("cannot read {}: {}", path, "Not a regular file")};
  }
  // Without waiting, in case a pipe took the file's place since.
  unique_fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return Err{translate("cannot open {}: {}", path, OsError::last().message())};

  if (::fstat(fd.get(), &st) != 0) return Err{OsError::last().message()};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return Err{translate("cannot read {}: {}", path, "Not a regular file")};
  }
  const auto size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  if (size > kPreviewLimit) {
    return Err{translate("{} is too large to show ({} KiB, limit 256 KiB)", path, size / 1024)};
  }

  // Room for the size found, but never more than one byte over the limit:
  // a file that grew since is refused below.
  std::string content;
  content.reserve(static_cast<std::size_t>(size) + 1);
  char buffer[65536];
  while (content.size() <= kPreviewLimit) {
    const std::size_t want = std::min(sizeof buffer, kPreviewLimit + 1 - content.size());
    const ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{translate("cannot read {}: {}", path, OsError::last().message())};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (content.size() > kPreviewLimit) {
    return Err{translate("{} is too large to show (limit 256 KiB)", path)};
  }
  if (content.find('\0') != std::string::npos) return Err{translate("{} is a binary file", path)};
  if (!is_valid_utf8(content)) return Err{translate("{} is not UTF-8 text", path)};
  return content;
}

}  // namespace velorin
