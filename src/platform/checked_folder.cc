/*
 * Works on the entries of one folder through a descriptor held open, so that a path changed later
 * cannot lead the work elsewhere. CheckedFolder::open reaches the folder without following links
 * and compares the descriptor's real path with the path asked for. The operations then take a
 * single entry name, never a longer path, and resolve it against that descriptor. Failures to open
 * carry a flag that tells a folder replaced or reached through a link from a plain system error.
 */
#include "platform/checked_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/atomic_write.h"
#include "platform/folder_listing.h"
#include "platform/write_whole.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

CheckedFolderError folder_failure(int code) {
  return CheckedFolderError{false, OsError{code}};
}
CheckedFolderError changed() {
  return CheckedFolderError{true, OsError{ELOOP}};
}

// Opens an absolute path refusing every link on the way; the kernel does
// the refusing where it can, else the caller's check of the descriptor's
// real path does.
int open_without_links(const fs::path& path) {
  // The structure starts zeroed because the kernel refuses a call whose unused fields, the mode
  // among them, are not zero.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kFolderFlags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // ENOSYS comes from a kernel without openat2, EPERM can come from a sandbox's filter. The plain
  // open below does follow links, so its descriptor must not be used before still_at_path has been
  // asked.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return ::open(path.c_str(), kFolderFlags);
}

// Removes depth first, since a folder can go only once it is empty. A link is unlinked itself,
// never entered, and a missing entry counts as removed. The first failure stops the work, and what
// was removed before it stays removed. Each level keeps a descriptor open until its entries are
// gone.
Status<OsError> remove_tree_at(int folder_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status<OsError>{} : Status<OsError>{Err{OsError::last()}};
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) return Err{OsError::last()};
    return {};
  }
  unique_fd inner(::openat(folder_fd, name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!inner.valid()) return Err{OsError::last()};
  auto names = list_folder_names_at(inner.get());
  if (!names) return Err{names.error()};
  for (const std::string& entry : *names) {
    if (auto removed = remove_tree_at(inner.get(), entry); !removed) return removed;
  }
  if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return Err{OsError::last()};
  }
  return {};
}

}  // namespace

bool is_single_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::optional<fs::path> path_of_descriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, 4096> buffer;
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long path without saying so: a result that fills all 4096 bytes may be cut and
  // is refused, so the longest path accepted has 4095.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

// The path must be absolute and already free of links, "..", and a trailing slash, because it is
// compared with the kernel's own spelling: if /a/b is a link to /c, the descriptor's path is /c
// and the folder counts as changed.
Result<CheckedFolder, CheckedFolderError> CheckedFolder::open(const fs::path& resolved) {
  if (!resolved.is_absolute()) return Err{folder_failure(EINVAL)};
  unique_fd fd(open_without_links(resolved));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ELOOP || err == EXDEV) return Err{changed()};
    return Err{folder_failure(err)};
  }
  CheckedFolder folder(std::move(fd), resolved);
  if (!folder.still_at_path()) return Err{changed()};
  return folder;
}

