#include "git/git_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "git/git_fixture.h"
#include "git/repository.h"
#include "git/run_git.h"
#include "git/scan_report.h"
#include "scan/project_stage.h"
#include "support/eventually.h"
#include "support/processes.h"
#include "support/scoped_env.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::kGit;
using testing::ScopedEnv;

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
    // Read as it streams in, cut between any two bytes.
    GitStatusReader reader;
    for (const char& byte : std::string_view(c.output)) reader.add(std::string_view(&byte, 1));
    EXPECT_EQ(reader.finish(), c.expected);
  }
}

// Only one line is kept, and of it no more than the reader's limit: an
// entry's line counts whatever its length, but a branch header cut short
// would give a wrong value, so the state cannot be told.
TEST(ReadGitStatus, LongLinesCountButAHeaderCutShortIsNoState) {
  const std::string long_text(GitStatusReader::kMaxStatusLine + 1, 'x');
  struct Case {
    const char* what;
    std::string output;
    std::optional<GitState> expected;
  } cases[] = {
      {"a long entry", "# branch.head main\n? " + long_text + "\n? b\n",
       GitState{.branch = "main", .dirty = 2}},
      {"a long entry at the end without line feed", "? a\n? " + long_text, GitState{.dirty = 2}},
      {"a long other header", "# stash " + long_text + "\n# branch.head main\n",
       GitState{.branch = "main"}},
      {"a long branch", "# branch.head " + long_text + "\n", std::nullopt},
      {"a long upstream at the end", "# branch.upstream " + long_text, std::nullopt},
  };
  for (const Case& c : cases) {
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

class GitFolderState : public GitFixture {
 protected:
  // A repository whose one commit holds the checkout "sub" with s.txt as a
  // submodule; the checkout's own .git stays in it.
  fs::path make_repo_with_submodule(std::string_view name) {
    const fs::path repo = make_repo(name, 0);
    const fs::path sub = repo / "sub";
    fs::create_directories(sub);
    git(sub, {"init", "-q", "-b", "main"});
    testing::write_file(sub / "s.txt", "sub\n");
    git(sub, {"add", "-A"});
    commit(sub, "sub");
    git(repo, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    commit(repo, "a submodule");
    return repo;
  }
};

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
            std::string(kFrame) + "config -z --name-only --get-regexp ^filter\\.\n" + kFrame +
                "rev-parse --absolute-git-dir --show-toplevel --show-object-format\n" + kFrame +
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

// Sets this process's soft stack limit, which the children it starts
// inherit, for as long as it lives.
class ScopedStackLimit {
 public:
  explicit ScopedStackLimit(rlim_t soft) {
    set_ = getrlimit(RLIMIT_STACK, &before_) == 0 && soft <= before_.rlim_max;
    rlimit limit = before_;
    limit.rlim_cur = soft;
    set_ = set_ && setrlimit(RLIMIT_STACK, &limit) == 0;
  }
  ~ScopedStackLimit() {
    if (set_) setrlimit(RLIMIT_STACK, &before_);
  }
  ScopedStackLimit(const ScopedStackLimit&) = delete;
  ScopedStackLimit& operator=(const ScopedStackLimit&) = delete;

  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

// git status reads a large checkout on up to twenty threads, whose stacks
// take the stack limit's size and count against the memory bound of every
// git child. A limit the user raised must not make git fail on an honest
// checkout of ten thousand files: the scan's report is the same under the
// usual limit and under raised ones.
TEST_F(GitFolderState, ALargeCheckoutReadsUnderAnyStackLimit) {
  const fs::path projects = dir_ / "projects";
  const fs::path repo = projects / "large";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  for (int i = 0; i < 10000; ++i) {
    testing::write_file(repo / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i)), "x\n");
  }
  git(repo, {"add", "-A"});
  commit(repo, "ten thousand files");
  testing::write_file(repo / "d0" / "f0", "changed\n");
  testing::write_file(repo / "new.txt", "new\n");

  struct Case {
    const char* name;
    rlim_t stack;
  } cases[] = {{"8 MiB", 8 << 20}, {"64 MiB", 64 << 20}, {"1 GiB", rlim_t{1} << 30}};
  std::optional<std::string> usual;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedStackLimit limit(c.stack);
    if (!limit.set()) GTEST_SKIP() << "the hard stack limit is below " << c.name;
    const json::Value report =
        testing::scan_json(dir_.path(), testing::settings_with_root(projects));
    const json::Value* project = testing::project_at(report, repo);
    ASSERT_NE(project, nullptr) << json::to_compact(report);
    const json::Value* state = project->find("git");
    ASSERT_TRUE(state && state->is_object()) << json::to_compact(report);
    EXPECT_EQ(json::to_compact(*state->find("dirty")), "2");
    if (!usual) usual = json::to_compact(*state);
    EXPECT_EQ(json::to_compact(*state), *usual);
  }
  // Under the small memory bound of a read beside slow ones, too, with the
  // smaller stacks that bound brings.
  const std::uint64_t small = GitReadLimits{}.beside_readers_data_limit;
  ASSERT_LT(small, kGitDataLimit);
  auto state = git_folder_state(kGit, repo, GitBudget().with_data_limit(small));
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->dirty, 2u);
}

