#pragma once

// Which folder a space links: a checkout's top-level folder with the
// repository's common git folder (shared by all its worktrees), or a plain
// folder outside any repository.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace velorin {

// A folder to link as a space. Both paths are canonical.
struct FolderToLink {
  std::filesystem::path path;
  // The repository's common git folder; none for a plain folder.
  std::optional<std::filesystem::path> common_dir;

  bool operator==(const FolderToLink&) const = default;
};

// The absolute path git's "rev-parse --path-format=absolute" prints for
// `option` (such as "--show-toplevel"), with symbolic links resolved.
Result<std::filesystem::path, std::string> absolute_git_path(const std::filesystem::path& git,
                                                             const std::filesystem::path& folder,
                                                             const std::string& option);

// The top-level folder and common folder of the checkout `folder` lies in.
// A bare repository, or the inside of a git folder, is refused.
Result<FolderToLink, std::string> repository_root(const std::filesystem::path& git,
                                                  const std::filesystem::path& folder);

// The folder to link when the user picks `folder`: the checkout's
// top-level folder when it lies in a git work tree, else the folder itself
// as a plain folder. Without git (none given) every folder is plain, so a
// machine without git can still link folders.
Result<FolderToLink, std::string> check_git_folder(const std::filesystem::path& folder,
                                                   const std::optional<std::filesystem::path>& git);

// The same with git found by `find_git`.
Result<FolderToLink, std::string> check_git_folder(const std::filesystem::path& folder);

// The canonical form of `path` (links resolved), or the system's error text.
Result<std::filesystem::path, std::string> canonical_folder(const std::filesystem::path& path);

}  // namespace velorin
