/*
 * Reads git's worktree list into records and decides which folder a session may run in. Git's list
 * alone is not enough: a folder is also opened through repository_root, and its root and common
 * git folder are compared with the expected ones. session_folder makes both checks for one
 * requested folder, while space_worktrees applies the second to each entry the list left
 * available. Paths are compared without regard to case.
 */
#include "git/worktrees.h"

#include <system_error>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "git/repository.h"
#include "git/run_git.h"
#include "platform/file_kind.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

std::string invalid_list() {
  return translate("Git returned an invalid worktree list");
}

std::string cannot_find_git() {
  return translate("Cannot find Git. Install Git and ensure it is on PATH.");
}

// The result is a view into `field`, and an empty value differs from no match. Keys end in a space
// where a value follows, which keeps "prunable" apart from "prunable " with a reason.
std::optional<std::string_view> field_value(std::string_view field, std::string_view key) {
  if (!field.starts_with(key)) return std::nullopt;
  return field.substr(key.size());
}

// Git prints such an id for a branch without commits. An empty id counts as zeros too.
bool all_zeros(std::string_view id) {
  return id.find_first_not_of('0') == std::string_view::npos;
}

// Whether `path` opens as the checkout root of the repository `common_dir`.
bool is_root_of(const fs::path& git, const fs::path& path, const fs::path& common_dir) {
  auto root = repository_root(git, path);
  return root && root->common_dir && same_path_ignore_case(*root->common_dir, common_dir) &&
         same_path_ignore_case(root->path, path);
}

}  // namespace

// `open` holds the record being read until an empty field closes it. "worktree /r", "HEAD abc",
// "branch refs/heads/main" and an empty field, each ended by NUL, give one main worktree at /r
// with head "abc" and branch "main".
Result<std::vector<Worktree>, std::string> read_worktree_list(std::string_view output) {
  std::vector<Worktree> worktrees;
  std::optional<Worktree> open;
  std::size_t at = 0;
  // With <= the loop makes a last pass at the end of output that ends in NUL. For two bytes "x\0"
  // the passes start at 0 and 2, the second sees an empty field, and `at` becomes 3. Empty output
  // makes one such pass and ends in the error for no worktrees.
  while (at <= output.size()) {
    std::size_t end = output.find('\0', at);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view field = output.substr(at, end - at);
    at = end + 1;

    // With no record open, an extra empty field changes nothing.
    if (field.empty()) {
      if (open) worktrees.push_back(std::move(*open));
      open.reset();
      continue;
    }
    if (auto path = field_value(field, "worktree ")) {
      if (open) return Err{invalid_list()};
      // A record is stored before the next one opens, so `worktrees` is empty here only for the
      // first.
      open = Worktree{.path = lossy_utf8(*path), .is_main = worktrees.empty()};
      continue;
    }
    if (!open) return Err{invalid_list()};
    if (auto head = field_value(field, "HEAD ")) {
      if (!all_zeros(*head)) open->head = lossy_utf8(*head);
    } else if (auto ref = field_value(field, "branch ")) {
      // "refs/heads/feature/x" becomes "feature/x"; a ref outside refs/heads/ keeps its full name.
      if (ref->starts_with("refs/heads/"))
        ref->remove_prefix(std::string_view("refs/heads/").size());
      open->branch = lossy_utf8(*ref);
    } else if (field == "prunable") {
      // Git gave no reason, so a general text stands in and the field is still set.
      open->prunable = translate("Prunable worktree");
      open->available = false;
    } else if (auto reason = field_value(field, "prunable ")) {
      open->prunable = lossy_utf8(*reason);
      open->available = false;
    } else if (field == "bare") {
      open->available = false;
    }
    // Anything else ("detached", "locked", ...) says nothing about where a
    // session may run.
  }
  // Reached with an open record only when the output does not end in NUL, since the last pass
  // above closes it otherwise.
  if (open) worktrees.push_back(std::move(*open));
  if (worktrees.empty()) {
    return Err{translate("Git returned no existing worktrees for this repository")};
  }
  return worktrees;
}

