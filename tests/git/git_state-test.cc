#include "git/git_state.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/repository.h"
#include "support/scoped_env.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::ScopedEnv;

const fs::path kGit = "git";

struct StatusCase {
  const char* what;
  const char* output;
  GitState expected;
};

TEST(ReadGitStatus, ReadsHeadersAndCountsEntries) {
  const StatusCase cases[] = {
      {"counts against an upstream",
       "# branch.oid 1234\n# branch.head main\n# branch.upstream origin/main\n"
       "# branch.ab +3 -1\n",
       {.branch = "main", .head = "1234", .upstream = "origin/main", .ahead = 3, .behind = 1}},
      {"a count that does not parse is 0", "# branch.ab +x -1\n", {.ahead = 0, .behind = 1}},
      {"counts out of range or with more after them are 0", "# branch.ab +4294967296 -2x\n", {}},
      {"no commit yet", "# branch.oid (initial)\n# branch.head main\n", {.branch = "main"}},
      {"detached", "# branch.oid 1234\n# branch.head (detached)\n", {.head = "1234"}},
      {"empty values stay texts",
       "# branch.oid \n# branch.head \n# branch.upstream \n",
       {.branch = "", .head = "", .upstream = ""}},
      {"changed, renamed, unmerged and untracked entries are dirty; other headers are not",
       "# branch.head main\r\n# stash 2\r\n1 .M N... 100644 100644 100644 a a a.txt\r\n"
       "2 R. N... 100644 100644 100644 a a R100 b.txt\ta.txt\r\n"
       "u UU N... 100644 100644 100644 100644 a a a c.txt\r\n\r\n? d.txt",
       {.branch = "main", .dirty = 4}},
      {"a header without its space is another header", "# branch.head\n", {}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_git_status(c.output), c.expected);
  }
}

