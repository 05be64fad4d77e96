#include "git/filter_drivers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "git/index_entries.h"
#include "git/repository.h"
#include "git/run_git.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Submodules inside submodules are followed this deep, and no further than
// this many repositories in all: a hostile checkout must not make one scan
// run git without end. Past either, git status enters no submodule.
constexpr int kMaxFilterDepth = 8;
constexpr std::size_t kMaxRepositories = 256;

// The most the switching off may add to a child's environment, names and
// values with their pointers. Linux gives a child's arguments and
// environment together at least 128 KiB, and one entry at most that much;
// git also looks each pair up in its whole environment, so the work grows
// with the square of their number.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// An index larger than this is not read here; git lists it instead.
constexpr std::uint64_t kIndexReadLimit = 8ull << 20;

// The longest entry of git's index listing that is read: far longer than
// any path a file system takes. A longer one cannot be told a submodule or
// not, and git then enters none.
constexpr std::size_t kMaxListedEntry = 64 * 1024;

// The variables of a filter driver that name a program or make its failure
// fatal, with what they are given for the scan's git commands.
constexpr std::pair<std::string_view, std::string_view> kDriverVariables[] = {
    {"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}};

// What a key "filter.<name>.<variable>" is switched off with; none for a
// variable that names no program.
std::optional<std::string_view> switched_off_value(std::string_view key) {
  const std::string_view variable = key.substr(key.rfind('.') + 1);
  for (const auto& [known, none] : kDriverVariables) {
    if (variable == known) return none;
  }
  return std::nullopt;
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
// submodule entry, told without a git process where its entries can be read
// here (this runs for every repository of every scan). Whatever the index
// does not plainly answer (an entry git takes as a submodule or a sparse
// folder, a form not read here, an index that cannot be read or is large)
// is left to git; no index holds nothing.
bool index_may_hold_submodule(const fs::path& repository, std::optional<std::size_t> hash_size) {
  auto index = read_regular_file(repository / "index", kIndexReadLimit);
  if (!index) return !index.error().not_found();
  if (!hash_size) return true;
  return index_submodules(*index, *hash_size) != IndexSubmodules::none;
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
  // The time left for the folder's git children, the look-up's first.
  const GitBudget& budget;
  // The environment every look-up runs in, as git status will.
  EnvPairs top_env{};
  // Whether that environment holds git to the folder's own .git.
  bool held = false;
  // The driver keys set for the repositories, in the user's configuration
  // or their own: the top one's, and all.
  std::set<std::string> top_keys{};
  std::set<std::string> keys{};
  std::size_t key_bytes = 0;
  std::size_t repositories = 0;
  bool covered = true;
  // How the top repository's configuration was read: without it no driver
  // can be switched off.
  enum class Top { read, failed, too_long } top = Top::read;
};

// Runs git for the look-up in what is left of its time; fails without
// starting git once none is.
Result<RunOutput, RunError> look_up_git(Search& search, const fs::path& folder,
                                        const std::vector<std::string>& args, const EnvPairs& env,
                                        const GitOutputSink& on_stdout = {}) {
  return start_git_within(search.budget, search.git, folder, args, env, on_stdout);
}

// Hands each NUL-ended field of a stream to `take` as it ends, keeping no
// more than kMaxListedEntry bytes of it: a longer one is handed on as none.
class FieldStream {
 public:
  template <class F>
  explicit FieldStream(F take) : take_(std::move(take)) {}

  void add(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\0');
      const std::string_view piece = bytes.substr(0, end);
      if (field_.size() + piece.size() > kMaxListedEntry) {
        too_long_ = true;
      } else {
        field_.append(piece);
      }
      if (end == std::string_view::npos) return;
      take_(too_long_ ? std::nullopt : std::optional<std::string_view>(field_));
      field_.clear();
      too_long_ = false;
      bytes.remove_prefix(end + 1);
    }
  }

  // Whether the stream ended inside a field.
  bool unfinished() const { return too_long_ || !field_.empty(); }

 private:
  std::function<void(std::optional<std::string_view>)> take_;
  std::string field_;
  bool too_long_ = false;
};

// Reads the names of the filter keys of every configuration git reads for
// the repository it finds in `folder` with `env`: the system's, the
// user's, the repository's own, its worktree configuration and the files
// they include. False when git could not list them all.
bool read_filter_keys(Search& search, const fs::path& folder, const EnvPairs& env, bool top) {
  bool too_long = false;
  FieldStream names([&](std::optional<std::string_view> key) {
    // Keys past what a child's environment takes are not kept.
    if (!key || search.key_bytes > kMaxConfigBytes) {
      too_long = true;
      return;
    }
    if (!driver_name(*key) || !switched_off_value(*key)) return;
    if (top) search.top_keys.emplace(*key);
    if (search.keys.emplace(*key).second) search.key_bytes += key->size();
  });
  auto config =
      look_up_git(search, folder, {"config", "-z", "--name-only", "--get-regexp", "^filter\\."},
                  env, [&](std::string_view bytes) { names.add(bytes); });
  // 1: no key matched.
  if (!config || (config->code != 0 && config->code != 1) || too_long || names.unfinished()) {
    if (top) search.top = too_long ? Search::Top::too_long : Search::Top::failed;
    return false;
  }
  return true;
}

// Where git, run in `folder` with `env`, reads the repository and its work
// tree, both as real paths; none when git cannot tell (no work tree, a
// failure) or its answer cannot be read back unambiguously. With them, the
// size of the repository's object names, which its index entries hold:
// none for a format not known here.
struct Location {
  fs::path repository;
  fs::path work_tree;
  std::optional<std::size_t> hash_size;
};

std::optional<Location> locate(Search& search, const fs::path& folder, const EnvPairs& env) {
  auto where = look_up_git(
      search, folder,
      {"rev-parse", "--absolute-git-dir", "--show-toplevel", "--show-object-format"}, env);
  if (!where || where->stdout_cut || where->code != 0) return std::nullopt;
  // One answer a line: a path holding a line feed would make more lines.
  std::vector<std::string_view> lines;
  std::string_view text = where->stdout_text;
  while (!text.empty() && lines.size() <= 3) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, feed));
    text.remove_prefix(feed + 1);
  }
  if (lines.size() != 3) return std::nullopt;
  auto repository = canonical_folder(fs::path(std::string(lines[0])));
  auto work_tree = canonical_folder(fs::path(std::string(lines[1])));
  if (!repository || !work_tree) return std::nullopt;
  std::optional<std::size_t> hash_size;
  if (lines[2] == "sha1") hash_size = 20;
  if (lines[2] == "sha256") hash_size = 32;
  return Location{std::move(*repository), std::move(*work_tree), hash_size};
}

