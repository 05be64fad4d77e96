#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {

namespace fs = std::filesystem;

Result<std::vector<ListedName>, OsError> list_folder_at(int folder_fd) {
  // The directory stream takes its own descriptor, rewound, so the
  // caller's keeps its place and stays open.
  int own = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return Err{OsError::last()};
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    OsError error = OsError::last();
    ::close(own);
    return Err{error};
  }
  std::vector<ListedName> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return Err{OsError{err}};
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder =
          ::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(ListedName{std::string(name), folder});
  }
  std::sort(entries.begin(), entries.end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return entries;
}

Result<std::vector<std::string>, OsError> list_folder_names_at(int folder_fd) {
  auto entries = list_folder_at(folder_fd);
  if (!entries) return Err{entries.error()};
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (ListedName& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

Result<std::vector<std::string>, OsError> list_folder_names(const fs::path& folder) {
  // Non-blocking: a named pipe in a folder's place cannot hold the open up.
  unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Err{OsError::last()};
  return list_folder_names_at(fd.get());
}

Result<std::vector<FolderEntry>, OsError> list_folder_entries(const fs::path& folder) {
  auto names = list_folder_names(folder);
  if (!names) {
    const int err = names.error().code;
    if (err == ENOENT || err == ENOTDIR) return std::vector<FolderEntry>();
    return Err{names.error()};
  }
  // (name as text, name as stored), sorted by the text
  std::vector<std::pair<std::string, std::string>> shown;
  for (auto& raw : *names) {
    if (raw.starts_with('.')) continue;
    shown.emplace_back(lossy_utf8(raw), std::move(raw));
  }
  std::sort(shown.begin(), shown.end());

  std::vector<FolderEntry> entries;
  entries.reserve(shown.size());
  for (auto& [text, raw] : shown) {
    fs::path path = folder / raw;
    auto link = inspect_link(path);
    if (!link) return Err{link.error()};
    entries.push_back(FolderEntry{std::move(text), std::move(path), std::move(*link)});
  }
  return entries;
}

}  // namespace velorin
