#include "git/git_state.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "git/filter_drivers.h"
#include "git/run_git.h"

namespace velorin {
namespace {

// Calls `take` with each line of `output`, without its line end.
template <class F>
void for_each_line(std::string_view output, F take) {
  for (std::string_view line : text_lines(output)) take(line);
}

// The value after `key` when `line` starts with it.
std::optional<std::string_view> header_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  return line.substr(key.size());
}

// A count of "# branch.ab": the whole token after its sign as an unsigned
// 32-bit number, else 0.
std::uint32_t count_after_sign(std::string_view token) {
  const std::string_view digits = token.substr(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void read_ahead_behind(std::string_view rest, GitState& state) {
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && is_space(rest[at])) ++at;
    std::size_t end = at;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view token = rest.substr(at, end - at);
    at = end;
    if (token.starts_with('+')) {
      state.ahead = count_after_sign(token);
    } else if (token.starts_with('-')) {
      state.behind = count_after_sign(token);
    }
  }
}

// Submodules inside submodules are looked at again this deep; the look-up
// lets git enter no deeper (filter_drivers.h).
constexpr int kMaxSubmoduleDepth = 8;

// The most bytes of paths one `git check-attr` is given.
constexpr std::size_t kMaxCheckAttrBytes = 64 * 1024;

// What a folder's second look at touched entries shares: its git budget,
// the environment of its git commands (filters switched off), and the bytes
// of files it may still read.
struct SecondLook {
  const std::filesystem::path& git;
  const GitBudget& budget;
  const EnvPairs& config;
  std::uint64_t bytes_left = kMaxPointerBytes;
};

// How many of `paths` (relative to `folder`) have "lfs" as their filter
// attribute, as git reads attributes in `folder` with `env`.
std::uint32_t under_large_file_filter(SecondLook& look, const std::filesystem::path& folder,
                                      const std::vector<std::string>& paths, const EnvPairs& env) {
  std::uint32_t count = 0;
  for (std::size_t start = 0; start < paths.size();) {
    std::vector<std::string> args{"check-attr", "-z", "filter", "--"};
    std::set<std::string_view> asked;
    std::size_t bytes = 0;
    for (; start < paths.size() && (asked.empty() || bytes < kMaxCheckAttrBytes); ++start) {
      bytes += paths[start].size();
      args.push_back(paths[start]);
      asked.insert(paths[start]);
    }
    auto run = start_git_within(look.budget, look.git, folder, args, env);
    if (!run || run->code != 0 || run->stdout_cut) continue;
    // NUL-ended fields: the path, the attribute, its value.
    std::vector<std::string_view> fields;
    std::string_view text = run->stdout_text;
    while (!text.empty()) {
      const std::size_t end = text.find('\0');
      if (end == std::string_view::npos) break;
      fields.push_back(text.substr(0, end));
      text.remove_prefix(end + 1);
    }
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
      if (fields[i + 1] == "filter" && fields[i + 2] == "lfs" && asked.erase(fields[i]) > 0) {
        ++count;
      }
    }
  }
  return count;
}

std::uint32_t unchanged_entries(SecondLook& look, const std::filesystem::path& folder,
                                const std::vector<TouchedEntry>& entries, const EnvPairs& env,
                                int depth);

// Whether the checkout of the submodule at `folder`, which git status found
// to have changed tracked content only, is unchanged after all: each of its
// changed entries unchanged on a second look. Read as git status reads a
// submodule: in its folder, with GIT_DIR=.git.
bool submodule_unchanged(SecondLook& look, const std::filesystem::path& folder, int depth) {
  EnvPairs env = look.config;
  env.emplace_back("GIT_DIR", ".git");
  GitStatusReader reader(/*keep_touched=*/true);
  auto status =
      start_git_within(look.budget, look.git, folder, {"status", "--porcelain=v2", "-uno"}, env,
                       [&](std::string_view bytes) { reader.add(bytes); });
  if (!status || status->code != 0) return false;
  const std::optional<GitState> state = reader.finish();
  if (!state || state->dirty > reader.touched().size()) return false;
  return unchanged_entries(look, folder, reader.touched(), env, depth) == state->dirty;
}

