#pragma once

// The scan's git runs no filter (filter_drivers.h), so git status compares
// a touched file under the large-file filter as it is with the small
// pointer the index holds, and calls it modified. The pointer git-lfs
// would store for the file follows a published format (a version line,
// "oid sha256:" with the content's SHA-256, "size" with its length), so it
// is computed here from the file's content and its object name compared
// with the index's: equal means the file is unchanged, as a plain git
// status with the filter would say. Touched files under any other filter
// stay counted as changed.
//
// Reading is bounded: at most kMaxTouchedEntries lines of one status are
// looked at again, a file larger than kMaxPointerFileBytes is not read, and
// one folder's reading (its submodules included) reads at most
// kMaxPointerBytes; whatever is past a bound counts as changed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

inline constexpr std::size_t kMaxTouchedEntries = 4096;
// The bytes of paths kept for that second look, in all.
inline constexpr std::size_t kMaxTouchedPathBytes = 1u << 20;
inline constexpr std::uint64_t kMaxPointerFileBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxPointerBytes = 1ull << 30;

// A line of porcelain v2 status that git may have called changed only for
// the switched-off filter: a tracked file changed in the work tree alone,
// a regular file in the index and on disk, or a submodule whose checkout
// has changed tracked content and nothing else.
struct TouchedEntry {
  // As git names it: relative to the folder git ran in.
  std::string path;
  // The object name the index holds for it, in hexadecimal.
  std::string index_object;
  bool submodule = false;
};

// The entry a status line names when it is of that kind; none for every
// other line (a path git quoted is read back from its quoting).
std::optional<TouchedEntry> read_touched_entry(std::string_view line);

// The pointer git-lfs stores for a content of `size` bytes whose SHA-256
// is `sha256_hex`.
std::string large_file_pointer(std::string_view sha256_hex, std::uint64_t size);

// The object name, in the hash of `index_object`'s length (40 hexadecimal
// digits: SHA-1, 64: SHA-256), of the pointer git-lfs would store for the
// regular file at `file`; none when the file cannot be read or is larger
// than `limit`. What was read is added to `bytes_read`.
std::optional<std::string> large_file_pointer_object(const std::filesystem::path& file,
                                                     std::size_t hex_digits, std::uint64_t limit,
                                                     std::uint64_t& bytes_read);

}  // namespace velorin
