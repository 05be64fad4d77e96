#pragma once

// What kind of thing an index entry stands for, told the way git tells it:
// by the type bits of its mode alone (mode & 0170000), whatever the other
// bits say. An entry whose type is a gitlink's is a submodule to git, one
// that git status enters, whether its mode reads 160000 as git writes it or
// 160644 as an index written by hand may; one whose type is a folder's is a
// sparse folder, which may stand for submodules inside it.
//
// A repository's index is someone else's file: wherever it cannot be read
// entry by entry as git reads it, nothing is concluded from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velorin {

bool is_gitlink_mode(std::uint32_t mode);
bool is_sparse_folder_mode(std::uint32_t mode);

// What an index file says about submodules, read without git.
enum class IndexSubmodules {
  none,     // every entry is read, and none is a submodule or a sparse folder
  some,     // an entry is a submodule or a sparse folder
  unknown,  // the file is not read entry by entry here: only git can tell
};

// Reads the index file's bytes `index` entry by entry, as git does in every
// index version (2, 3 and 4), for a repository whose object names take
// `hash_size` bytes (20 for SHA-1, 32 for SHA-256). Anything that is not
// plainly the form git reads is unknown: an unknown version, an entry or
// extension that runs past the end, entries kept in another file (a split
// index) or entries git may read from elsewhere in the file (an offset
// table for reading them on several threads).
IndexSubmodules index_submodules(std::string_view index, std::size_t hash_size);

// One entry of "git ls-files --stage -z": "MODE OBJECT STAGE\tPATH".
struct StagedEntry {
  std::uint32_t mode = 0;
  std::string_view path;
};

// The entry of one NUL-ended field; none when the field is not in that
// form, so that its kind cannot be told.
std::optional<StagedEntry> read_staged_entry(std::string_view field);

}  // namespace velorin
