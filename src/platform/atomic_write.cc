#include "platform/atomic_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "base/unique_fd.h"
#include "platform/folder_listing.h"
#include "platform/write_whole.h"

namespace velorin {

namespace {

// A suffix no other writer uses at the same time: this process's id and a
// number that is new in this process (random at first, so a writer that
// reuses the pid of one that died does not meet its leftovers).
std::string temporary_suffix() {
  static std::atomic<std::uint64_t> next{std::random_device{}()};
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1));
}

// Whether a temporary name of `name` was left by a writer that is gone: the
// fixed name of older versions always is; a name with a pid is when that
// process no longer exists.
bool is_stale_temporary(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  std::string_view rest = entry.substr(name.size());
  if (rest == ".tmp") return true;
  if (!rest.starts_with(".tmp-")) return false;
  rest.remove_prefix(5);
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-') {
    return false;
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of `name` that dead writers left in the
// folder open at `folder_fd`. Only files and links go: a folder of that
// name is somebody else's.
void remove_stale_temporaries(int folder_fd, std::string_view name) {
  auto names = list_folder_names_at(folder_fd);
  if (!names) return;
  for (const std::string& entry : *names) {
    if (!is_stale_temporary(entry, name)) continue;
    struct stat st {};
    if (::fstatat(folder_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    (void)::unlinkat(folder_fd, entry.c_str(), 0);
  }
}

}  // namespace

Status<OsError> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{OsError{ec.value()}};
  }
  const std::filesystem::path parent = path.parent_path();
  unique_fd folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Err{OsError::last()};
  return write_atomically_at(folder.get(), path.filename().native(), bytes);
}

Status<OsError> write_atomically_at(int folder_fd, std::string_view name, std::string_view bytes,
                                    std::optional<mode_t> wanted_mode) {
  const std::string target(name);
  if (target.empty() || target.find('/') != std::string::npos || target == "." || target == "..") {
    return Err{OsError{EINVAL}};
  }
  remove_stale_temporaries(folder_fd, target);

  // The new file gets the bits of the regular file it replaces from its
  // creation on; a new file gets the usual 0666 before the creation mask.
  mode_t mode = 0666;
  bool exact_mode = false;
  struct stat existing {};
  if (::fstatat(folder_fd, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
    exact_mode = true;
  }
  if (wanted_mode) {
    mode = *wanted_mode & 07777;
    exact_mode = true;
  }

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = target + temporary_suffix();
    fd = ::openat(folder_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
    if (fd < 0 && errno != EEXIST) return Err{OsError::last()};
  }
  if (fd < 0) return Err{OsError{EEXIST}};

  auto fail = [&](OsError error) -> Status<OsError> {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder_fd, tmp.c_str(), 0);
    return Err{error};
  };
  if (auto s = write_whole(fd, bytes); !s) return fail(s.error());
  // The creation mask may have taken bits away; the exact bits are set on
  // the open file, never by a name that could lead elsewhere by now.
  if (exact_mode && ::fchmod(fd, mode) != 0) return fail(OsError::last());
  const int closing = std::exchange(fd, -1);
  if (::close(closing) != 0) return fail(OsError::last());
  if (::renameat(folder_fd, tmp.c_str(), folder_fd, target.c_str()) != 0) {
    return fail(OsError::last());
  }
  return {};
}

}  // namespace velorin
