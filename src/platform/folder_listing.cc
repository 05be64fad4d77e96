#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/unique_fd.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// Hands every entry of the folder open at `folder_fd` but "." and ".." to
// `visit`, in the order the folder gives them.
template <class Visit>
Result<bool, OsError> for_each_entry(int folder_fd, Visit&& visit) {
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
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return Err{OsError{err}};
      return true;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(*entry);
  }
}

// Whether the entry itself is a folder: the listing's type, or a look at
// the entry where the file system does not tell.
bool entry_is_folder(int folder_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool shown_before(const ShownName& a, const ShownName& b) {
  if (a.text != b.text) return a.text < b.text;
  return a.raw < b.raw;
}

}  // namespace

Result<std::vector<ListedName>, OsError> list_folder_at(int folder_fd) {
  std::vector<ListedName> entries;
  auto walked = for_each_entry(folder_fd, [&](const dirent& entry) {
    entries.push_back(ListedName{std::string(entry.d_name), entry_is_folder(folder_fd, entry)});
  });
  if (!walked) return Err{walked.error()};
  std::sort(entries.begin(), entries.end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return entries;
}

namespace {

// The first `limit` names, in the order of their texts, of the entries
// `keep` admits (given the name and the listing's entry). A name is told
// whether it is a folder only once it takes a place among them, where the
// file system leaves that to a look at the entry.
template <class Keep>
Result<FirstNames, OsError> first_names_kept(int folder_fd, std::size_t limit, Keep&& keep) {
  // A heap whose top is the last of the names kept so far: a name before
  // it takes its place once the heap is full.
  FirstNames out;
  std::vector<ShownName>& heap = out.names;
  auto walked = for_each_entry(folder_fd, [&](const dirent& entry) {
    ShownName name{lossy_utf8(entry.d_name), std::string(entry.d_name), false};
    if (!keep(name, entry)) return;
    if (heap.size() == limit && (heap.empty() || !shown_before(name, heap.front()))) {
      out.more = true;
      return;
    }
    if (!name.folder) name.folder = entry_is_folder(folder_fd, entry);
    if (heap.size() < limit) {
      heap.push_back(std::move(name));
      std::push_heap(heap.begin(), heap.end(), shown_before);
      return;
    }
    out.more = true;
    std::pop_heap(heap.begin(), heap.end(), shown_before);
    heap.back() = std::move(name);
    std::push_heap(heap.begin(), heap.end(), shown_before);
  });
  if (!walked) return Err{walked.error()};
  std::sort_heap(heap.begin(), heap.end(), shown_before);
  return out;
}

}  // namespace

Result<FirstNames, OsError> first_names_at(int folder_fd, std::size_t limit,
                                           const std::function<bool(std::string_view)>& keep) {
  return first_names_kept(folder_fd, limit,
                          [&](const ShownName& name, const dirent&) { return keep(name.text); });
}

std::size_t held_name_weight(std::string_view name) {
  // Short names live inside the string itself.
  constexpr std::size_t kInline = 15;
  return sizeof(std::string) + (name.size() > kInline ? name.size() + 1 : 0);
}

Result<FirstFolderNames, OsError> first_folder_names_at(
    int folder_fd, std::size_t bytes, const std::function<bool(std::string_view)>& keep) {
  // A heap whose top is the last name kept. Once a name is let go, no name
  // after it in order is kept again, so what is kept is always the first
  // names, however the folder orders its entries.
  FirstFolderNames out;
  std::vector<std::string>& heap = out.names;
  std::size_t held = 0;
  std::optional<std::string> cut;  // the first name let go
  auto walked = for_each_entry(folder_fd, [&](const dirent& entry) {
    std::string_view name = entry.d_name;
    if (!keep(name)) return;
    if (cut && name >= *cut) {
      if (entry_is_folder(folder_fd, entry)) out.more = true;
      return;
    }
    if (!entry_is_folder(folder_fd, entry)) return;
    heap.emplace_back(name);
    std::push_heap(heap.begin(), heap.end());
    held += held_name_weight(name);
    while (held > bytes) {
      std::pop_heap(heap.begin(), heap.end());
      held -= held_name_weight(heap.back());
      if (!cut || heap.back() < *cut) cut = std::move(heap.back());
      heap.pop_back();
      out.more = true;
    }
  });
  if (!walked) return Err{walked.error()};
  std::sort_heap(heap.begin(), heap.end());
  return out;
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

Result<FolderEntries, OsError> list_folder_entries(const fs::path& folder, std::size_t limit) {
  // Non-blocking: a named pipe in a folder's place cannot hold the open up.
  unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return FolderEntries{};
    return Err{OsError{err}};
  }
  auto first =
      first_names_at(fd.get(), limit, [](std::string_view text) { return !text.starts_with('.'); });
  if (!first) return Err{first.error()};
  FolderEntries out;
  out.more = first->more;
  out.entries.reserve(first->names.size());
  for (ShownName& name : first->names) {
    fs::path path = folder / name.raw;
    auto link = inspect_link(path);
    if (!link) return Err{link.error()};
    out.entries.push_back(FolderEntry{std::move(name.text), std::move(path), std::move(*link)});
  }
  return out;
}

}  // namespace velorin
