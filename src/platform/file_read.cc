/*
 * Reads regular files under a byte limit: whole, as a prefix, in chunks or line by line, with
 * system failures turned into one error type. Reads by path open through `open_regular_file`,
 * which leaves the opened file's own `stat` with the caller, so the size and identity used
 * afterwards belong to the file being read. Except for the prefix read, which just stops at its
 * limit, the size is checked before the first read and the running count again at each chunk. The
 * text readers repair UTF-8 on top of this and turn a missing file into an empty optional.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {
namespace {

// ENOTDIR counts as missing too: with a plain file at "a", looking up "a/b" gives it, and the
// `_if_present` readers then answer none. Other codes, such as EACCES, stay errors.
FileReadError read_failure(int code) {
  const bool missing = code == ENOENT || code == ENOTDIR;
  return FileReadError{missing ? FileReadErrorKind::NotFound : FileReadErrorKind::Os, code,
                       os_error_text(code)};
}

FileReadError not_regular() {
  return FileReadError{FileReadErrorKind::NotRegular, 0, "Not a regular file"};
}

FileReadError too_large(std::uint64_t limit, std::optional<std::uint64_t> size = std::nullopt) {
  return FileReadError{FileReadErrorKind::TooLarge, 0, too_large_text(limit), size};
}

// Refuses what is not a regular file with the text a caller shows.
std::optional<FileReadError> refuse_kind(const struct stat& st) {
  // A folder gets the system's own EISDIR text and the kind Os, not NotRegular.
  if (S_ISDIR(st.st_mode)) return read_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return not_regular();
  return std::nullopt;
}

// Reads the open regular file described by `st` to its end, holding it to
// `limit` even when it grows while it is read: memory never goes past the
// limit, whatever the file claims or turns out to hold.
Result<std::string, FileReadError> read_open_file(int fd, const struct stat& st,
                                                  std::uint64_t limit) {
  if (auto refused = refuse_kind(st)) return Err{*refused};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return Err{too_large(limit, size)};
  std::string bytes;
  // Reserved only after the size check, so a huge claimed size allocates nothing. The size is just
  // a hint: the loop runs until `read` returns 0, so a file that reports 0 bytes but has content
  // is still read.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{read_failure(errno)};
    }
    if (n == 0) break;
    // Checked before the append. A file of exactly `limit` bytes passes; one byte more fails.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return Err{too_large(limit)};
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

// Opens the regular file at `path` for reading, `st` describing it. It is
// looked at before opening, since opening a device or a pipe can block or
// have effects of its own; then opened non-blocking, so that a pipe swapped
// in after that look cannot hang the open, and the descriptor is checked
// once more.
Result<unique_fd, FileReadError> open_regular_file(const std::filesystem::path& path,
                                                   struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return Err{read_failure(errno)};
  if (auto refused = refuse_kind(st)) return Err{*refused};
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Err{read_failure(errno)};
  // Overwrites what the first look found, since the path may lead to another file by now; callers
  // take size and identity from this second result.
  if (::fstat(fd.get(), &st) != 0) return Err{read_failure(errno)};
  if (auto refused = refuse_kind(st)) return Err{*refused};
  return fd;
}

}  // namespace

namespace {

// 16 << 20 gives "16 MiB"; 1536 << 10 is no whole number of MiB and gives "1536 KiB".
std::string limit_text(std::uint64_t limit) {
  return limit % (1ull << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                   : std::to_string(limit >> 10) + " KiB";
}

}  // namespace

std::string too_large_text(std::uint64_t limit) {
  return translate("the file is larger than the limit of {}", limit_text(limit));
}

std::string would_be_too_large_text(std::uint64_t limit) {
  return translate("the file would be larger than the limit of {}", limit_text(limit));
}

Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t limit) {
  struct stat st {};
  auto fd = open_regular_file(path, st);
  if (!fd) return Err{std::move(fd.error())};
  return read_open_file(fd->get(), st, limit);
}

Result<std::string, FileReadError> read_regular_file_prefix(const std::filesystem::path& path,
                                                            std::size_t limit,
                                                            std::optional<char> until) {
  struct stat st {};
  auto fd = open_regular_file(path, st);
  if (!fd) return Err{std::move(fd.error())};
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  while (bytes.size() < limit) {
    // Never asks for more than is left: with a limit of 100000 the first read wants 65536 bytes
    // and, if that is filled, the next 34464.
    const std::size_t want = std::min(buffer.size(), limit - bytes.size());
    const ssize_t n = ::read(fd->get(), buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{read_failure(errno)};
    }
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (until) {
      // Searches only the `count` bytes just read, as the rest of the buffer may hold an earlier
      // read's bytes. In "ab\ncd" an `until` of LF is found at offset 2, so 3 bytes are kept and
      // "cd" is dropped.
      if (const void* found = std::memchr(buffer.data(), *until, count)) {
        bytes.append(buffer.data(),
                     static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data()) + 1);
        break;
      }
    }
    bytes.append(buffer.data(), count);
  }
  return bytes;
}

namespace {

// Hands an open file's bytes to `take` a buffer at a time; past `limit`
// bytes (a file that grew since its size was checked) the read fails.
Result<std::uint64_t, FileReadError> read_in_chunks(
    int fd, std::uint64_t limit, const std::function<void(std::string_view bytes)>& take) {
  std::uint64_t read = 0;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{read_failure(errno)};
    }
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    // The chunk that crosses the limit is not handed on, but earlier ones were: after an error the
    // caller has already seen part of the file.
    if (read + count > limit) return Err{too_large(limit)};
    read += count;
    // The view points into a buffer the next read overwrites, so `take` must copy what it wants to
    // keep.
    take(std::string_view(buffer.data(), count));
  }
  return read;
}

}  // namespace

Result<std::uint64_t, FileReadError> stream_regular_file(
    const std::filesystem::path& path, std::uint64_t limit,
    const std::function<void(std::string_view bytes)>& take) {
  struct stat st {};
  auto fd = open_regular_file(path, st);
  if (!fd) return Err{std::move(fd.error())};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return Err{too_large(limit, size)};
  return read_in_chunks(fd->get(), limit, take);
}

Result<FileContent, FileReadError> read_regular_file_at(int folder_fd, std::string_view name,
                                                        std::uint64_t limit) {
  const std::string entry(name);
  struct stat st {};
  if (::fstatat(folder_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Err{read_failure(errno)};
  }
  // Comes before `refuse_kind`, which would call a link not regular. ELOOP is also what O_NOFOLLOW
  // gives if a link appears between this look and the open.
  if (S_ISLNK(st.st_mode)) return Err{read_failure(ELOOP)};
  if (auto refused = refuse_kind(st)) return Err{*refused};
  unique_fd fd(::openat(folder_fd, entry.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Err{read_failure(errno)};
  if (::fstat(fd.get(), &st) != 0) return Err{read_failure(errno)};
  auto bytes = read_open_file(fd.get(), st, limit);
  if (!bytes) return Err{std::move(bytes.error())};
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes
  // 0644.
  return FileContent{std::move(*bytes), static_cast<mode_t>(st.st_mode & 07777)};
}

Result<std::optional<std::string>, FileReadError> read_text_if_present(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_regular_file(path, limit);
  if (!bytes) {
    if (bytes.error().not_found()) return std::optional<std::string>();
    return Err{std::move(bytes.error())};
  }
  if (is_valid_utf8(*bytes)) return std::optional<std::string>(std::move(*bytes));
  // The repaired text can be longer than `limit`, which bounds the bytes read: one invalid byte
  // becomes the three bytes of U+FFFD.
  return std::optional<std::string>(lossy_utf8(*bytes));
}

Result<std::optional<FileId>, FileReadError> read_lines_if_present(
    const std::filesystem::path& path, std::uint64_t limit, std::size_t max_line,
    const std::function<void(std::string_view)>& line) {
  struct stat st {};
  auto fd = open_regular_file(path, st);
  if (!fd) {
    if (fd.error().not_found()) return std::optional<FileId>();
    return Err{std::move(fd.error())};
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return Err{too_large(limit, size)};
  // Carries a line across chunks: after a chunk "ab\ncd", "ab" is handed over and "cd" waits here
  // for the next one.
  std::string held;
  bool cut = false;  // the line held is cut short; the rest is skipped
  auto hand_over = [&](bool ended) {
    // A CR is dropped only directly before an LF. A last line without LF keeps its CR, and in a
    // cut line the last byte held is not the one before the LF.
    if (ended && !cut && held.ends_with('\r')) held.pop_back();
    if (is_valid_utf8(held)) {
      line(held);
    } else {
      line(lossy_utf8(held));
    }
    held.clear();
    cut = false;
  };
  auto hold = [&](std::string_view piece) {
    if (cut) return;
    if (held.size() + piece.size() <= max_line) {
      held.append(piece);
      return;
    }
    held.append(piece.substr(0, max_line - held.size()));
    // With `max_line` 4, "abc" and a two-byte character leave half of that character as the fourth
    // byte; it is taken off and "abc" remains.
    held.resize(held.size() - utf8_unfinished_tail(held));
    cut = true;
  };
  auto read = read_in_chunks(fd->get(), limit, [&](std::string_view chunk) {
    for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
      hold(chunk.substr(0, lf));
      hand_over(/*ended=*/true);
      chunk.remove_prefix(lf + 1);
    }
    hold(chunk);
  });
  if (!read) return Err{std::move(read.error())};
  // A file ending in LF gives no extra empty line. `cut` is tested too, because a line whose first
  // character is longer than `max_line` leaves `held` empty yet still counts as a line.
  if (!held.empty() || cut) hand_over(/*ended=*/false);
  return std::optional<FileId>(FileId{st.st_dev, st.st_ino});
}

std::optional<FileId> regular_file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace velorin
