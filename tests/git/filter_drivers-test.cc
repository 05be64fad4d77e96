#include "git/filter_drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "git/git_fixture.h"
#include "git/git_state.h"
#include "git/repository.h"
#include "git/worktrees.h"
#include "support/hostile_repo.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::write_file;

class HostileRepository : public GitFixture {
 protected:
  // `file` is made newer than the index says, so git reads it through its
  // filter to tell whether it changed. The scan's look at `repo` counts
  // `dirty` changed files and starts no filter; a plain git status does.
  void expect_only_plain_git_runs_the_filter(const fs::path& repo, const fs::path& file,
                                             std::size_t dirty, const fs::path& marker) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));
    auto state = git_folder_state("git", repo);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dirty, dirty);
    EXPECT_FALSE(fs::exists(marker));
    git(repo, {"status", "--porcelain"});
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
  }
};

// Every way the repository's configuration names a program, its submodule's
// filter included: reading it for the scan, the harness status and the
// spaces starts none of them, and the record is the one a plain git gives.
TEST_F(HostileRepository, ReadingItStartsNoneOfItsPrograms) {
  const testing::HostileRepo hostile = testing::make_hostile_repo(dir_.path());
  ASSERT_FALSE(HasFailure());

  auto state = git_folder_state("git", hostile.repo);
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->branch, "main");
  EXPECT_EQ(state->head, hostile.head);
  // a.txt changed at its size and the submodule's file too; the files only
  // touched are unchanged.
  EXPECT_EQ(state->dirty, 2u);
  ASSERT_TRUE(state->last_commit.has_value());
  EXPECT_EQ(state->last_commit->hash, hostile.head);
  EXPECT_EQ(state->last_commit->subject, hostile.subject);
  EXPECT_EQ(state->worktrees, std::vector<std::string>{hostile.worktree.string()});

  EXPECT_TRUE(git_folder_state("git", hostile.worktree).ok());
  (void)latest_git_tag("git", hostile.repo);
  auto linked = check_git_folder(hostile.repo / "sub", fs::path("git"));
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_TRUE(check_git_folder(hostile.repo, fs::path("git")).ok());
  auto worktrees = space_worktrees(hostile.repo / ".git", fs::path("git"));
  ASSERT_TRUE(worktrees.ok()) << worktrees.error();
  EXPECT_EQ(worktrees->size(), 2u);
  EXPECT_TRUE(session_folder(hostile.repo / ".git", hostile.repo, hostile.worktree, fs::path("git")).ok());

  EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});

  // The same reads by a plain git start the repository's programs, the
  // submodule's filter and the signature program among them, and count
  // the same changes.
  const GitState plain = read_git_status(testing::read_with_plain_git(hostile));
  EXPECT_EQ(plain.dirty, state->dirty);
  const auto ran = testing::programs_that_ran(hostile);
  for (const char* program : {"clean", "submodule-clean", "gpg"}) {
    EXPECT_NE(std::find(ran.begin(), ran.end(), program), ran.end()) << program;
  }
}

// A driver's name is the repository's to choose: dots or "=" in it must not
// let it escape being switched off.
TEST_F(HostileRepository, DriversOfAnyNameAreSwitchedOff) {
  const fs::path marker = dir_ / "ran";
  write_script(dir_ / "filter", "echo ran >> '" + marker.string() + "'\ncat\n");
  int made = 0;
  for (const std::string name : {"plain", "dotted.name.clean", "with=equals"}) {
    SCOPED_TRACE(name);
    const fs::path repo = make_repo("repo-" + std::to_string(++made), 0);
    write_file(repo / ".gitattributes", "*.txt filter=" + name + "\n");
    write_file(repo / "a.txt", "aaa\n");
    git(repo, {"add", "-A"});
    commit(repo, "first");
    git(repo, {"config", "filter." + name + ".clean", (dir_ / "filter").string()});
    git(repo, {"config", "filter." + name + ".required", "true"});
    write_file(repo / "a.txt", "bbb\n");
    expect_only_plain_git_runs_the_filter(repo, repo / "a.txt", 1, marker);
  }
}

// A submodule's filter is switched off wherever the repository keeps the
// index that names the submodule: in its .git folder, in a repository
// folder its .git file names, or split over a shared index file.
TEST_F(HostileRepository, ASubmoduleIsFoundWhereverItsIndexIsKept) {
  const fs::path marker = dir_ / "ran";
  write_script(dir_ / "filter", "echo ran >> '" + marker.string() + "'\ncat\n");
  const fs::path source = make_repo("sub-source", 0);
  write_file(source / ".gitattributes", "*.txt filter=subfilter\n");
  write_file(source / "s.txt", "sub\n");
  git(source, {"add", "-A"});
  commit(source, "sub");

  struct Case {
    const char* name;
    std::vector<std::string> init;
    std::vector<std::string> after;
  } cases[] = {
      {"a .git folder", {"init", "-q", "-b", "main"}, {}},
      {"a .git file", {"init", "-q", "-b", "main", "--separate-git-dir", (dir_ / "kept-apart").string()}, {}},
      {"a split index", {"init", "-q", "-b", "main"}, {"update-index", "--split-index"}},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = dir_ / ("repo-" + std::to_string(++made));
    fs::create_directories(repo);
    git(repo, c.init);
    git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
    commit(repo, "with the submodule");
    if (!c.after.empty()) git(repo, c.after);
    git(repo / "sub", {"config", "filter.subfilter.clean", (dir_ / "filter").string()});
    // Written again, not changed.
    write_file(repo / "sub" / "s.txt", "sub\n");
    expect_only_plain_git_runs_the_filter(repo, repo / "sub" / "s.txt", 0, marker);
  }
}