// 90,000 changes make git status print some 15 MB, far more than a run
// keeps of a child's output, and list the index in some 10 MB: every change
// is counted, and the look-up still finds the submodule in that long
// listing, so git status enters it and its change counts too. The entries
// are added to the index without their files, which git counts as added
// and deleted.
TEST_F(GitFolderState, EveryChangeOfALargeCheckoutIsCounted) {
  const fs::path repo = make_repo_with_submodule("repo");
  const fs::path sub = repo / "sub";
  testing::write_file(sub / "s.txt", "changed\n");

  testing::write_file(dir_ / "blob", "x\n");
  std::string blob = git(repo, {"hash-object", "-w", (dir_ / "blob").string()});
  if (!blob.empty()) blob.pop_back();
  constexpr int kChanges = 90000;
  std::vector<std::string> paths;
  for (int i = 0; i < kChanges; ++i) {
    char path[80];
    std::snprintf(path, sizeof path, "d%02d/%s%06d", i % 30, std::string(50, 'p').c_str(), i);
    paths.emplace_back(path);
  }
  // In order, so that each one is added at the end; a few thousand to a
  // command, within the size of a command line.
  std::sort(paths.begin(), paths.end());
  for (std::size_t start = 0; start < paths.size(); start += 10000) {
    std::vector<std::string> args{"update-index", "--add"};
    for (std::size_t i = start; i < std::min(paths.size(), start + 10000); ++i) {
      args.push_back("--cacheinfo");
      args.push_back("100644," + blob + "," + paths[i]);
    }
    git(repo, args);
  }
  ASSERT_FALSE(HasFailure());

  // Given time enough for a loaded machine.
  auto state = git_folder_state(kGit, repo, GitBudget(std::chrono::minutes(5)));
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->dirty, kChanges + 1u);
  EXPECT_EQ(state->branch, "main");
}

// A repository can make git wait as long as it likes, with a pipe where git
// reads a file: all of the folder's git children share one budget, and
// past it the state is the usual error.
TEST_F(GitFolderState, ASlowRepositoryEndsWithinItsBudget) {
  const std::string files[] = {"config", "index", "info/exclude", "info/attributes"};
  int made = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const fs::path repo = make_repo("slow-" + std::to_string(++made), 0);
    testing::write_file(repo / "a.txt", "a\n");
    git(repo, {"add", "-A"});
    commit(repo, "a file");
    // Newer than the index says: git reads it, and its attributes.
    fs::last_write_time(repo / "a.txt",
                        fs::last_write_time(repo / "a.txt") + std::chrono::seconds(30));
    fs::create_directories(repo / ".git" / "info");
    fs::remove(repo / ".git" / file);
    ASSERT_EQ(mkfifo((repo / ".git" / file).c_str(), 0600), 0);

    auto state = git_folder_state(kGit, repo, GitBudget(std::chrono::seconds(2)));
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "Git could not read the state of this folder.");
  }
}

// git status starts a git of its own in each populated submodule, and that
// one can wait on a pipe the first never reads: past the budget both end.
TEST_F(GitFolderState, NoGitOutlivesItsBudget) {
  const fs::path sub = make_repo_with_submodule("outer") / "sub";
  fs::remove(sub / ".git" / "info" / "exclude");
  testing::make_fifo(sub / ".git" / "info" / "exclude");

  auto state = git_folder_state(kGit, sub.parent_path(), GitBudget(std::chrono::seconds(2)));
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "Git could not read the state of this folder.");
  const auto none_left = [&] { return testing::processes_working_in(dir_.path()).empty(); };
  EXPECT_TRUE(testing::eventually(none_left, std::chrono::seconds(10)));
  // A process left behind is this test's: it goes before the folder does.
  for (const pid_t pid : testing::processes_working_in(dir_.path())) (void)kill(pid, SIGKILL);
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
