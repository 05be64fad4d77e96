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

// Reads from `fd` until end of file or until `sink` declines more, handing
// each chunk to `sink`. Returns 0 or the error number.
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
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return 0;
  }
}

// The content field of a regular file, streamed: the length comes from the
// file's metadata; when the bytes read turn out to differ (the file changed
// meanwhile), the field is fed again, streamed as well, after a fresh look
// at the length, a few times at most. A file that grows while it is read is
// read no further than past its length. Returns 0 or the error number.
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
      return seen <= size;
    });
    if (err != 0) return err;
    if (seen == size) return 0;
  }
  // Still changing: its bytes cannot be told.
  return EAGAIN;
}

// The path buffer with `name` appended as its last component.
void append_component(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// A folder of the walk whose entries are still being hashed.
struct OpenFolder {
  std::vector<ShownName> names;
  std::size_t next = 0;
  std::size_t path_size = 0;   // of the path buffer at the folder
  std::size_t label_size = 0;  // of the label at the folder
};

// Hashes the entry at `path` under `label`; a folder adds its first names to
// `open`, to be hashed after it.
std::optional<std::string> hash_entry(FieldHasher& hasher, const std::string& path,
                                      const std::string& label, TreeWalk& walk,
                                      std::vector<OpenFolder>& open) {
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
    if (listed->more && !walk.cut) walk.cut = fs::path(path);
    walk.left -= listed->names.size();
    if (!listed->names.empty()) {
      open.push_back({std::move(listed->names), 0, path.size(), label.size()});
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

  // Named pipes, sockets and devices are never opened: a pipe would wait for
  // a writer. They enter the hash by their tag and label alone.
  if (!S_ISREG(st.st_mode)) {
    hasher.field("F");
    hasher.field(label);
    return std::nullopt;
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path_io_error(path, errno);
  unique_fd owner(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return path_io_error(path, errno);
  // Replaced by something else between the look and the open.
  if (!S_ISREG(opened.st_mode)) {
    hasher.field("F");
    hasher.field(label);
    return std::nullopt;
  }
  // Streaming keeps the memory small, but a file past the agents' file
  // limit (a sparse file of several GiB) would still take long to read:
  // it is too large, as for every other read.
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > kAgentFileLimit) return path_text(path) + ": " + too_large_text(kAgentFileLimit);
  const HashBudget::Read read = walk.bytes ? walk.bytes->take(size) : HashBudget::Read::Whole;
  if (read != HashBudget::Read::Whole) {
    // A file the budget does not read: its size and time of change stand
    // for its content, under a tag of their own.
    auto& cut = read == HashBudget::Read::TooLarge ? walk.large_cut : walk.bytes_cut;
    if (!cut) cut = fs::path(path);
    hasher.field("C");
    hasher.field(label);
    hasher.field(std::to_string(size) + " " + std::to_string(opened.st_mtim.tv_sec) + "." +
                 std::to_string(opened.st_mtim.tv_nsec));
    return std::nullopt;
  }
  hasher.field("F");
  hasher.field(label);
  if (int err = hash_file_content(hasher, fd, size)) {
    if (err == EFBIG) return path_text(path) + ": " + too_large_text(kAgentFileLimit);
    return path_io_error(path, err);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> hash_path_tree(FieldHasher& hasher, const fs::path& path,
                                          const std::string& label, TreeWalk& walk) {
  // Depth first without recursion: the folders on the way down keep only
  // the names they still have to hash, and the path and the label are one
  // buffer each, cut back to a folder's own before each of its entries.
  std::string where = path.native();
  std::string shown = label;
  std::vector<OpenFolder> open;
  if (auto err = hash_entry(hasher, where, shown, walk, open)) return err;
  while (!open.empty()) {
    OpenFolder& folder = open.back();
    if (folder.next == folder.names.size()) {
      open.pop_back();
      continue;
    }
    const ShownName name = std::move(folder.names[folder.next++]);
    where.resize(folder.path_size);
    append_component(where, name.raw);
    shown.resize(folder.label_size);
    shown += '/';
    shown += name.text;
    // `folder` may move once the entry opens a folder of its own.
    if (auto err = hash_entry(hasher, where, shown, walk, open)) return err;
  }
  return std::nullopt;
}

}  // namespace velorin
