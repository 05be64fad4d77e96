#pragma once

// Changes that land on the folder that was checked. A caller resolves a
// folder once, judges the resolved path, then opens it here: the open is
// confirmed to be that very folder (the kernel's own name for the open
// descriptor must be the judged path), and every later step works relative
// to the descriptor with the last component never followed. A folder on the
// way swapped for a link after the judgement makes the open fail as
// `changed`; a swap after the open no longer matters, the descriptor stays
// on the folder that was judged.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/file_read.h"

namespace velorin {

// Why a checked folder could not be opened.
struct CheckedFolderError {
  // The path no longer leads to the judged folder (a link on the way, or
  // the folder moved); `os` is then of no interest.
  bool changed = false;
  OsError os;
};

class CheckedFolder {
 public:
  // Opens the folder at `resolved`: an absolute path without links (as
  // std::filesystem::canonical gives it). No link on the way is followed.
  static Result<CheckedFolder, CheckedFolderError> open(const std::filesystem::path& resolved);

  // Opens the folder `name` inside this one, never through a link; with
  // `create` a missing one is made first (mode 0777 before the umask).
  Result<CheckedFolder, CheckedFolderError> open_subfolder(std::string_view name,
                                                           bool create = false) const;

  int fd() const { return fd_.get(); }
  // The judged path of this folder.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path_of(std::string_view name) const { return path_ / std::string(name); }

  // Whether the descriptor is still the folder at `path()`: it has not
  // been moved or removed since it was opened.
  bool still_at_path() const;

  // The entry `name` itself (a link is described, not followed).
  std::optional<struct stat> entry_status(std::string_view name) const;

  Result<FileContent, FileReadError> read_file(std::string_view name, std::uint64_t limit) const;
  // Replaces `name` through the atomic write in this folder.
  Status<OsError> write_file(std::string_view name, std::string_view bytes,
                             std::optional<mode_t> mode = std::nullopt) const;
  // Writes a new file `name` (whatever stood there, a folder apart, is
  // removed first; a link there is removed, never written through). A write
  // that fails part way removes the file it began.
  Status<OsError> write_new_file(std::string_view name, std::string_view bytes, mode_t mode) const;
  // Removes the entry `name`: a link goes as the link, never its target.
  Status<OsError> remove_entry(std::string_view name) const;
  // Removes the folder `name` with everything in it, never following a link.
  Status<OsError> remove_tree(std::string_view name) const;
  // Makes the link `name` pointing at `target`.
  Status<OsError> make_link(std::string_view name, const std::filesystem::path& target) const;
  // Sets the permission bits of the regular file `name` on the open file.
  Status<OsError> set_mode(std::string_view name, mode_t mode) const;

 private:
  CheckedFolder(unique_fd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  unique_fd fd_;
  std::filesystem::path path_;
};

// The path the kernel gives for an open descriptor (through /proc/self/fd),
// or none.
std::optional<std::filesystem::path> path_of_descriptor(int fd);

// Whether `name` is a single entry name: not empty, no "/", not "." or "..".
bool is_single_entry_name(std::string_view name);

}  // namespace velorin