// A .git inside a checkout that git does not take as a repository sends
// git on to the checkout around it, with its submodules; what the index
// beside that .git says must not let their programs run.
TEST_F(HostileRepository, AFolderWhoseGitGitRefusesStartsNone) {
  const testing::HostileRepo hostile = testing::make_hostile_repo(dir_.path());
  ASSERT_FALSE(HasFailure());
  const fs::path plain = make_repo("plain", 0);
  write_file(plain / "p.txt", "plain\n");
  git(plain, {"add", "-A"});
  commit(plain, "plain");

  struct Case {
    const char* name;
    void (*make)(const fs::path& dot_git, const fs::path& plain);
  } cases[] = {
      {"a .git folder with only an index",
       [](const fs::path& dot_git, const fs::path& plain) {
         fs::create_directories(dot_git);
         fs::copy_file(plain / ".git/index", dot_git / "index");
       }},
      {"a copied .git whose HEAD is no reference",
       [](const fs::path& dot_git, const fs::path& plain) {
         fs::copy(plain / ".git", dot_git, fs::copy_options::recursive);
         write_file(dot_git / "HEAD", "not a reference\n");
       }},
      {"a .git file naming no repository",
       [](const fs::path& dot_git, const fs::path&) { write_file(dot_git, "gitdir: nowhere\n"); }},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path inner = hostile.repo / ("inner-" + std::to_string(++made));
    fs::create_directories(inner);
    c.make(inner / ".git", plain);
    (void)git_folder_state("git", inner);
    EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});
  }
}

// The whole program: `velorin --scan-json` with the repository as a project
// and as the harness folder.
TEST_F(HostileRepository, TheScanStartsNoneOfItsPrograms) {
  const testing::HostileRepo hostile = testing::make_hostile_repo(dir_.path());
  ASSERT_FALSE(HasFailure());
  const fs::path home = dir_ / "home";
  write_file(dir_ / "config" / VELORIN_BUILD_IDENTIFIER / "settings.json",
             "{\"velorinCode\": true, \"harnessPath\": " + json::encode_compact(hostile.repo.string()) +
                 ", \"roots\": [" + json::encode_compact(dir_.path().string()) + "]}");
  fs::create_directories(dir_ / "runtime");
  const EnvPairs env = {{"HOME", home.string()},
                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"XDG_DATA_HOME", (dir_ / "data").string()},
                        {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                        {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                        {"PATH", "/usr/bin:/bin"},
                        {"SHELL", "/bin/false"},
                        {"LANG", "C"},
                        {"LC_ALL", "C"}};
  auto run = run_with_timeout(std::string(VELORIN_BINARY_DIR) + "/velorin", {"--scan-json"},
                              dir_.path(), env, std::chrono::seconds(120));
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ(run->code, 0) << run->stderr_text;
  EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});

  auto doc = json::parse(run->stdout_text);
  ASSERT_TRUE(doc.ok()) << run->stdout_text;
  const json::Value* project = nullptr;
  for (const json::Value& p : doc->find("projects")->items()) {
    if (p.find("path")->text() == hostile.repo.string()) project = &p;
  }
  ASSERT_NE(project, nullptr) << run->stdout_text;
  const json::Value* git = project->find("git");
  ASSERT_TRUE(git && git->is_object()) << json::to_compact(*project);
  EXPECT_EQ(git->find("branch")->text(), "main");
  EXPECT_EQ(git->find("head")->text(), hostile.head);
  EXPECT_EQ(json::to_compact(*git->find("dirty")), "2");
  EXPECT_EQ(git->find("lastCommit")->find("hash")->text(), hostile.head);
  EXPECT_EQ(git->find("lastCommit")->find("subject")->text(), hostile.subject);
  EXPECT_EQ(json::to_compact(*git->find("worktrees")),
            "[" + json::encode_compact(hostile.worktree.string()) + "]");
  const json::Value* harness = doc->find("velorin");
  ASSERT_TRUE(harness && harness->is_object()) << run->stdout_text;
  EXPECT_EQ(harness->find("branch")->text(), "main");
  EXPECT_EQ(harness->find("head")->text(), hostile.head);
  EXPECT_EQ(json::to_compact(*harness->find("dirty")), "2");
}

TEST_F(HostileRepository, NoDriversNoPairs) {
  const fs::path repo = make_repo("repo");
  // Its index, read without git, holds no submodule: git is held to it.
  EXPECT_EQ(filter_drivers_switched_off("git", repo),
            (EnvPairs{{"GIT_CEILING_DIRECTORIES", repo.parent_path().string()}}));
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(filter_drivers_switched_off("git", plain), EnvPairs{});
}

}  // namespace
}  // namespace velorin
