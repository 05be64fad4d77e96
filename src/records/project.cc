/*
 * Writes the project records as JSON. A project nests its git state, which in turn nests the last
 * commit, and it carries its items whole but its findings only as ids. Worktree records take a
 * separate path: they are not part of a project's object and leave through write_worktree_list as
 * an array.
 */
#include "records/project.h"

namespace velorin {

void write(json::Writer& w, const Worktree& worktree) {
  w.begin_object();
  w.field("path", worktree.path);
  w.field("branch", worktree.branch);
  w.field("head", worktree.head);
  w.field("isMain", worktree.is_main);
  w.field("available", worktree.available);
  w.field("prunable", worktree.prunable);
  w.end_object();
}

void write(json::Writer& w, const LastCommit& commit) {
  w.begin_object();
  w.field("hash", commit.hash);
  w.field("date", commit.date);
  w.field("subject", commit.subject);
  w.end_object();
}

void write(json::Writer& w, const ProjectGit& git) {
  w.begin_object();
  w.field("branch", git.branch);
  w.field("head", git.head);
  w.field("upstream", git.upstream);
  w.field("ahead", git.ahead);
  w.field("behind", git.behind);
  w.field("dirty", git.dirty);
  w.field("lastCommit", git.last_commit);
  // These are plain strings, not Worktree records, so the Worktree overload above plays no part
  // here.
  w.field("worktrees", git.worktrees);
  w.end_object();
}

void write(json::Writer& w, const ProjectVersion& version) {
  w.begin_object();
  w.field("value", version.value);
  w.field("source", version.source);
  w.end_object();
}

void write(json::Writer& w, const Project& project) {
  w.begin_object();
  w.field("id", project.id);
  w.field("name", project.name);
  w.field("path", project.path);
  w.field("root", project.root);
  w.field("kind", project.kind);
  w.field("parentId", project.parent_id);
  w.field("git", project.git);
  w.field("version", project.version);
  w.field("devices", project.devices);
  w.field("items", project.items);
  w.field("findingIds", project.finding_ids);
  w.end_object();
}

void write(json::Writer& w, const ForeignTool& tool) {
  w.begin_object();
  w.field("id", tool.id);
  w.field("name", tool.name);
  w.field("path", tool.path);
  w.field("lastModified", tool.last_modified);
  w.field("harnessFiles", tool.harness_files);
  w.field("findingIds", tool.finding_ids);
  w.end_object();
}

// Text already in `out` stays in front of the list, so a caller that wants the list alone must
// pass an empty string. The vector is encoded element by element with the Worktree overload above.
void write_worktree_list(const std::vector<Worktree>& worktrees, std::string& out) {
  out += json::encode_compact(worktrees);
}

}  // namespace velorin
