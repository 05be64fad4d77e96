/*
 * Pins the JSON of a project's git state and of a worktree list as exact texts, including key
 * order, nulls and the escaping of quotes.
 */
#include "records/project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(ProjectEncoding, GitCountsComeAheadBehindDirty) {
  // The three counts have different values, so swapping two of them in the output would show.
  ProjectGit git{.branch = "main",
                 .head = "4f2c",
                 .upstream = "origin/main",
                 .ahead = 1,
                 .behind = 2,
                 .dirty = 3,
                 .last_commit = LastCommit{"4f2c", "2025-02-27T19:04:11+01:00", "Fix \"x\""},
                 .worktrees = {}};
  EXPECT_EQ(json::encode_compact(git),
            R"({"branch":"main","head":"4f2c","upstream":"origin/main","ahead":1,"behind":2,)"
            R"("dirty":3,"lastCommit":{"hash":"4f2c","date":"2025-02-27T19:04:11+01:00",)"
            R"("subject":"Fix \"x\""},"worktrees":[]})");
}

TEST(WorktreeListEncoding, BareCompactList) {
  struct Case {
    std::vector<Worktree> worktrees;
    std::string json;
  };
  // The cases leave fields unset to fix the defaults: a worktree is available and is not the main
  // one unless told otherwise, and an unset branch, head or prunable text is written as null.
  const std::vector<Case> cases = {
      {{}, "[]"},
      {{Worktree{.path = "/h/site", .branch = "main", .head = "4f2c", .is_main = true}},
       R"([{"path":"/h/site","branch":"main","head":"4f2c","isMain":true,"available":true,)"
       R"("prunable":null}])"},
      {{Worktree{.path = "/h/site", .is_main = true},
        Worktree{.path = "/h/gone", .available = false, .prunable = "Prunable worktree"}},
       R"([{"path":"/h/site","branch":null,"head":null,"isMain":true,"available":true,)"
       R"("prunable":null},{"path":"/h/gone","branch":null,"head":null,"isMain":false,)"
       R"("available":false,"prunable":"Prunable worktree"}])"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so the output can be compared whole, and it has to be the bare
    // list with no object around it.
    std::string out;
    write_worktree_list(c.worktrees, out);
    EXPECT_EQ(out, c.json);
  }
}

}  // namespace
}  // namespace velorin