Result<std::vector<Worktree>, std::string> list_worktrees(const fs::path& git,
                                                          const fs::path& common_dir) {
  auto canonical = canonical_folder(common_dir);
  if (!canonical) {
    return Err{translate("Cannot open linked repository {}: {}", common_dir, canonical.error())};
  }
  // Checked on the resolved path, so a valid name that links to an invalid one is refused too.
  if (!is_valid_utf8(canonical->native())) {
    return Err{translate("Repository path is not valid Unicode")};
  }
  // Naming the git folder outright spares git the search for a repository from the working folder.
  auto out = git_in(git, *canonical,
                    {"--git-dir", canonical->native(), "worktree", "list", "--porcelain", "-z"});
  if (!out) return Err{std::move(out.error())};
  return read_worktree_list(*out);
}

Result<fs::path, std::string> session_folder(const std::optional<fs::path>& common_dir,
                                             const fs::path& space_path, const fs::path& requested,
                                             const std::optional<fs::path>& git) {
  auto canonical = canonical_folder(requested);
  if (!canonical) {
    return Err{translate("Cannot open session folder {}: {}", requested, canonical.error())};
  }
  if (!common_dir) {
    // A folder below the space's own is refused: for a space at /p, /p/src does not match.
    if (is_folder_following_links(*canonical) && same_path_ignore_case(*canonical, space_path)) {
      return std::move(*canonical);
    }
    return Err{
        translate("A project that is not a Git repository runs sessions in its own folder.")};
  }
  if (!git) return Err{cannot_find_git()};

  auto root = repository_root(*git, *canonical);
  if (!root) return Err{std::move(root.error())};
  // The root has to be the requested folder itself: /r/src opens with root /r and is refused,
  // though the repository is the right one.
  if (!root->common_dir || !same_path_ignore_case(*root->common_dir, *common_dir) ||
      !same_path_ignore_case(root->path, *canonical)) {
    return Err{translate("Select an existing worktree root belonging to this linked repository.")};
  }

  // Opening as a checkout root does not show that git still lists the folder and would not prune
  // it, so the list is asked as well.
  auto worktrees = list_worktrees(*git, *common_dir);
  if (!worktrees) return Err{std::move(worktrees.error())};
  for (const Worktree& worktree : *worktrees) {
    if (worktree.available && same_path_ignore_case(fs::path(worktree.path), *canonical)) {
      return std::move(*canonical);
    }
  }
  return Err{translate(
      "The selected checkout is missing, prunable, or no longer belongs to this repository.")};
}

Result<fs::path, std::string> session_folder(const std::optional<fs::path>& common_dir,
                                             const fs::path& space_path,
                                             const fs::path& requested) {
  // A plain space needs no git, so it is not looked for.
  const std::optional<fs::path> git = common_dir ? find_git() : std::nullopt;
  return session_folder(common_dir, space_path, requested, git);
}

Result<std::vector<Worktree>, std::string> space_worktrees(const fs::path& common_dir,
                                                           const std::optional<fs::path>& git) {
  if (!git) return Err{cannot_find_git()};
  auto worktrees = list_worktrees(*git, common_dir);
  if (!worktrees) return Err{std::move(worktrees.error())};
  for (Worktree& worktree : *worktrees) {
    // Availability is only ever taken away here. A worktree that fails to open becomes unavailable
    // and the rest of the list stands. Each check starts git up to three times, so the cost grows
    // with the number of worktrees.
    if (worktree.available) {
      worktree.available = is_root_of(*git, fs::path(worktree.path), common_dir);
    }
  }
  return worktrees;
}

Result<std::vector<Worktree>, std::string> space_worktrees(const fs::path& common_dir) {
  return space_worktrees(common_dir, find_git());
}

}  // namespace velorin
