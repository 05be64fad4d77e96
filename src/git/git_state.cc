#include "git/git_state.h"

#include <charconv>
#include <cstdint>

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

}  // namespace

GitState read_git_status(std::string_view output) {
  GitState state;
  for_each_line(output, [&](std::string_view line) {
    if (line.empty()) return;
    if (auto oid = header_value(line, "# branch.oid ")) {
      if (*oid == "(initial)") {
        state.head.reset();
      } else {
        state.head = std::string(*oid);
      }
    } else if (auto head = header_value(line, "# branch.head ")) {
      if (*head == "(detached)") {
        state.branch.reset();
      } else {
        state.branch = std::string(*head);
      }
    } else if (auto upstream = header_value(line, "# branch.upstream ")) {
      state.upstream = std::string(*upstream);
    } else if (auto counts = header_value(line, "# branch.ab ")) {
      read_ahead_behind(*counts, state);
    } else if (!line.starts_with('#')) {
      ++state.dirty;
    }
  });
  return state;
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
                                          const std::filesystem::path& folder) {
  auto run = run_git(git, folder, {"describe", "--tags", "--abbrev=0"});
  if (!run || run->code != 0) return std::nullopt;
  const std::string text = lossy_utf8(run->stdout_text);
  const std::string_view tag = trim_unicode(text);
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

Result<GitState, std::string> git_folder_state(const std::filesystem::path& git,
                                               const std::filesystem::path& folder) {
  // Status reads the contents of touched files, through the repository's
  // filter drivers unless they are switched off, in every submodule it
  // enters.
  auto off = filter_drivers_switched_off(git, folder);
  if (!off) return Err{std::move(off.error())};
  std::vector<std::string> status_args{"status", "--porcelain=v2", "--branch"};
  if (off->ignore_submodules) status_args.emplace_back("--ignore-submodules=all");
  auto status = run_git(git, folder, status_args, off->config);
  if (!status) return Err{std::move(status.error())};
  if (status->code != 0) return Err{translate("Git could not read the state of this folder.")};
  GitState state = read_git_status(lossy_utf8(status->stdout_text));

  auto log = run_git(git, folder, {"log", "-1", "--format=%H%x1f%cI%x1f%s"});
  if (!log) return Err{std::move(log.error())};
  if (log->code == 0) {
    state.last_commit = read_last_commit(lossy_utf8(log->stdout_text));
  } else if (state.head) {
    return Err{translate("Git could not read the last commit.")};
  }

  auto worktrees = run_git(git, folder, {"worktree", "list", "--porcelain"});
  if (!worktrees) return Err{std::move(worktrees.error())};
  if (worktrees->code != 0) return Err{translate("Git could not list the worktrees.")};
  state.worktrees = other_worktree_paths(worktrees->stdout_text, folder);
  return state;
}

}  // namespace velorin
