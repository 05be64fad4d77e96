#include "scan/project_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 3;

// Build output and dependency folders: large, never a project of their own.
constexpr std::array<std::string_view, 5> kSkippedNames = {"dist", "build", "target", "vendor",
                                                           "node_modules"};

// Looked up following links: a file or a folder counts, a dangling link not.
constexpr std::array<std::string_view, 6> kMarkers = {"AGENTS.md", "CLAUDE.md", ".agents",
                                                      ".claude",   ".codex",    ".omp"};

bool walked_name(const std::string& name) {
  if (name.empty()) return true;
  if (name.front() == '.') return false;
  return std::find(kSkippedNames.begin(), kSkippedNames.end(), name) == kSkippedNames.end();
}

// The kind the markers give the folder, or none when it is no project. A
// marker that cannot be looked at counts as absent.
std::optional<ProjectKind> marker_kind(const fs::path& folder) {
  const fs::path git = folder / ".git";
  if (exists_not_following_links(git)) {
    return is_folder_not_following_links(git) ? ProjectKind::Repo : ProjectKind::Worktree;
  }
  for (std::string_view marker : kMarkers) {
    if (exists_following_links(folder / marker)) return ProjectKind::Folder;
  }
  return std::nullopt;
}

fs::path dedup_key(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) return normalize_path(folder);
  return canonical;
}

class RootWalk {
 public:
  RootWalk(const fs::path& root, std::set<fs::path>& seen, ProjectDiscovery& out,
           const CandidateFound& found)
      : root_(root), seen_(seen), out_(out), on_found_(found) {}

  std::vector<ProjectCandidate> run() {
    visit(root_, 1);
    return std::move(found_);
  }

 private:
  struct Entry {
    std::string raw;  // the name's bytes, the sort key
    fs::path path;
  };

  void problem(const fs::path& path, const std::error_code& ec) {
    out_.problems.push_back({path.empty() ? root_ : path, os_error_text(ec.value())});
  }

  // The subfolders of `folder` that pass the filter, in byte order.
  std::vector<Entry> folders_in(const fs::path& folder) {
    std::vector<Entry> entries;
    auto names = list_folder_names(folder);
    if (!names) {
      problem(folder, std::error_code(names.error().code, std::generic_category()));
      return entries;
    }
    for (std::string& raw : *names) {
      fs::path path = folder / raw;
      // The entry's own type: a link to a folder is not entered.
      if (!is_folder_not_following_links(path)) continue;
      if (!walked_name(lossy_utf8(raw))) continue;
      entries.push_back({std::move(raw), std::move(path)});
    }
    return entries;
  }

  void visit(const fs::path& folder, int depth) {
    for (Entry& entry : folders_in(folder)) {
      const fs::path path = folder / entry.raw;
      if (auto kind = marker_kind(path); kind && seen_.insert(dedup_key(path)).second) {
        ProjectCandidate candidate;
        candidate.id = relative_path_text(root_, path);
        candidate.name = lossy_utf8(entry.raw);
        candidate.path = path;
        candidate.root = root_;
        candidate.kind = *kind;
        if (on_found_) on_found_(out_.candidates.size() + found_.size(), candidate);
        found_.push_back(std::move(candidate));
      }
      if (depth < kMaxDepth) visit(path, depth + 1);
    }
  }

  const fs::path& root_;
  std::set<fs::path>& seen_;
  ProjectDiscovery& out_;
  const CandidateFound& on_found_;
  std::vector<ProjectCandidate> found_;
};

// A candidate's path taken apart once, each name also lower-cased, so that
// comparing every pair of a root's candidates costs no allocation.
struct SplitPath {
  struct Part {
    PathComponent::Kind kind;
    std::string text;
    std::string lower;
  };
  std::vector<Part> parts;

  explicit SplitPath(const fs::path& path) {
    for (const PathComponent& c : path_components(path)) {
      parts.push_back({c.kind, std::string(c.text), lower_unicode(c.text)});
    }
  }

  bool same_as(const SplitPath& other) const {
    return std::equal(
        parts.begin(), parts.end(), other.parts.begin(), other.parts.end(),
        [](const Part& a, const Part& b) { return a.kind == b.kind && a.text == b.text; });
  }

  // Whether `base` is a folder above this path: every part of it matches
  // this path's leading parts, letter case ignored, and this path goes on
  // below it. Two paths of one length differing in case only are siblings.
  bool starts_with(const SplitPath& base) const {
    if (base.parts.size() >= parts.size()) return false;
    for (std::size_t i = 0; i < base.parts.size(); ++i) {
      const Part& a = parts[i];
      const Part& b = base.parts[i];
      if (a.text != b.text && a.lower != b.lower) return false;
    }
    return true;
  }
};

// The nearest enclosing candidate of each candidate, among one root's.
void assign_parents(std::vector<ProjectCandidate>& candidates) {
  std::vector<SplitPath> split;
  split.reserve(candidates.size());
  for (const ProjectCandidate& candidate : candidates) split.emplace_back(candidate.path);
  std::vector<std::optional<std::size_t>> parents(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    std::size_t best_depth = 0;
    for (std::size_t p = 0; p < candidates.size(); ++p) {
      if (p == c || split[p].same_as(split[c])) continue;
      if (!split[c].starts_with(split[p])) continue;
      const std::size_t depth = split[p].parts.size();
      if (!parents[c] || depth >= best_depth) {
        parents[c] = p;
        best_depth = depth;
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

ProjectDiscovery find_projects(const std::vector<fs::path>& roots, const CandidateFound& found) {
  ProjectDiscovery out;
  std::set<fs::path> seen;
  for (const fs::path& root : roots) {
    if (!is_folder_following_links(root)) {
      out.problems.push_back({root, translate("the folder does not exist")});
      continue;
    }
    std::vector<ProjectCandidate> walked = RootWalk(root, seen, out, found).run();
    assign_parents(walked);
    for (ProjectCandidate& candidate : walked) out.candidates.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace velorin