// Whether `path` names the same folder as the real path `real`.
bool is_same_folder(const fs::path& path, const fs::path& real) {
  auto canonical = canonical_folder(path);
  return canonical && *canonical == real;
}

void collect(Search& search, const fs::path& folder, int depth) {
  // A submodule is read by git status with GIT_DIR=.git in its folder, so
  // the look-up reads it so too; the top repository as git status finds it.
  const EnvPairs env = depth == 0 ? search.top_env : EnvPairs{{"GIT_DIR", ".git"}};
  if (!read_filter_keys(search, folder, env, depth == 0)) {
    search.covered = false;
    return;
  }

  // git status enters a submodule's folder and reads the repository its
  // .git names, and the top repository is held to the folder's own .git:
  // where git, asked, reads another repository or work tree (one that
  // core.worktree moves, a folder that is itself the repository beside an
  // empty .git), the submodules it would enter are not the ones found here.
  const std::optional<fs::path> own = own_repository_folder(folder);
  const std::optional<Location> location = locate(search, folder, env);
  if (!location) {
    search.covered = false;
    return;
  }
  const bool held = depth > 0 || search.held;
  if (held && (!own || !is_same_folder(*own, location->repository) ||
               !is_same_folder(folder, location->work_tree))) {
    search.covered = false;
    return;
  }

  // Most repositories have no submodule, which their own index tells
  // without a git process, where git reads exactly that index: the one in
  // the repository folder git was just found to read. A hit leaves the
  // answer to git.
  if (held && !index_may_hold_submodule(location->repository, location->hash_size)) return;

  // Populated submodules are read by git status in a git of their own, with
  // their own configuration, in their folder in the work tree. Listed from
  // the top of the checkout, as git status reads all of it whichever
  // sub-folder it starts in. The listing of a large checkout is long: it is
  // read as it streams, and only the submodules are kept, up to one more
  // than may still be read.
  const std::size_t room = kMaxRepositories - search.repositories;
  std::vector<fs::path> populated;
  bool classified = true;
  FieldStream entries([&](std::optional<std::string_view> field) {
    const std::optional<StagedEntry> entry = field ? read_staged_entry(*field) : std::nullopt;
    if (!entry) {
      classified = false;
      return;
    }
    if (!is_gitlink_mode(entry->mode) || populated.size() > room) return;
    const fs::path submodule = location->work_tree / fs::path(std::string(entry->path));
    // One that cannot be looked at counts: leaving it out could miss its filters.
    if (may_exist_following_links(submodule / ".git")) populated.push_back(submodule);
  });
  auto index = look_up_git(search, folder, {"ls-files", "-z", "--stage", "--full-name", "--", ":/"},
                           env, [&](std::string_view bytes) { entries.add(bytes); });
  // An entry whose kind cannot be told may be a submodule.
  if (!index || index->code != 0 || !classified || entries.unfinished()) {
    search.covered = false;
    return;
  }
  if (populated.empty()) return;
  // Checked before any is read: past a limit none of them would count.
  if (depth >= kMaxFilterDepth || populated.size() > room) {
    search.covered = false;
    return;
  }
  search.repositories += populated.size();
  for (const fs::path& submodule : populated) {
    if (!search.covered) return;
    collect(search, submodule, depth + 1);
  }
}

}  // namespace

