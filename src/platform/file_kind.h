#pragma once

// What kind of thing stands at a path. Each query says in its name whether
// a link at the path itself is followed: "following links" asks about what
// the link leads to (a broken link is nothing), "not following links" asks
// about the entry itself (a link is neither a file nor a folder). A path
// that cannot be looked at answers false.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

bool is_file_following_links(const std::filesystem::path& path);
bool is_folder_following_links(const std::filesystem::path& path);
bool is_file_not_following_links(const std::filesystem::path& path);
bool is_folder_not_following_links(const std::filesystem::path& path);

// Whether anything stands at the path: following links, a broken link is
// nothing; not following them, a broken link is there.
bool exists_following_links(const std::filesystem::path& path);
bool exists_not_following_links(const std::filesystem::path& path);

// Following links, whether something may stand at the path: false only when
// the path plainly leads nowhere (nothing there, or a file where a folder
// should be); a path that cannot be looked at (no access, a loop of links)
// may hold something. For callers that must not skip what they cannot see.
bool may_exist_following_links(const std::filesystem::path& path);

// Following links, whether two paths lead to one file (the same device and
// inode: a hard link, or a link to it); false when either cannot be looked at.
bool same_file_following_links(const std::filesystem::path& a, const std::filesystem::path& b);

// Following links, the size of the regular file at the path; none for
// anything else or a path that cannot be looked at.
std::optional<std::uint64_t> regular_file_size_following_links(const std::filesystem::path& path);

// Whether the entry at the path is a link (the link itself, whatever it
// leads to).
bool is_link(const std::filesystem::path& path);

// The entry at the path itself, not following a link at it, for callers
// that must tell "nothing there" from "cannot look" (no access, a loop):
// the latter comes back as the error. A file where a folder should stand
// above the path counts as nothing there.
enum class EntryKind { Missing, File, Folder, Link, Other };
Result<EntryKind, OsError> entry_kind_not_following_links(const std::filesystem::path& path);

// Following links, whether a folder this process can open stands at the
// path: true when one does, false when nothing stands there, and the
// error when something else does (ENOTDIR for a file) or it cannot be
// looked at or opened.
Result<bool, OsError> openable_folder_following_links(const std::filesystem::path& path);

}  // namespace velorin
