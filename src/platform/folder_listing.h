#pragma once

// Listing a folder: the one place that walks a folder's entries. A folder
// that cannot be opened is an error; an entry that cannot be looked at is
// left out of a listing that looks at its entries.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/paths.h"
#include "base/result.h"

namespace velorin {

// A name in a folder and whether the entry itself is a folder (a link to
// one is not), as the listing tells it; only a file system that does not
// tell costs a look at the entry.
struct ListedName {
  std::string name;
  bool folder = false;
};

// The entries of the folder open at `folder_fd` (without "." and ".."),
// their names as stored, sorted by their bytes. The descriptor stays open
// and unmoved.
Result<std::vector<ListedName>, OsError> list_folder_at(int folder_fd);

// The names alone.
Result<std::vector<std::string>, OsError> list_folder_names_at(int folder_fd);

// The same for the folder at `folder` (a link to a folder is followed).
Result<std::vector<std::string>, OsError> list_folder_names(const std::filesystem::path& folder);

// A name in a folder with its text (invalid UTF-8 replaced by U+FFFD).
struct ShownName {
  std::string text;
  std::string raw;      // as stored
  bool folder = false;  // as in ListedName
};

// The first names of a folder and whether it holds more past them.
struct FirstNames {
  std::vector<ShownName> names;
  bool more = false;
};

// Of the names in the folder open at `folder_fd` whose text `keep` admits,
// the first `limit` in the order of their texts (then of their bytes): the
// rest are counted out as they are read, never kept, so a folder of a
// million entries costs the memory of `limit` names. The descriptor stays
// open and unmoved.
Result<FirstNames, OsError> first_names_at(int folder_fd, std::size_t limit,
                                           const std::function<bool(std::string_view)>& keep);

// The first subfolders of a folder by the bytes of their names, as many as
// fit in a bound on the memory their names take, and whether it holds more.
struct FirstFolderNames {
  std::vector<std::string> names;
  bool more = false;
};

// What a name kept by first_folder_names_at weighs against its bound: the
// string and the bytes it holds beyond it.
std::size_t held_name_weight(std::string_view name);

// Of the entries of the folder open at `folder_fd` that are folders
// themselves (a link to one is not) and whose name `keep` admits, the
// first in byte order whose weights together stay within `bytes`; the rest
// are counted out as they are read, never kept. The descriptor stays open
// and unmoved.
Result<FirstFolderNames, OsError> first_folder_names_at(
    int folder_fd, std::size_t bytes, const std::function<bool(std::string_view)>& keep);

// One entry of a listed folder.
struct FolderEntry {
  std::string name;  // the file name, invalid UTF-8 replaced by U+FFFD
  std::filesystem::path path;
  std::optional<LinkInfo> link;  // present only for a symbolic link
};

// The first entries of a folder and whether it holds more past them.
struct FolderEntries {
  std::vector<FolderEntry> entries;
  bool more = false;
};

// The first `limit` entries of a folder sorted by name (UTF-8 bytes, so
// upper case before lower case), without those whose name begins with
// "."; an empty list when the folder is missing or is not a folder. Only
// the entries kept are looked at; a failure to look at one's link fails
// the whole listing.
Result<FolderEntries, OsError> list_folder_entries(const std::filesystem::path& folder,
                                                   std::size_t limit);

}  // namespace velorin
