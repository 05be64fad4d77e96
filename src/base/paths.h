#pragma once

// Small operations on paths shared by the scan, the removals and their
// safety rules, the wiring, the sessions database, the settings file and the
// clean-up. Apart from `inspect_link` they work on the path text alone and
// never touch the disk.
//
// A path splits into components: the root ("/"), "." (only at the start of
// a relative path), ".." and normal names. Repeated separators, a trailing
// separator and "." components inside a path give no components.
// Comparisons "ignoring case" compare each component's text (invalid UTF-8
// replaced by U+FFFD) lower-cased by the full Unicode lower-case mapping; the
// others compare the text byte for byte, as the file system tells names
// apart.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

struct PathComponent {
  enum class Kind { Root, Current, Parent, Normal };
  Kind kind;
  std::string_view text;  // "/", ".", ".." or the name
};

// The components of a path, in order; they point into `path`.
std::vector<PathComponent> path_components(const std::filesystem::path& path);

// The rest of `path` below `base` (empty when both have the same
// components), or none when `base` is not a leading part of `path`. A base
// with no components matches every path.
std::optional<std::filesystem::path> strip_prefix_ignore_case(const std::filesystem::path& path,
                                                              const std::filesystem::path& base);

// The same with every component compared exactly: /home/Ann is not below
// /home/ann.
std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& base);

// "." for the base itself, the rest below the base with "/" separators when
// the path lies inside it (in the path's own letter case), otherwise the
// whole path with "/" separators.
std::string relative_path_text(const std::filesystem::path& base,
                               const std::filesystem::path& path);

// True when both paths have the same number of components and they match
// one by one, ignoring case.
bool same_path_ignore_case(const std::filesystem::path& a, const std::filesystem::path& b);

// A text equal for two paths exactly when `same_path_ignore_case` holds for
// them, to find equal paths among many through a set.
std::string path_key_ignore_case(const std::filesystem::path& path);
// The same with every component compared exactly.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Lexical normalisation: "." is dropped, ".." removes the component before
// it (nothing above the root or at the start of a relative path), the root
// and names stay. Links are not resolved; a relative path stays relative.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The path's display text (invalid UTF-8 replaced by U+FFFD) with every "\"
// turned into "/".
std::string slash_path_text(const std::filesystem::path& path);

// The path's display text, separators unchanged.
std::string path_text(const std::filesystem::path& path);

// A path from a setting: "" gives the empty path, "~" the home folder, "~/"
// or "~\" followed by a rest the home folder joined with the rest (an
// absolute rest replaces it); any other text is the path as it stands.
std::filesystem::path expand_home(std::string_view text, const std::filesystem::path& home);

// A symbolic link as seen without following it.
struct LinkInfo {
  // Where the link points: its target made absolute against the link's
  // folder and normalised lexically.
  std::filesystem::path target;
  // The canonical path the link leads to; none when it cannot be resolved
  // (a broken link).
  std::optional<std::filesystem::path> resolved;
};

// None when the path does not exist or is not a symbolic link; the
// system's error when the path's metadata or the link cannot be read.
Result<std::optional<LinkInfo>, OsError> inspect_link(const std::filesystem::path& path);

}  // namespace velorin
