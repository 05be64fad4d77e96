#include "scan/file_tree_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/file_read.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// "{path}: {error}": an I/O error rewritten with the path it concerns.
std::string path_io_error(const fs::path& p, int code) {
  return path_text(p) + ": " + os_error_text(code);
}

// Reads from `fd` until end of file, handing each chunk to `sink`. Returns 0
// or the error number.
template <class Sink>
int read_all(int fd, Sink&& sink) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

// The content field of a regular file, streamed: the length comes from the
// file's metadata; when the bytes read turn out to differ (the file changed
// meanwhile), the field is fed again, streamed as well, after a fresh look
// at the length, a few times at most. Returns 0 or the error number.
int hash_file_content(FieldHasher& hasher, int fd, std::uint64_t size) {
  const FieldHasher::Saved saved = hasher.save();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      hasher.restore(saved);
      struct stat now {};
      if (::fstat(fd, &now) != 0) return errno;
      size = static_cast<std::uint64_t>(now.st_size);
      if (size > kAgentFileLimit) return EFBIG;
      if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
    }
    hasher.length(size);
    std::uint64_t seen = 0;
    int err = read_all(fd, [&](std::string_view chunk) {
      seen += chunk.size();
      hasher.raw(chunk);
    });
    if (err != 0) return err;
    if (seen == size) return 0;
  }
  // Still changing: its bytes cannot be told.
  return EAGAIN;
}

}  // namespace

std::optional<std::string> hash_path_tree(FieldHasher& hasher, const fs::path& path,
                                          const std::string& label, TreeWalk& walk) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) {
      hasher.field("M");
      hasher.field(label);
      return std::nullopt;
    }
    return path_io_error(path, err);
  }

  if (S_ISDIR(st.st_mode)) {
    hasher.field("D");
    hasher.field(label);
    unique_fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return path_io_error(path, errno);
    auto listed = first_names_at(
        folder.get(), std::min(kHashedFolderEntries, walk.left), [](std::string_view text) {
          return text != ".git" && text != "target" && text != "node_modules";
        });
    if (!listed) return path_io_error(path, listed.error().code);
    if (listed->more && !walk.cut) walk.cut = path;
    walk.left -= listed->names.size();
    for (const ShownName& name : listed->names) {
      if (auto err = hash_path_tree(hasher, path / name.raw, label + "/" + name.text, walk)) {
        return err;
      }
    }
    return std::nullopt;
  }

  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256), '\0');
    for (;;) {
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return path_io_error(path, errno);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    hasher.field("L");
    hasher.field(label);
    hasher.field(lossy_utf8(target));
    return std::nullopt;
  }

  hasher.field("F");
  hasher.field(label);
  // Named pipes, sockets and devices are never opened: a pipe would wait for
  // a writer. They enter the hash by their tag and label alone.
  if (!S_ISREG(st.st_mode)) return std::nullopt;

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path_io_error(path, errno);
  unique_fd owner(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return path_io_error(path, errno);
  // Replaced by something else between the look and the open.
  if (!S_ISREG(opened.st_mode)) return std::nullopt;
  // Streaming keeps the memory small, but a file past the agents' file
  // limit (a sparse file of several GiB) would still take long to read:
  // it is too large, as for every other read.
  if (static_cast<std::uint64_t>(opened.st_size) > kAgentFileLimit) {
    return path_text(path) + ": " + too_large_text(kAgentFileLimit);
  }
  if (int err = hash_file_content(hasher, fd, static_cast<std::uint64_t>(opened.st_size))) {
    if (err == EFBIG) return path_text(path) + ": " + too_large_text(kAgentFileLimit);
    return path_io_error(path, err);
  }
  return std::nullopt;
}

}  // namespace velorin