Result<FilterDriversOff, std::string> filter_drivers_switched_off(const fs::path& git,
                                                                  const fs::path& folder,
                                                                  const GitBudget& budget) {
  Search search{git, budget};
  // Held to the folder's own repository by what the folder holds: git then
  // reads its .git or fails, and never the repository of a folder above.
  std::optional<std::string> ceiling;
  if (own_repository_folder(folder)) ceiling = ceiling_above(folder);
  if (ceiling) {
    search.top_env.emplace_back("GIT_CEILING_DIRECTORIES", *ceiling);
    search.held = true;
  }
  collect(search, folder, 0);
  if (search.top == Search::Top::failed) {
    return Err{translate("Git could not read the state of this folder.")};
  }

  const auto too_many = [] {
    return Err{translate(
        "This repository names too many filter programs for Git to read its state safely.")};
  };
  if (search.top == Search::Top::too_long) return too_many();

  FilterDriversOff off;
  // Where git status enters no submodule, only the top repository's drivers
  // can run.
  off.ignore_submodules = !search.covered;
  const std::set<std::string>& keys = search.covered ? search.keys : search.top_keys;
  std::size_t count = 0;
  std::size_t bytes = 0;
  const auto add = [&](std::string name, std::string_view value) {
    bytes += name.size() + value.size() + 2 + sizeof(char*);
    off.config.emplace_back(std::move(name), value);
  };
  for (const std::string& key : keys) {
    const std::string index = std::to_string(count++);
    add("GIT_CONFIG_KEY_" + index, key);
    add("GIT_CONFIG_VALUE_" + index, *switched_off_value(key));
    if (bytes > kMaxConfigBytes) return too_many();
  }
  if (count > 0) off.config.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
  off.config.insert(off.config.end(), search.top_env.begin(), search.top_env.end());
  return off;
}

}  // namespace velorin
