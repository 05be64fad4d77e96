/*
 * Tests how a chosen folder becomes the root of its checkout plus the git folder its worktrees
 * share, and which folders are refused and in what words. The repositories are made by a real git
 * in a temporary folder, and expected paths are given in resolved form, since links and dots must
 * not survive into the result. The last test follows one repository with unusual bytes in its name
 * through the folder check, the folder state and the worktree list, which treat such a name
 * differently.
 */
#include "git/repository.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/git_state.h"
#include "git/worktrees.h"
#include "support/test_path.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::kGit;

class CheckGitFolder : public GitFixture {};

TEST_F(CheckGitFolder, LinksTheCheckoutOrAPlainFolder) {
  const fs::path repo = make_repo("repo");
  fs::create_directories(repo / "src" / "deep");
  git(repo, {"worktree", "add", "-q", "-b", "feature", (dir_ / "feature").string()});
  // Resolved after the worktree is added, because fs::canonical fails on a path that does not
  // exist.
  const fs::path feature = fs::canonical(dir_ / "feature");
  git(dir_.path(), {"init", "-q", "--bare", "bare.git"});
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  // Points at a sub-folder, so two steps are needed to reach the checkout: link-to-src leads to
  // repo/src, and from there the root is repo.
  fs::create_directory_symlink(repo / "src", dir_ / "link-to-src");
  testing::write_file(dir_ / "file", "");

  // An empty `git` means that no git is at hand. The folder is then taken as it is: repo/src gives
  // repo/src with no common folder, although with git it would give repo.
  struct Case {
    const char* what;
    fs::path folder;
    std::optional<fs::path> git;
    Result<FolderToLink, std::string> expected;
  };
  const Case cases[] = {
      {"the checkout itself", repo, kGit, FolderToLink{repo, repo / ".git"}},
      {"a sub-folder links its checkout", repo / "src" / "deep", kGit,
       FolderToLink{repo, repo / ".git"}},
      {"through a link", dir_ / "link-to-src", kGit, FolderToLink{repo, repo / ".git"}},
      {"a second worktree shares the common folder", feature, kGit,
       FolderToLink{feature, repo / ".git"}},
      {"outside any repository", plain, kGit, FolderToLink{fs::canonical(plain), std::nullopt}},
      {"a repository without git is a plain folder", repo / "src", std::nullopt,
       FolderToLink{repo / "src", std::nullopt}},
      {"a bare repository", dir_ / "bare.git", kGit,
       Err{std::string("Choose an existing local Git checkout, not a bare repository.")}},
      {"inside the git folder", repo / ".git", kGit,
       Err{std::string("Choose an existing local Git checkout, not a bare repository.")}},
      {"a missing folder", dir_ / "missing", kGit,
       Err{"Cannot open folder " + (dir_ / "missing").string() +
           ": No such file or directory (os error 2)"}},
      {"a file", dir_ / "file", kGit,
       Err{"Not a folder: " + fs::canonical(dir_ / "file").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = check_git_folder(c.folder, c.git);
    // The condition in the message keeps error() from being read on a result that succeeded.
    ASSERT_EQ(got.ok(), c.expected.ok()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

// No git is passed here, unlike in the table above, so the call has to find one itself in the fake
// home.
TEST_F(CheckGitFolder, FindsGitThroughTheToolSearch) {
  const fs::path repo = make_repo("repo");
  testing::FakeToolHome home;
  // The script hands over to the real git. Quoted "$@" passes the arguments on unsplit, and the
  // single quotes keep a space in git's own path from splitting the command.
  write_script(home.home() / ".local" / "bin" / "git",
               "exec '" + testing::system_program("git").string() + "' \"$@\"\n");
  auto folder = check_git_folder(repo / ".");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, (FolderToLink{repo, repo / ".git"}));
}

TEST_F(CheckGitFolder, RepositoryRootRefusesWhatIsNoFolder) {
  testing::write_file(dir_ / "file", "");
  // The two messages name the folder differently: a file exists and is shown by its resolved path,
  // while a missing path cannot be resolved and is shown as it was given.
  auto root = repository_root(kGit, dir_ / "file");
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error(),
            "Repository folder is not a directory: " + fs::canonical(dir_ / "file").string());
  auto missing = repository_root(kGit, dir_ / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Cannot open repository folder " + (dir_ / "missing").string() +
                                 ": No such file or directory (os error 2)");
}

// Paths are handed to git and read back as bytes, never through a shell and
// never as text that must be UTF-8.
TEST_F(CheckGitFolder, PathsWithASpaceAndANonUtf8Byte) {
  // The literal is in two pieces because a hex escape takes as many hex digits as follow: in one
  // piece, "\xffc" would be read as a single escape and not as the byte ff and the letter c.
  const fs::path repo = make_repo(
      "a b\xff"
      "c");
  fs::create_directories(repo / "sub dir");
  git(repo, {"worktree", "add", "-q", "-b", "other", (dir_ / "w t\xfe").string()});
  const fs::path other = fs::canonical(dir_ / "w t\xfe");

  auto folder = check_git_folder(repo / "sub dir", kGit);
  ASSERT_TRUE(folder.ok()) << folder.error();
  // native() compares the stored bytes, so a byte that was replaced or dropped on the way through
  // git would show.
  EXPECT_EQ(folder->path.native(), repo.native());
  EXPECT_EQ(folder->common_dir->native(), (repo / ".git").native());

  auto state = git_folder_state(kGit, repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->head, head_of(repo));
  // The state holds worktrees as text, so the byte fe is expected in its replaced form, unlike the
  // paths above.
  EXPECT_EQ(state->worktrees, std::vector<std::string>{lossy_utf8(other.native())});

  // The list fails as a whole here and does not return altered paths.
  auto listed = list_worktrees(kGit, repo / ".git");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "Repository path is not valid Unicode");

  // With only a space in the name the repository's worktrees are listed.
  const fs::path spaced = make_repo("with space");
  auto worktrees = list_worktrees(kGit, spaced / ".git");
  ASSERT_TRUE(worktrees.ok()) << worktrees.error();
  // No worktree was added to this repository, so its main checkout is the single entry.
  ASSERT_EQ(worktrees->size(), 1u);
  EXPECT_EQ((*worktrees)[0].path, spaced.string());
}

}  // namespace
}  // namespace velorin
