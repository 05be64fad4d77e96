#include "git/filter_drivers.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "git/repository.h"
#include "git/run_git.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Submodules inside submodules are followed this deep, and no further than
// this many repositories in all: a hostile checkout must not make one scan
// run git without end.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxRepositories = 256;

constexpr std::string_view kGitlinkMode = "160000 ";

// An index larger than this is not searched here; git lists it instead.
constexpr std::uint64_t kIndexSearchLimit = 8ull << 20;

// Calls `take` with each NUL-ended field of `output`.
template <class F>
void for_each_field(std::string_view output, F take) {
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    take(output.substr(0, end));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
}

// The driver name of a key "filter.<name>.<variable>"; the name may hold
// dots, the variable does not.
std::optional<std::string> driver_name(std::string_view key) {
  constexpr std::string_view prefix = "filter.";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(key.substr(0, dot));
}

// The repository folder of the checkout at `folder` when `folder` itself
// holds it, read as git reads it: a .git folder, or a .git file
// "gitdir: PATH" (a linked worktree, a submodule), PATH relative to
// `folder` unless absolute. None when `folder` has no .git or its file is
// not in that form.
std::optional<fs::path> own_repository_folder(const fs::path& folder) {
  const fs::path dot_git = folder / ".git";
  if (is_folder_following_links(dot_git)) return dot_git;
  if (!is_file_following_links(dot_git)) return std::nullopt;
  auto text = read_regular_file(dot_git, 64 * 1024);
  if (!text) return std::nullopt;
  std::string_view line = *text;
  constexpr std::string_view prefix = "gitdir: ";
  if (!line.starts_with(prefix) || line.find('\0') != std::string_view::npos) return std::nullopt;
  line.remove_prefix(prefix.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  const fs::path named{std::string(line)};
  return named.is_absolute() ? named : folder / named;
}

// Whether the index of the repository folder `repository` may hold a
// submodule entry, told without a git process (this runs for every
// repository of every scan). Each index entry holds its mode as a 4-byte
// big-endian number, in every index version, so the file is searched at
// any offset for a submodule's mode (160000) and a sparse folder's (040000,
// which may stand for submodules inside it); and for "link", the mark of a
// split index, whose entries live in another file. A hit may be something
// else (a size, a time, a path) and leaves the answer to git, but no entry
// is missed. An index that cannot be read also may; no index holds nothing.
bool index_may_hold_submodule(const fs::path& repository) {
  auto index = read_regular_file(repository / "index", kIndexSearchLimit);
  if (!index) return !index.error().not_found();
  static constexpr char kSubmoduleMode[] = {0, 0, '\xe0', 0};
  static constexpr char kSparseFolderMode[] = {0, 0, '\x40', 0};
  for (const std::string_view mark : {std::string_view(kSubmoduleMode, 4),
                                      std::string_view(kSparseFolderMode, 4), std::string_view("link")}) {
    if (index->find(mark) != std::string::npos) return true;
  }
  return false;
}

// The value for GIT_CEILING_DIRECTORIES that keeps git from looking for a
// repository above `folder`: its real parent. None where that cannot be
// given (no parent below the root, or a ':', which separates entries).
std::optional<std::string> ceiling_above(const fs::path& folder) {
  auto real = canonical_folder(folder);
  if (!real) return std::nullopt;
  const fs::path parent = real->parent_path();
  if (parent.empty() || parent == parent.root_path()) return std::nullopt;
  if (parent.native().find(':') != std::string::npos) return std::nullopt;
  return parent.native();
}

struct Search {
  const fs::path& git;
  std::set<std::string> names;
  std::size_t repositories = 0;
  // Set when the top repository's index was read here instead of listed by
  // git: git must then use that repository and no other.
  std::optional<std::string> ceiling;
};

void collect(Search& search, const fs::path& folder, int depth) {
  if (++search.repositories > kMaxRepositories) return;

  // Every configuration git reads here (the repository's own, its includes,
  // the user's and the system's): a driver named in any of them may be one
  // the repository's attributes ask for.
  auto config = start_git(search.git, folder,
                          {"config", "-z", "--name-only", "--get-regexp", "^filter\\."});
  if (config && config->code == 0) {
    for_each_field(config->stdout_text, [&](std::string_view key) {
      if (auto name = driver_name(key)) search.names.insert(std::move(*name));
    });
  }
  if (depth >= kMaxDepth) return;

  // Most repositories have no submodule, which their own index tells
  // without a git process. git status finds the repository of `folder`
  // from `folder` upwards: a .git there that git does not take as a
  // repository would send it to one above, whose index was not read. A
  // submodule git only reads when its .git is one it takes, so only the
  // top repository is held to `folder` by a ceiling.
  if (auto own = own_repository_folder(folder)) {
    std::optional<std::string> ceiling;
    if (depth == 0) ceiling = ceiling_above(folder);
    if ((depth > 0 || ceiling) && !index_may_hold_submodule(*own)) {
      if (depth == 0) search.ceiling = std::move(ceiling);
      return;
    }
  }

  // Populated submodules are read by git status in a git of their own, with
  // their own configuration. Listed from the top of the checkout, as git
  // status reads all of it whichever sub-folder it starts in.
  auto index = start_git(search.git, folder, {"ls-files", "-z", "--stage", "--", ":/"});
  if (!index || index->code != 0) return;
  for_each_field(index->stdout_text, [&](std::string_view entry) {
    if (!entry.starts_with(kGitlinkMode)) return;
    const std::size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) return;
    const fs::path submodule = folder / fs::path(std::string(entry.substr(tab + 1)));
    std::error_code ec;
    if (!fs::exists(submodule / ".git", ec)) return;
    collect(search, submodule, depth + 1);
  });
}

}  // namespace

EnvPairs filter_drivers_switched_off(const fs::path& git, const fs::path& folder) {
  Search search{git};
  collect(search, folder, 0);

  EnvPairs pairs;
  std::size_t count = 0;
  const auto add = [&](const std::string& key, const char* value) {
    const std::string index = std::to_string(count++);
    pairs.emplace_back("GIT_CONFIG_KEY_" + index, key);
    pairs.emplace_back("GIT_CONFIG_VALUE_" + index, value);
  };
  for (const std::string& name : search.names) {
    for (const char* variable : {"clean", "smudge", "process"}) {
      add("filter." + name + "." + variable, "");
    }
    add("filter." + name + ".required", "false");
  }
  if (count > 0) pairs.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
  if (search.ceiling) pairs.emplace_back("GIT_CEILING_DIRECTORIES", std::move(*search.ceiling));
  return pairs;
}

}  // namespace velorin
