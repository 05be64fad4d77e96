/*
 * Answers what stands at a path by asking the system anew on each call, so an answer holds only
 * for that moment. The simple yes-or-no queries compare type bits from two helpers that fold every
 * failure into 0; queries that must tell absence from refusal read errno themselves.
 */
#include "platform/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velorin {
namespace {

// 0 marks a failed look-up: it equals no S_IF constant, so the callers' comparisons turn false by
// themselves.
mode_t kind_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

mode_t kind_not_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

}  // namespace

bool is_file_following_links(const std::filesystem::path& path) {
  return kind_following_links(path) == S_IFREG;
}

bool is_folder_following_links(const std::filesystem::path& path) {
  return kind_following_links(path) == S_IFDIR;
}

bool is_file_not_following_links(const std::filesystem::path& path) {
  return kind_not_following_links(path) == S_IFREG;
}

bool is_folder_not_following_links(const std::filesystem::path& path) {
  return kind_not_following_links(path) == S_IFDIR;
}

bool exists_following_links(const std::filesystem::path& path) {
  return kind_following_links(path) != 0;
}

bool exists_not_following_links(const std::filesystem::path& path) {
  return kind_not_following_links(path) != 0;
}

bool may_exist_following_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // A broken link gives ENOENT, so false; a parent folder without search permission gives EACCES,
  // so true.
  return errno != ENOENT && errno != ENOTDIR;
}

bool same_file_following_links(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::uint64_t> regular_file_size_following_links(const std::filesystem::path& path) {
  struct stat st {};
  // An empty file yields 0, which differs from none: test for a value, not for zero.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool is_link(const std::filesystem::path& path) {
  return kind_not_following_links(path) == S_IFLNK;
}

Result<EntryKind, OsError> entry_kind_not_following_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::Missing;
    return Err{OsError::last()};
  }
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      return EntryKind::File;
    case S_IFDIR:
      return EntryKind::Folder;
    case S_IFLNK:
      return EntryKind::Link;
    default:
      return EntryKind::Other;
  }
}

Result<bool, OsError> openable_folder_following_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Unlike entry_kind_not_following_links, ENOTDIR is an error here, so a file standing higher
    // up the path is not reported as nothing there.
    if (errno == ENOENT) return false;
    return Err{OsError::last()};
  }
  if (!S_ISDIR(st.st_mode)) return Err{OsError{ENOTDIR}};
  // stat needs no read permission on the folder itself, so only a real open proves it can be
  // opened. O_DIRECTORY refuses anything else that replaced the folder since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{OsError::last()};
  ::close(fd);
  return true;
}

}  // namespace velorin