Result<CheckedFolder, CheckedFolderError> CheckedFolder::open_subfolder(std::string_view name,
                                                                        bool create) const {
  if (!is_single_entry_name(name)) return Err{folder_failure(EINVAL)};
  const std::string entry(name);
  // Like any new folder: 0777 before the user's umask.
  if (create && ::mkdirat(fd(), entry.c_str(), 0777) != 0 && errno != EEXIST) {
    return Err{folder_failure(errno)};
  }
  unique_fd inner(::openat(fd(), entry.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!inner.valid()) {
    // Kept at once, because entry_status below makes a system call that may overwrite errno.
    const int err = errno;
    // A link in the folder's place is not the folder that was meant.
    if (err == ELOOP) return Err{changed()};
    // With O_DIRECTORY, Linux can report a refused link as ENOTDIR, just as it does a plain file;
    // the entry's own status tells the two apart.
    if (err == ENOTDIR) {
      if (auto st = entry_status(name); st && S_ISLNK(st->st_mode)) return Err{changed()};
    }
    return Err{folder_failure(err)};
  }
  // The path is put together from the parent's, not read back, so still_at_path on the subfolder
  // is false if the parent has moved.
  return CheckedFolder(std::move(inner), path_ / entry);
}

// A folder deleted meanwhile does not match either: the kernel adds " (deleted)" to its path.
bool CheckedFolder::still_at_path() const {
  const auto real = path_of_descriptor(fd());
  return real && *real == path_;
}

std::optional<struct stat> CheckedFolder::entry_status(std::string_view name) const {
  if (!is_single_entry_name(name)) return std::nullopt;
  struct stat st {};
  if (::fstatat(fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return st;
}

Result<FileContent, FileReadError> CheckedFolder::read_file(std::string_view name,
                                                            std::uint64_t limit) const {
  if (!is_single_entry_name(name)) {
    return Err{FileReadError{FileReadErrorKind::Os, EINVAL, os_error_text(EINVAL)}};
  }
  return read_regular_file_at(fd(), name, limit);
}

Status<OsError> CheckedFolder::write_file(std::string_view name, std::string_view bytes,
                                          std::optional<mode_t> mode) const {
  // The name needs no check here, as write_atomically_at refuses the same names.
  return write_atomically_at(fd(), name, bytes, mode);
}

// Unlike write_file, this removes the old entry first and writes under the final name, so a reader
// may find the file missing or half written. A folder of that name is left alone, and the
// exclusive creation then fails with EEXIST.
Status<OsError> CheckedFolder::write_new_file(std::string_view name, std::string_view bytes,
                                              mode_t mode) const {
  if (!is_single_entry_name(name)) return Err{OsError{EINVAL}};
  const std::string entry(name);
  if (auto st = entry_status(name); st && !S_ISDIR(st->st_mode)) {
    if (::unlinkat(fd(), entry.c_str(), 0) != 0 && errno != ENOENT) return Err{OsError::last()};
  }
  unique_fd file(::openat(fd(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode & 0777));
  if (!file.valid()) return Err{OsError::last()};
  struct stat ours {};
  Status<OsError> written;
  if (::fstat(file.get(), &ours) != 0) written = Err{OsError::last()};
  if (written) written = write_whole(file.get(), bytes);
  // The bits are set after the writing, which may clear set-id bits, and they undo the creation
  // mask: with mask 022, a wanted 0666 is created as 0644 and becomes 0666 here.
  if (written && ::fchmod(file.get(), mode) != 0) written = Err{OsError::last()};
  // release gives up ownership first, so the descriptor is not closed a second time; close itself
  // can still report a failed write.
  if (written && ::close(file.release()) != 0) written = Err{OsError::last()};
  // A file cut short is no copy of anything: what was written goes, unless
  // something else has taken its name meanwhile.
  if (!written) {
    const auto there = entry_status(name);
    if (there && there->st_dev == ours.st_dev && there->st_ino == ours.st_ino) {
      (void)::unlinkat(fd(), entry.c_str(), 0);
    }
  }
  return written;
}

Status<OsError> CheckedFolder::remove_entry(std::string_view name) const {
  if (!is_single_entry_name(name)) return Err{OsError{EINVAL}};
  // Without AT_REMOVEDIR this fails on a folder, and unlike remove_tree it reports a missing entry
  // as an error.
  if (::unlinkat(fd(), std::string(name).c_str(), 0) != 0) return Err{OsError::last()};
  return {};
}

Status<OsError> CheckedFolder::remove_tree(std::string_view name) const {
  if (!is_single_entry_name(name)) return Err{OsError{EINVAL}};
  return remove_tree_at(fd(), std::string(name));
}

Status<OsError> CheckedFolder::make_link(std::string_view name, const fs::path& target) const {
  if (!is_single_entry_name(name)) return Err{OsError{EINVAL}};
  // The target is stored as it stands and need not exist; a name already taken is an error, not
  // replaced.
  if (::symlinkat(target.c_str(), fd(), std::string(name).c_str()) != 0) {
    return Err{OsError::last()};
  }
  return {};
}

Status<OsError> CheckedFolder::set_mode(std::string_view name, mode_t mode) const {
  if (!is_single_entry_name(name)) return Err{OsError{EINVAL}};
  // O_NONBLOCK keeps a pipe without a writer from blocking the open. Type check and change both
  // use this descriptor, so they concern the same file.
  unique_fd file(::openat(fd(), std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return Err{OsError::last()};
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return Err{OsError::last()};
  if (!S_ISREG(st.st_mode)) return Err{OsError{EINVAL}};
  if (::fchmod(file.get(), mode) != 0) return Err{OsError::last()};
  return {};
}

}  // namespace velorin
