/*
 * Tests how git is run as a child process: the environment and arguments it gets, the words used
 * for failures, that programs named in a repository's configuration stay unstarted, and where git
 * is looked for. Wrapper scripts and marker files record what reached the child or ran, so the
 * checks rest on effects and not on return values alone. git_in turns a failing exit status into
 * an error, while run_git hands the status back.
 */
#include "git/run_git.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/git_state.h"
#include "git/repository.h"
#include "git/worktrees.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::ScopedEnv;

class RunGit : public GitFixture {};

// Git variables of this process would point git at another repository,
// index or configuration; none of them reaches the child, which gets its own
// fixed frame instead.
TEST_F(RunGit, ChildGetsItsOwnFrameAndNoInheritedGitVariables) {
  const fs::path repo = make_repo("repo");
  const fs::path other = make_repo("other");
  const fs::path wrapper = dir_ / "bin" / "git";
  fs::create_directories(wrapper.parent_path());
  // Writes its environment and its arguments, one per line, beside itself as git.env and git.args,
  // then becomes the real git, so the caller still gets true output. `exec git` searches PATH; the
  // wrapper's own folder must stay off it, or the script would start itself again.
  write_script(wrapper, "env > \"$0.env\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexec git \"$@\"\n");

  // GIT_DIR and GIT_WORK_TREE name a valid repository. If they reached the child, the command
  // would still succeed but print `other`, which the comparison with `repo` below would catch.
  ScopedEnv git_dir("GIT_DIR", (other / ".git").string());
  ScopedEnv work_tree("GIT_WORK_TREE", other.string());
  ScopedEnv index("GIT_INDEX_FILE", (dir_ / "no-index").string());
  // A count of 1 makes git take KEY_0 and VALUE_0 as one more configuration setting, here a
  // monitor program.
  ScopedEnv config_count("GIT_CONFIG_COUNT", "1");
  ScopedEnv config_key("GIT_CONFIG_KEY_0", "core.fsmonitor");
  ScopedEnv config_value("GIT_CONFIG_VALUE_0", (dir_ / "monitor").string());
  ScopedEnv lc_all("LC_ALL", "C.UTF-8");
  ScopedEnv language("LANGUAGE", "es");

  auto top = git_in(wrapper, repo, {"rev-parse", "--show-toplevel"});
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(*top, fs::canonical(repo).string() + "\n");

  // The line end put in front lets the first variable be found like the rest. The searches below
  // begin with a line end, so a name matches at the start of a line and not inside a longer name.
  const std::string env = "\n" + testing::read_file(wrapper.string() + ".env");
  for (const char* variable : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_CONFIG_"}) {
    EXPECT_EQ(env.find(std::string("\n") + variable), std::string::npos) << variable;
  }
  // The closing line end makes the whole value count: GIT_ALLOW_PROTOCOL has to be empty, which
  // allows git no transport at all. LC_ALL=C must replace the C.UTF-8 set above; git's messages
  // are then in English, as the error texts in the next test expect.
  for (const char* pair : {"GIT_OPTIONAL_LOCKS=0\n", "GIT_TERMINAL_PROMPT=0\n",
                           "GIT_ALLOW_PROTOCOL=\n", "GIT_NO_LAZY_FETCH=1\n", "LC_ALL=C\n"}) {
    EXPECT_NE(env.find(std::string("\n") + pair), std::string::npos) << pair;
  }
  // The -c settings are options of git itself and so have to stand before the subcommand.
  EXPECT_EQ(testing::read_file(wrapper.string() + ".args"),
            "--no-pager\n-c\ncore.fsmonitor=false\n-c\ncore.hooksPath=/dev/null\n-c\n"
            "log.showSignature=false\nrev-parse\n--show-toplevel\n");
}

TEST_F(RunGit, FailuresAreReportedInWords) {
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  const fs::path missing = dir_ / "no-git";

  // The error joins the folder and git's own message, without the line end git prints after it.
  auto not_repo = git_in("git", plain, {"rev-parse", "--show-toplevel"});
  ASSERT_FALSE(not_repo.ok());
  EXPECT_EQ(not_repo.error(),
            "Git could not read " + plain.string() +
                ": fatal: not a git repository (or any of the parent directories): .git");

  auto cannot_start = git_in(missing, plain, {"status"});
  ASSERT_FALSE(cannot_start.ok());
  EXPECT_EQ(cannot_start.error(),
            "Cannot run Git in " + plain.string() + ": No such file or directory (os error 2)");

  // The same failure to start is worded differently by run_git, which does not name the folder.
  auto run = run_git(missing, plain, {"status", "--porcelain=v2", "--branch"});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "Velorin could not run Git: No such file or directory (os error 2)");

  // A status other than 0 is the caller's to judge.
  auto failed = run_git("git", plain, {"rev-parse", "--show-toplevel", "--"});
  ASSERT_TRUE(failed.ok()) << failed.error();
  // 128 is the status git exits with on a fatal error, here for want of a repository.
  EXPECT_EQ(failed->code, 128);
}

// A scanned repository's configuration names programs that git would start:
// reading the repository must start none of them.
TEST_F(RunGit, RepositoryConfigurationStartsNoProgram) {
  const fs::path repo = make_repo("repo");
  git(repo, {"worktree", "add", "-q", "-b", "feature", (dir_ / "feature").string()});
  const fs::path monitor_marker = dir_ / "monitor-ran";
  const fs::path hook_marker = dir_ / "hook-ran";
  write_script(dir_ / "monitor", "echo ran >> '" + monitor_marker.string() + "'\nexit 1\n");
  write_script(dir_ / "hooks" / "post-checkout", "echo ran >> '" + hook_marker.string() + "'\n");
  // Set after the worktree is added, because `worktree add` runs post-checkout itself and would
  // leave the marker too early. Worktrees share this configuration, so it holds in `feature` too.
  git(repo, {"config", "core.fsmonitor", (dir_ / "monitor").string()});
  git(repo, {"config", "core.hooksPath", (dir_ / "hooks").string()});

  EXPECT_TRUE(git_folder_state("git", repo).ok());
  EXPECT_TRUE(git_folder_state("git", fs::canonical(dir_ / "feature")).ok());
  (void)latest_git_tag("git", repo);
  EXPECT_TRUE(check_git_folder(repo, fs::path("git")).ok());
  EXPECT_TRUE(space_worktrees(repo / ".git", fs::path("git")).ok());
  EXPECT_TRUE(session_folder(repo / ".git", repo, repo, fs::path("git")).ok());
  // Has to come before the plain git commands below, which create both markers.
  EXPECT_FALSE(fs::exists(monitor_marker));
  EXPECT_FALSE(fs::exists(hook_marker));

  // The same repository read by a plain git does start them.
  git(repo, {"status", "--porcelain"});
  // Switching branches is what runs the post-checkout hook; the status before it asks the monitor.
  // This shows that the markers do appear when the programs are started, so their absence above
  // means something.
  git(repo, {"checkout", "-q", "-b", "other"});
  EXPECT_TRUE(fs::exists(monitor_marker));
  EXPECT_TRUE(fs::exists(hook_marker));
}

TEST(FindGit, SearchesTheToolFoldersOfTheHome) {
  testing::FakeToolHome home;
  const fs::path git = home.home() / ".local" / "bin" / "git";
  fs::create_directories(git.parent_path());
  // An empty file is enough, as the test compares the path found and does not run it.
  testing::write_file(git, "");
  EXPECT_EQ(find_git(), git);
}

}  // namespace
}  // namespace velorin