TEST(ReadLastCommit, SplitsAtTheFirstTwoSeparators) {
  struct Case {
    const char* output;
    std::optional<LastCommit> expected;
  };
  const Case cases[] = {
      {"abc\x1f"
       "2025-03-01T08:30:00+01:00\x1f"
       "Fix it\r\n\n",
       LastCommit{"abc", "2025-03-01T08:30:00+01:00", "Fix it"}},
      {"abc\x1f"
       "date\x1f"
       "a\x1f"
       "b\x1f",
       LastCommit{"abc", "date",
                  "a\x1f"
                  "b\x1f"}},
      {"abc\x1f"
       "date\x1f",
       LastCommit{"abc", "date", ""}},
      {"abc\x1f"
       "date\n",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(read_last_commit(c.output), c.expected);
  }
}

class GitFolderState : public GitFixture {};

TEST_F(GitFolderState, FreshRepositoryHasABranchAndNoCommit) {
  const fs::path repo = make_repo("fresh", 0);
  auto state = git_folder_state(kGit, repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(*state, (GitState{.branch = "main"}));
}

TEST_F(GitFolderState, ReadsTheLastCommit) {
  const fs::path repo = make_repo("repo");
  commit(repo, "Subject \x1f with a separator");
  auto state = git_folder_state(kGit, repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->branch, "main");
  EXPECT_EQ(state->head, head_of(repo));
  ASSERT_TRUE(state->last_commit);
  EXPECT_EQ(state->last_commit->hash, head_of(repo));
  EXPECT_EQ(state->last_commit->date + "\n", git(repo, {"log", "-1", "--format=%cI"}));
  EXPECT_EQ(state->last_commit->subject, "Subject \x1f with a separator");
  EXPECT_EQ(state->upstream, std::nullopt);
  EXPECT_TRUE(state->worktrees.empty());
}

TEST_F(GitFolderState, DetachedHeadHasNoBranch) {
  const fs::path repo = make_repo("repo", 2);
  git(repo, {"checkout", "-q", "--detach", "HEAD~1"});
  auto state = git_folder_state(kGit, repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->branch, std::nullopt);
  EXPECT_EQ(state->head, head_of(repo));
  ASSERT_TRUE(state->last_commit);
  EXPECT_EQ(state->last_commit->subject, "commit 1");
}

TEST_F(GitFolderState, CountsAheadAndBehindItsUpstream) {
  const fs::path origin = make_repo("origin", 2);
  git(dir_.path(), {"clone", "-q", origin.string(), "clone"});
  const fs::path clone = fs::canonical(dir_ / "clone");
  commit(clone, "local 1");
  commit(clone, "local 2");
  commit(origin, "remote 1");
  git(clone, {"fetch", "-q"});

  auto state = git_folder_state(kGit, clone);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->upstream, "origin/main");
  EXPECT_EQ(state->ahead, 2u);
  EXPECT_EQ(state->behind, 1u);
  EXPECT_EQ(state->dirty, 0u);
}

TEST_F(GitFolderState, CountsChangedAndUntrackedButNotIgnoredEntries) {
  const fs::path repo = make_repo("repo", 0);
  testing::write_file(repo / "a.txt", "a");
  testing::write_file(repo / "b.txt", "b");
  testing::write_file(repo / ".gitignore", "ignored.txt\n");
  git(repo, {"add", "."});
  commit(repo, "files");
  testing::write_file(repo / "a.txt", "changed");
  testing::write_file(repo / "b.txt", "changed");
  testing::write_file(repo / "new.txt", "new");
  testing::write_file(repo / "ignored.txt", "ignored");

  auto state = git_folder_state(kGit, repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->dirty, 3u);
}

TEST_F(GitFolderState, ListsTheOtherWorktreesOnly) {
  const fs::path repo = make_repo("repo");
  git(repo, {"worktree", "add", "-q", "-b", "feature", (dir_ / "feature").string()});
  const fs::path feature = fs::canonical(dir_ / "feature");

  auto from_main = git_folder_state(kGit, repo);
  ASSERT_TRUE(from_main.ok()) << from_main.error();
  EXPECT_EQ(from_main->worktrees, std::vector<std::string>{feature.string()});

  auto from_feature = git_folder_state(kGit, feature);
  ASSERT_TRUE(from_feature.ok()) << from_feature.error();
  EXPECT_EQ(from_feature->branch, "feature");
  EXPECT_EQ(from_feature->worktrees, std::vector<std::string>{repo.string()});
}

// The three commands, in order, and nothing else but the look-up of the
// filter drivers that the status must not start (their keys, and where git
// reads the repository and its work tree).
TEST_F(GitFolderState, RunsExactlyItsThreeCommands) {
  const fs::path repo = make_repo("repo");
  const fs::path wrapper = dir_ / "bin" / "git";
  fs::create_directories(wrapper.parent_path());
  write_script(wrapper, "echo \"$*\" >> \"$0.log\"\nexec git \"$@\"\n");

  ASSERT_TRUE(git_folder_state(wrapper, repo).ok());
  constexpr const char* kFrame =
      "--no-pager -c core.fsmonitor=false -c core.hooksPath=/dev/null -c log.showSignature=false ";
  EXPECT_EQ(testing::read_file(wrapper.string() + ".log"),
            std::string(kFrame) + "config -z --show-scope --get-regexp ^filter\\.\n" + kFrame +
                "rev-parse --absolute-git-dir --show-toplevel\n" + kFrame +
                "status --porcelain=v2 --branch\n" + kFrame + "log -1 --format=%H%x1f%cI%x1f%s\n" +
                kFrame + "worktree list --porcelain\n");
}

// git's messages follow the user's language unless told otherwise; what the
// program reads from it must not.
TEST_F(GitFolderState, FolderOutsideARepositoryReadsTheSameInEveryLanguage) {
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  for (const char* language : {"en", "es"}) {
    SCOPED_TRACE(language);
    ScopedEnv lang("LANG", std::string(language) == "es" ? "es_ES.UTF-8" : "en_US.UTF-8");
    ScopedEnv lc_all("LC_ALL", "C.UTF-8");
    ScopedEnv messages("LANGUAGE", language);

    auto state = git_folder_state(kGit, plain);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "Git could not read the state of this folder.");
    auto folder = check_git_folder(plain, kGit);
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, (FolderToLink{fs::canonical(plain), std::nullopt}));
  }
}

TEST_F(GitFolderState, NewestReachableTag) {
  const fs::path repo = make_repo("repo");
  EXPECT_EQ(latest_git_tag(kGit, repo), std::nullopt);
  git(repo, {"tag", "v1.0"});
  commit(repo, "after the tag");
  EXPECT_EQ(latest_git_tag(kGit, repo), "v1.0");
  EXPECT_EQ(latest_git_tag(kGit, dir_ / "home"), std::nullopt);
}

}  // namespace
}  // namespace velorin
