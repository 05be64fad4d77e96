#pragma once

// Listing a folder: the one place that walks a folder's entries. A folder
// that cannot be opened is an error; an entry that cannot be looked at is
// left out of a listing that looks at its entries.

#include <filesystem>
#include <optional>
#include <string>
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

// One entry of a listed folder.
struct FolderEntry {
  std::string name;  // the file name, invalid UTF-8 replaced by U+FFFD
  std::filesystem::path path;
  std::optional<LinkInfo> link;  // present only for a symbolic link
};

// The entries of a folder sorted by name (UTF-8 bytes, so upper case
// before lower case), without those whose name begins with "."; an empty
// list when the folder is missing or is not a folder. A failure to look at
// an entry's link fails the whole listing.
Result<std::vector<FolderEntry>, OsError> list_folder_entries(const std::filesystem::path& folder);

}  // namespace velorin
