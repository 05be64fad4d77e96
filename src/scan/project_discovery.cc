#include "scan/project_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxProjectDepth = 3;

// Build output and dependency folders: large, never a project of their own.
constexpr std::array<std::string_view, 5> kSkippedNames = {"dist", "build", "target", "vendor",
                                                           "node_modules"};

// Looked up following links: a file or a folder counts, a dangling link not.
constexpr std::array<std::string_view, 6> kMarkers = {"AGENTS.md", "CLAUDE.md", ".agents",
                                                      ".claude",   ".codex",    ".omp"};

bool walked_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '.') return false;
  return std::find(kSkippedNames.begin(), kSkippedNames.end(), name) == kSkippedNames.end();
}

// What the discovery has still to walk, over all roots: each folder listed
// and each marker looked up takes a step.
struct WalkSteps {
  std::size_t left;
  bool spent = false;

  // Takes a step; false, and the walk is spent, when none is left.
  bool take() {
    if (left == 0) spent = true;
    if (spent) return false;
    --left;
    return true;
  }
};

// Opens a folder for looking up names in it (not for reading it: a folder
// that may be searched but not listed still shows its markers).
int open_folder_path(int at, const char* name, bool follow_link) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
}

// The kind the markers in the folder open at `folder` give it, or none when
// it is no project (or the steps ran out before it was known). Each marker
// is looked up from the folder, not by its whole path. A marker that cannot
// be looked at counts as absent.
std::optional<ProjectKind> marker_kind(int folder, WalkSteps& steps) {
  struct stat st {};
  if (!steps.take()) return std::nullopt;
  if (::fstatat(folder, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISDIR(st.st_mode) ? ProjectKind::Repo : ProjectKind::Worktree;
  }
  for (std::string_view marker : kMarkers) {
    if (!steps.take()) return std::nullopt;
    if (::fstatat(folder, std::string(marker).c_str(), &st, 0) == 0) return ProjectKind::Folder;
  }
  return std::nullopt;
}

fs::path dedup_key(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return normalize_path(folder);
  return canonical;
}

// What the projects found may take of the scan's limit on entries: the
// whole discovery stops at the first candidate it cannot take.
struct ProjectAdmission {
  ScanEntryBudget own;
  ScanEntryBudget* scan;
  bool full = false;

  bool admit(const ProjectCandidate& candidate) {
    if (full) return false;
    const std::size_t weight = project_weight(candidate);
    full = !own.take(weight) || (scan && !scan->take(weight));
    return !full;
  }
};

// Why the walk stopped before its end.
enum class WalkStop { Projects, Steps };

// The text of a folder the walk stopped in, after looking through the
// first `count` of its subfolders.
std::string stop_text(WalkStop why, std::size_t count) {
  if (why == WalkStop::Projects) {
    if (count == 0)
      return translate("the scan holds too many projects: it shows no project of this folder");
    return translate(
        "the scan holds too many projects: it looked for projects only in the first {} subfolders "
        "of this folder",
        count);
  }
  if (count == 0)
    return translate("too many folders to look through: the scan shows no project of this folder");
  return translate(
      "too many folders to look through: the scan looked for projects only in the first {} "
      "subfolders of this folder",
      count);
}

class RootWalk {
 public:
  RootWalk(const fs::path& root, std::set<fs::path>& seen, ProjectDiscovery& out,
           const CandidateFound& found, ProjectAdmission& admission, WalkSteps& steps,
           std::size_t folder_bytes)
      : root_(root),
        seen_(seen),
        out_(out),
        on_found_(found),
        admission_(admission),
        steps_(steps),
        folder_bytes_(folder_bytes) {}

  std::vector<ProjectCandidate> run() {
    if (stopped()) {
      // An earlier root took what the walk may do.
      out_.problems.push_back({root_, stop_text(why(), 0)});
      return {};
    }
    // The root as given, a link followed.
    unique_fd root(open_folder_path(AT_FDCWD, root_.c_str(), /*follow_link=*/true));
    if (root.valid()) {
      visit(root_, root.get(), 1);
    } else {
      problem(root_, std::error_code(errno, std::generic_category()));
    }
    // The folders the walk stopped in, from the root down.
    for (auto cut = stops_.rbegin(); cut != stops_.rend(); ++cut) {
      out_.problems.push_back({cut->first, stop_text(why(), cut->second)});
    }
    return std::move(found_);
  }

 private:
  bool stopped() const { return admission_.full || steps_.spent; }
  WalkStop why() const { return admission_.full ? WalkStop::Projects : WalkStop::Steps; }

  void problem(const fs::path& path, const std::error_code& ec) {
    out_.problems.push_back({path.empty() ? root_ : path, os_error_text(ec.value())});
  }

  // The walk stopped in `folder` after looking into its first `count`
  // subfolders; a folder below the root none of whose subfolders it looked
  // into is named by its parent instead.
  bool stop_in(const fs::path& folder, std::size_t count, bool is_root) {
    if (count > 0 || is_root) stops_.emplace_back(folder, count);
    return true;
  }

  // The first subfolders of `folder`, open at `fd`, that pass the filter,
  // in byte order: the entries' own types, so a link to a folder is not
  // entered. A folder holding more than its bound is named with how many
  // of its subfolders the walk looks through.
  std::vector<std::string> folders_in(const fs::path& folder, int fd) {
    if (!steps_.take()) return {};
    auto first = first_folder_names_at(fd, folder_bytes_,
                                       [](std::string_view name) { return walked_name(name); });
    if (!first) {
      problem(folder, std::error_code(first.error().code, std::generic_category()));
      return {};
    }
    if (first->more) {
      out_.problems.push_back(
          {folder, translate("too many subfolders to look through: the scan looks for projects "
                             "only in the first {} subfolders of this folder",
                             first->names.size())});
    }
    return std::move(first->names);
  }

  // Walks the folder open at `fd`: each level holds one descriptor and the
  // names of its subfolders. Whether the walk stopped in it.
  bool visit(const fs::path& folder, int fd, int depth) {
    const std::vector<std::string> names = folders_in(folder, fd);
    if (stopped()) return stop_in(folder, 0, depth == 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& raw = names[i];
      const fs::path path = folder / raw;
      unique_fd sub(open_folder_path(fd, raw.c_str(), /*follow_link=*/false));
      if (!sub.valid()) {
        // Gone or replaced since it was listed.
        problem(path, std::error_code(errno, std::generic_category()));
        continue;
      }
      const std::optional<ProjectKind> kind = marker_kind(sub.get(), steps_);
      if (steps_.spent) return stop_in(folder, i, depth == 1);
      if (kind && seen_.insert(dedup_key(path)).second) {
        ProjectCandidate candidate;
        candidate.id = relative_path_text(root_, path);
        candidate.name = lossy_utf8(raw);
        candidate.path = path;
        candidate.root = root_;
        candidate.kind = *kind;
        if (!admission_.admit(candidate)) return stop_in(folder, i, depth == 1);
        if (on_found_) on_found_(out_.candidates.size() + found_.size(), candidate);
        found_.push_back(std::move(candidate));
      }
      // The subfolder looked into in part names itself.
      if (depth < kMaxProjectDepth && visit(path, sub.get(), depth + 1)) {
        return stop_in(folder, i + 1, depth == 1);
      }
    }
    return false;
  }

  const fs::path& root_;
  std::set<fs::path>& seen_;
  ProjectDiscovery& out_;
  const CandidateFound& on_found_;
  ProjectAdmission& admission_;
  WalkSteps& steps_;
  std::size_t folder_bytes_;
  // The folders the walk stopped in, innermost first, with how many of
  // their subfolders it looked through.
  std::vector<std::pair<fs::path, std::size_t>> stops_;
  std::vector<ProjectCandidate> found_;
};

// The nearest enclosing candidate of each candidate, among one root's: the
// candidate whose path is the longest leading part of its own, every name
// compared with its letter case ignored (of several such, the last found).
// Each candidate's path is keyed once by its lower-cased names, so a
// candidate costs a look-up per level above it, not a comparison with every
// other candidate.
void assign_parents(std::vector<ProjectCandidate>& candidates) {
  // The lower-cased names of each leading part of a path, joined by NUL,
  // which no name holds.
  auto leading_keys = [](const fs::path& path) {
    std::vector<std::string> keys;
    std::string key;
    for (const PathComponent& c : path_components(path)) {
      if (!keys.empty()) key += '\0';
      key += lower_unicode(c.text);
      keys.push_back(key);
    }
    return keys;
  };
  std::vector<std::vector<std::string>> keys;
  keys.reserve(candidates.size());
  std::map<std::string_view, std::size_t> by_key;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    keys.push_back(leading_keys(candidates[c].path));
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!keys[c].empty()) by_key.insert_or_assign(keys[c].back(), c);
  }
  std::vector<std::optional<std::size_t>> parents(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    // From the longest leading part short of the path itself.
    for (std::size_t n = keys[c].size(); n-- > 1;) {
      if (auto found = by_key.find(keys[c][n - 1]); found != by_key.end()) {
        parents[c] = found->second;
        break;
      }
    }
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!parents[c]) continue;
    candidates[c].parent_id = candidates[*parents[c]].id;
    if (candidates[c].kind == ProjectKind::Folder) candidates[c].kind = ProjectKind::Nested;
  }
}

}  // namespace

std::size_t project_weight(const ProjectCandidate& candidate) {
  // The record, its parent's id (no longer than its own) and the two
  // scanError findings the project may get beyond its share of the scan's
  // limit: the first file or folder cut short, and that more were.
  return 3 * kEntryWeight + 2 * candidate.id.size() + candidate.name.size() +
         2 * candidate.path.native().size() + candidate.root.native().size();
}

ProjectDiscovery find_projects(const std::vector<fs::path>& roots, const CandidateFound& found,
                               ScanEntryBudget* budget, std::size_t limit, std::size_t walk_steps,
                               std::size_t folder_bytes) {
  ProjectDiscovery out;
  std::set<fs::path> seen;
  ProjectAdmission admission{ScanEntryBudget(limit), budget};
  WalkSteps steps{walk_steps};
  for (const fs::path& root : roots) {
    if (!is_folder_following_links(root)) {
      out.problems.push_back({root, translate("the folder does not exist")});
      continue;
    }
    std::vector<ProjectCandidate> walked =
        RootWalk(root, seen, out, found, admission, steps, folder_bytes).run();
    assign_parents(walked);
    for (ProjectCandidate& candidate : walked) out.candidates.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace velorin
