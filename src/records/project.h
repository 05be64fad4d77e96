#pragma once

// The projects a scan found under the roots, the folders of other agent
// tools, and the git worktrees of a linked repository.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/item.h"

namespace velorin {

enum class ProjectKind { Repo, Worktree, Nested, Folder };

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<ProjectKind> {
  static constexpr std::array<std::string_view, 4> names = {"repo", "worktree", "nested", "folder"};
};
}  // namespace velorin::json

namespace velorin {

struct LastCommit {
  std::string hash{};     // the full commit hash
  std::string date{};     // the committer date, strict ISO 8601 as git prints it
  std::string subject{};  // the subject line
  bool operator==(const LastCommit&) const = default;
};

// A project folder's git state. Its counts come ahead, behind, dirty (the
// harness status keeps dirty first).
struct ProjectGit {
  std::optional<std::string> branch{};
  std::optional<std::string> head{};
  std::optional<std::string> upstream{};
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::uint32_t dirty = 0;
  std::optional<LastCommit> last_commit{};
  std::vector<std::string> worktrees{};
  bool operator==(const ProjectGit&) const = default;
};

struct ProjectVersion {
  std::string value{};
  std::string source{};  // where the version was read
  bool operator==(const ProjectVersion&) const = default;
};

struct Project {
  std::string id{};
  std::string name{};
  std::string path{};
  std::string root{};  // the settings root it was found under
  ProjectKind kind = ProjectKind::Folder;
  std::optional<std::string> parent_id{};
  std::optional<ProjectGit> git{};
  std::optional<ProjectVersion> version{};
  std::optional<std::string> devices{};  // the devices line of its instructions
  std::vector<Item> items{};
  std::vector<std::string> finding_ids{};
  bool operator==(const Project&) const = default;
};

// The folder of an agent tool other than the three the program serves.
struct ForeignTool {
  std::string id{};
  std::string name{};
  std::string path{};
  std::optional<std::string> last_modified{};  // RFC 3339, UTC, ends in "Z"
  std::vector<std::string> harness_files{};
  std::vector<std::string> finding_ids{};
  bool operator==(const ForeignTool&) const = default;
};

struct Worktree {
  std::string path{};
  std::optional<std::string> branch{};    // without "refs/heads/"
  std::optional<std::string> head{};      // none for an all-zero commit id
  bool is_main = false;                   // the first worktree git lists
  bool available = true;                  // false when git marks it bare or prunable
  std::optional<std::string> prunable{};  // why it can be pruned
  bool operator==(const Worktree&) const = default;
};

// Every key always, absent values (and a project without git, version or
// devices line) as null.
void write(json::Writer& w, const LastCommit& commit);
void write(json::Writer& w, const ProjectGit& git);
void write(json::Writer& w, const ProjectVersion& version);
void write(json::Writer& w, const Project& project);
void write(json::Writer& w, const ForeignTool& tool);
void write(json::Writer& w, const Worktree& worktree);

// Appends the compact JSON list of worktrees, the whole reply of the
// worktrees command. Worktrees have no indented form.
void write_worktree_list(const std::vector<Worktree>& worktrees, std::string& out);

}  // namespace velorin
