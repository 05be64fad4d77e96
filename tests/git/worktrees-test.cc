/*
 * Tests reading git's worktree listing, checking which worktrees of a repository can be used, and
 * choosing the folder a session runs in. The reader is given raw listings from a table. The other
 * tests share one real repository, built by the Worktrees constructor with a main checkout, a
 * locked worktree and one whose folder was moved, so that git's records and the folders on disk
 * disagree. Some tests then change the disk further, to tell what git lists from what a folder
 * really belongs to.
 */
#include "git/worktrees.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::GitFixture;
using testing::kGit;

// One listing and the result it must give, either the worktrees in order or the error text.
struct ListCase {
  const char* what;
  std::string output;
  Result<std::vector<Worktree>, std::string> expected;
};

TEST(ReadWorktreeList, ReadsRecordsInGitsOrder) {
  const std::string zeros(40, '0');
  // Fields end with a zero byte and an empty field closes a record. The s suffix keeps the bytes
  // after the first zero; without it the string would end at "worktree /r". A new case must not
  // put a digit from 0 to 7 right after \0, since the escape would take it in. Fields left out of
  // an expected Worktree keep their defaults: the first record is the main one, "refs/heads/main"
  // is shortened to "main", "refs/remotes/o/m" stays whole, and a head of 40 zeros counts as none.
  const ListCase cases[] = {
      {"two records",
       "worktree /r\0HEAD abc\0branch refs/heads/main\0\0worktree /w\0HEAD def\0detached\0\0"s,
       std::vector<Worktree>{
           {.path = "/r", .branch = "main", .head = "abc", .is_main = true},
           {.path = "/w", .head = "def"},
       }},
      {"the last record needs no empty field", "worktree /r\0branch feature/x"s,
       std::vector<Worktree>{{.path = "/r", .branch = "feature/x", .is_main = true}}},
      {"an id of zeros, locked and a ref outside refs/heads",
       "worktree /r\0\0worktree /w\0HEAD "s + zeros + "\0branch refs/remotes/o/m\0locked why\0\0"s,
       std::vector<Worktree>{{.path = "/r", .is_main = true},
                             {.path = "/w", .branch = "refs/remotes/o/m"}}},
      {"bare and prunable are not available",
       "worktree /r.git\0bare\0\0worktree /a\0prunable\0\0worktree /b\0prunable gone\0\0"s,
       std::vector<Worktree>{
           {.path = "/r.git", .is_main = true, .available = false},
           {.path = "/a", .available = false, .prunable = "Prunable worktree"},
           {.path = "/b", .available = false, .prunable = "gone"},
       }},
      {"an attribute before any record", "HEAD abc\0worktree /r\0\0"s,
       Err{"Git returned an invalid worktree list"s}},
      {"a record opened inside another", "worktree /r\0worktree /w\0\0"s,
       Err{"Git returned an invalid worktree list"s}},
      {"nothing", ""s, Err{"Git returned no existing worktrees for this repository"s}},
      {"only separators", "\0\0"s, Err{"Git returned no existing worktrees for this repository"s}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = read_worktree_list(c.output);
    // Stops the test when success and failure are mixed up, so the branches below read a value or
    // an error that is there.
    ASSERT_EQ(got.ok(), c.expected.ok()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

// A repository with its main checkout, a locked worktree, a worktree whose
// folder was moved away (git would prune it) and the moved folder itself.
class Worktrees : public GitFixture {
 protected:
  Worktrees() {
    repo_ = make_repo("repo");
    common_ = repo_ / ".git";
    git(repo_, {"worktree", "add", "-q", "-b", "locked", (dir_ / "locked").string()});
    // A lock does not make a worktree unavailable; the tests below expect this one to be listed as
    // usable.
    git(repo_, {"worktree", "lock", (dir_ / "locked").string()});
    git(repo_, {"worktree", "add", "-q", "-b", "moved", (dir_ / "moved").string()});
    // Renamed behind git's back: the repository's record still names dir_/moved, where nothing is
    // left, while the moved folder's .git file still points into the repository. Git therefore
    // reports the worktree as prunable, though the folder itself is still a checkout.
    fs::rename(dir_ / "moved", dir_ / "moved-away");
    // Resolved last, since both folders must exist under their final names.
    locked_ = fs::canonical(dir_ / "locked");
    moved_away_ = fs::canonical(dir_ / "moved-away");
  }

  // locked_ and moved_away_ are resolved paths, so they can be compared directly with results.
  fs::path repo_, common_, locked_, moved_away_;
};

TEST_F(Worktrees, ListsMainLockedAndPrunable) {
  auto listed = list_worktrees(kGit, common_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The heads are all that of repo_, because new branches start at its commit and nothing is
  // committed afterwards. The moved worktree appears under its old path, the one git has on
  // record. Its prunable text is git's own wording, passed through unchanged.
  const std::vector<Worktree> expected{
      {.path = repo_.string(), .branch = "main", .head = head_of(repo_), .is_main = true},
      {.path = locked_.string(), .branch = "locked", .head = head_of(repo_)},
      {.path = (dir_ / "moved").string(),
       .branch = "moved",
       .head = head_of(repo_),
       .available = false,
       .prunable = "gitdir file points to non-existent location"},
  };
  EXPECT_EQ(*listed, expected);
}

TEST_F(Worktrees, SpaceWorktreesChecksEachAvailableOneAgain) {
  // The locked worktree's folder now belongs to another repository; git
  // still lists it as it was.
  const fs::path other = make_repo("other");
  // A linked worktree's .git is a small file naming its git folder. Pointing it at `other` changes
  // what the folder belongs to, while the record in repo_ still names an existing .git file, so
  // git sees nothing to prune.
  testing::write_file(locked_ / ".git", "gitdir: " + (other / ".git").string() + "\n");

  auto listed = list_worktrees(kGit, common_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  // The plain list still calls it available, so the difference below comes from the second check.
  EXPECT_TRUE((*listed)[1].available);

  auto checked = space_worktrees(common_, kGit);
  ASSERT_TRUE(checked.ok()) << checked.error();
  ASSERT_EQ(checked->size(), 3u);
  EXPECT_TRUE((*checked)[0].available);
  EXPECT_FALSE((*checked)[1].available);
  // Unavailable without a reason: git gave none, and the failed check does not make one up.
  EXPECT_EQ((*checked)[1].prunable, std::nullopt);
  EXPECT_FALSE((*checked)[2].available);

  // Without git the call fails and does not return entries it could not check.
  auto without_git = space_worktrees(common_, std::nullopt);
  ASSERT_FALSE(without_git.ok());
  EXPECT_EQ(without_git.error(), "Cannot find Git. Install Git and ensure it is on PATH.");
}

TEST_F(Worktrees, SessionFolderIsAnAvailableWorktreeRootOfTheSpace) {
  const fs::path other = make_repo("other");
  fs::create_directories(locked_ / "sub");
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain / "sub");
  const std::string select =
      "Select an existing worktree root belonging to this linked repository.";

  // An empty `common` stands for a space that is not a git repository; `space` is its own folder
  // and `requested` the one asked for.
  struct Case {
    const char* what;
    std::optional<fs::path> common;
    fs::path space;
    fs::path requested;
    std::optional<fs::path> git;
    Result<fs::path, std::string> expected;
  };
  // Requested folders are compared in resolved form: "locked/." gives locked_, and "plain/sub/.."
  // gives plain, for which the sub-folder has to exist. moved_away_ is refused because git's list
  // names dir_/moved in its place. dir_/moved is on that list but fails earlier, when the folder
  // cannot be opened. A missing git is an error for a space with a common folder, while the plain
  // space succeeds without one.
  const Case cases[] = {
      {"the main checkout", common_, repo_, repo_, kGit, repo_},
      {"another worktree", common_, repo_, locked_ / ".", kGit, locked_},
      {"a sub-folder of a worktree", common_, repo_, locked_ / "sub", kGit, Err{select}},
      {"another repository", common_, repo_, other, kGit, Err{select}},
      {"a worktree git would prune", common_, repo_, moved_away_, kGit,
       Err{"The selected checkout is missing, prunable, or no longer belongs to this repository."s}},
      {"a missing folder", common_, repo_, dir_ / "moved", kGit,
       Err{"Cannot open session folder " + (dir_ / "moved").string() +
           ": No such file or directory (os error 2)"}},
      {"without git", common_, repo_, repo_, std::nullopt,
       Err{"Cannot find Git. Install Git and ensure it is on PATH."s}},
      {"a plain space in its own folder", std::nullopt, fs::canonical(plain), plain / "sub" / "..",
       std::nullopt, fs::canonical(plain)},
      {"a plain space elsewhere", std::nullopt, fs::canonical(plain), plain / "sub", kGit,
       Err{"A project that is not a Git repository runs sessions in its own folder."s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = session_folder(c.common, c.space, c.requested, c.git);
    // On an unexpected success the message shows the folder that was returned, otherwise the
    // error.
    ASSERT_EQ(got.ok(), c.expected.ok()) << (got.ok() ? got->string() : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

}  // namespace
}  // namespace velorin
