#include "git/filter_drivers.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "git/run_git.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Submodules inside submodules are followed this deep, and no further than
// this many repositories in all: a hostile checkout must not make one scan
// run git without end.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxRepositories = 256;

constexpr std::string_view kGitlinkMode = "160000 ";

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

struct Search {
  const fs::path& git;
  std::set<std::string> names;
  std::size_t repositories = 0;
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
  Search search{git, {}, 0};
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
  if (count == 0) return {};
  pairs.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
  return pairs;
}

}  // namespace velorin
