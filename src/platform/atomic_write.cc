#include "platform/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <random>
#include <string>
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

// Removes the temporary files of `name` that dead writers left in `folder`.
// Only files and links go: a folder of that name is somebody else's.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_stale_temporary(entry->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    (void)::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

Status<OsError> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err{OsError{ec.value()}};
  }
  const std::string name = path.filename().string();
  remove_stale_temporaries(path.parent_path(), name);

  // The new file gets the bits of the regular file it replaces from its
  // creation on; a new file gets the usual 0666 before the creation mask.
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    mode = target.st_mode & 07777;
    keep_mode = true;
  }

  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = path;
    tmp += temporary_suffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Err{OsError::last()};
  }
  if (fd < 0) return Err{OsError{EEXIST}};

  auto fail = [&](OsError error) -> Status<OsError> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err{error};
  };
  if (auto s = write_all(fd, bytes); !s) return fail(s.error());
  // The creation mask may have taken bits away; the exact bits are set
  // again, which can only give back what the replaced file had.
  if (keep_mode && ::fchmod(fd, mode) != 0) return fail(OsError::last());
  if (::close(fd) != 0) {
    OsError error = OsError::last();
    ::unlink(tmp.c_str());
    return Err{error};
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    OsError error = OsError::last();
    ::unlink(tmp.c_str());
    return Err{error};
  }
  return {};
}

}  // namespace velorin