// How many of `entries`, lines of a git status run in `folder` with `env`,
// are unchanged after all: a large file whose pointer is the one the index
// holds, a submodule whose changes all are.
std::uint32_t unchanged_entries(SecondLook& look, const std::filesystem::path& folder,
                                const std::vector<TouchedEntry>& entries, const EnvPairs& env,
                                int depth) {
  std::uint32_t unchanged = 0;
  std::vector<std::string> pointed;
  for (const TouchedEntry& entry : entries) {
    if (look.budget.left() <= std::chrono::milliseconds::zero()) break;
    const std::filesystem::path path = folder / std::filesystem::path(entry.path);
    if (entry.submodule) {
      if (depth < kMaxSubmoduleDepth && submodule_unchanged(look, path, depth + 1)) ++unchanged;
      continue;
    }
    if (look.bytes_left == 0) continue;
    std::uint64_t read = 0;
    const std::optional<std::string> object = large_file_pointer_object(
        path, entry.index_object.size(), std::min(kMaxPointerFileBytes, look.bytes_left), read);
    look.bytes_left -= std::min(read, look.bytes_left);
    // Only a file under the large-file filter is its pointer in the index.
    if (object && *object == entry.index_object) pointed.push_back(entry.path);
  }
  if (!pointed.empty()) unchanged += under_large_file_filter(look, folder, pointed, env);
  return unchanged;
}

// Whether a large-file filter is set for the repository (the look-up found
// its keys to switch off): only then can a touched file be a large file
// whose pointer is the committed one, and only then are the changed files
// read to tell.
bool sets_large_file_filter(const EnvPairs& config) {
  return std::any_of(config.begin(), config.end(), [](const auto& pair) {
    return pair.first.starts_with("GIT_CONFIG_KEY_") && pair.second.starts_with("filter.lfs.");
  });
}

}  // namespace

void GitStatusReader::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, feed);
    const std::size_t room = kMaxStatusLine - line_.size();
    if (piece.size() > room) cut_ = true;
    line_.append(piece.substr(0, std::min(room, piece.size())));
    if (feed == std::string_view::npos) return;
    end_line(true);
    bytes.remove_prefix(feed + 1);
  }
}

std::optional<GitState> GitStatusReader::finish() {
  if (!line_.empty() || cut_) end_line(false);
  if (unreadable_) return std::nullopt;
  return state_;
}

void GitStatusReader::end_line(bool at_line_feed) {
  std::string_view line = line_;
  if (at_line_feed && !cut_ && line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) {
  } else if (line.starts_with("# branch.") && cut_) {
    // A header's value cut short would be a wrong one.
    unreadable_ = true;
  } else if (auto oid = header_value(line, "# branch.oid ")) {
    if (*oid == "(initial)") {
      state_.head.reset();
    } else {
      state_.head = lossy_utf8(*oid);
    }
  } else if (auto head = header_value(line, "# branch.head ")) {
    if (*head == "(detached)") {
      state_.branch.reset();
    } else {
      state_.branch = lossy_utf8(*head);
    }
  } else if (auto upstream = header_value(line, "# branch.upstream ")) {
    state_.upstream = lossy_utf8(*upstream);
  } else if (auto counts = header_value(line, "# branch.ab ")) {
    read_ahead_behind(*counts, state_);
  } else if (!line.starts_with('#')) {
    if (state_.dirty == std::numeric_limits<std::uint32_t>::max()) {
      unreadable_ = true;
    } else {
      ++state_.dirty;
    }
    if (keep_touched_ && !cut_ && touched_.size() < kMaxTouchedEntries) {
      if (auto entry = read_touched_entry(line);
          entry && touched_bytes_ + entry->path.size() <= kMaxTouchedPathBytes) {
        touched_bytes_ += entry->path.size();
        touched_.push_back(std::move(*entry));
      }
    }
  }
  line_.clear();
  cut_ = false;
}

std::optional<GitState> read_git_status(std::string_view output) {
  GitStatusReader reader;
  reader.add(output);
  return reader.finish();
}

std::optional<LastCommit> read_last_commit(std::string_view output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
    output.remove_suffix(1);
  }
  const std::size_t first = output.find('\x1f');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = output.find('\x1f', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return LastCommit{
      .hash = std::string(output.substr(0, first)),
      .date = std::string(output.substr(first + 1, second - first - 1)),
      .subject = std::string(output.substr(second + 1)),
  };
}

std::vector<std::string> other_worktree_paths(std::string_view output,
                                              const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for_each_line(output, [&](std::string_view line) {
    auto path = header_value(line, "worktree ");
    if (!path) return;
    // Compared as git printed it, so that a folder whose name is not UTF-8
    // still recognises itself; shown as text.
    if (same_path_ignore_case(std::filesystem::path(*path), folder)) return;
    paths.push_back(lossy_utf8(*path));
  });
  return paths;
}

std::optional<std::string> latest_git_tag(const std::filesystem::path& git,
                                          const std::filesystem::path& folder,
                                          const GitBudget& budget) {
  auto run = start_git_within(budget, git, folder, {"describe", "--tags", "--abbrev=0"});
  if (!run || run->code != 0) return std::nullopt;
  const std::string text = lossy_utf8(run->stdout_text);
  const std::string_view tag = trim_unicode(text);
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

Result<GitState, std::string> git_folder_state(const std::filesystem::path& git,
                                               const std::filesystem::path& folder,
                                               const GitBudget& budget) {
  const auto unreadable = [] {
    return Err{translate("Git could not read the state of this folder.")};
  };
  // A run past the budget gives the state's usual error; one that could not
  // start says why.
  const auto failed = [&](const RunError& error) {
    if (error.kind == RunErrorKind::TimedOut) return unreadable();
    return Err{translate("Velorin could not run Git: {}", error)};
  };
  // Status reads the contents of touched files, through every filter driver
  // unless they are switched off, in every submodule it enters.
  auto off = filter_drivers_switched_off(git, folder, budget);
  if (!off) return Err{std::move(off.error())};
  std::vector<std::string> status_args{"status", "--porcelain=v2", "--branch"};
  if (off->ignore_submodules) status_args.emplace_back("--ignore-submodules=all");
  // A checkout with many changes lists them at length: counted as they
  // stream, the entries a second look may find unchanged kept only where
  // it may.
  const bool second_look = sets_large_file_filter(off->config);
  GitStatusReader reader(second_look);
  auto status = start_git_within(budget, git, folder, status_args, off->config,
                                 [&](std::string_view bytes) { reader.add(bytes); });
  if (!status) return failed(status.error());
  if (status->code != 0) return unreadable();
  std::optional<GitState> read = reader.finish();
  if (!read) return unreadable();
  GitState state = std::move(*read);
  if (second_look && !reader.touched().empty()) {
    SecondLook look{git, budget, off->config};
    state.dirty -= unchanged_entries(look, folder, reader.touched(), off->config, 0);
  }

  auto log = start_git_within(budget, git, folder, {"log", "-1", "--format=%H%x1f%cI%x1f%s"});
  if (!log) return failed(log.error());
  if (log->code == 0) {
    state.last_commit = read_last_commit(lossy_utf8(log->stdout_text));
  } else if (state.head) {
    return Err{translate("Git could not read the last commit.")};
  }

  // A list cut short could end in a path cut short.
  auto worktrees = start_git_within(budget, git, folder, {"worktree", "list", "--porcelain"});
  if (!worktrees) return failed(worktrees.error());
  if (worktrees->code != 0 || worktrees->stdout_cut) {
    return Err{translate("Git could not list the worktrees.")};
  }
  state.worktrees = other_worktree_paths(worktrees->stdout_text, folder);
  return state;
}

}  // namespace velorin
