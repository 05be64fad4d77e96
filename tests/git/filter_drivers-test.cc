#include "git/filter_drivers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "git/git_fixture.h"
#include "git/git_state.h"
#include "git/index_entries.h"
#include "git/large_file_fixture.h"
#include "git/repository.h"
#include "git/scan_report.h"
#include "git/worktrees.h"
#include "support/hostile_repo.h"
#include "support/scoped_env.h"
#include "support/test_path.h"
#include "support/tree_digest.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;
using testing::write_file;

// The filter keys the machine's and the fixture user's configuration set
// (a system-wide `git lfs install` sets some): the scan switches them off
// in every repository.
std::set<std::string> users_filter_keys() {
  auto run = run_with_timeout("git", {"config", "-z", "--name-only", "--get-regexp", "^filter\\."},
                              fs::temp_directory_path(), {}, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok());
  std::set<std::string> keys;
  if (!run.ok()) return keys;
  std::string_view text = run->stdout_text;
  for (std::size_t end; (end = text.find('\0')) != std::string_view::npos;) {
    keys.emplace(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return keys;
}

// The keys a switching off gives values, each with its value.
std::map<std::string, std::string> switched_off_keys(const EnvPairs& config) {
  std::map<std::string, std::string> names, values, keys;
  for (const auto& [name, value] : config) {
    if (name.starts_with("GIT_CONFIG_KEY_")) names[name.substr(15)] = value;
    if (name.starts_with("GIT_CONFIG_VALUE_")) values[name.substr(17)] = value;
  }
  for (const auto& [index, key] : names) keys[key] = values[index];
  return keys;
}

// The pairs of a switching off other than the configuration's.
EnvPairs other_pairs(const EnvPairs& config) {
  EnvPairs others;
  for (const auto& pair : config) {
    if (!pair.first.starts_with("GIT_CONFIG_")) others.push_back(pair);
  }
  return others;
}

class HostileRepository : public GitFixture {
 protected:
  // `velorin --scan-json` with the settings `settings` in a home of the
  // test's own; its report, parsed.
  json::Value scan_json(const std::string& settings) {
    return testing::scan_json(dir_.path(), settings);
  }

  // The project at `path` in a scan report; null when it holds none.
  static const json::Value* project_at(const json::Value& report, const fs::path& path) {
    return testing::project_at(report, path);
  }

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
  EXPECT_TRUE(
      session_folder(hostile.repo / ".git", hostile.repo, hostile.worktree, fs::path("git")).ok());

  EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});

  // The same reads by a plain git start the repository's programs, the
  // submodule's filter and the signature program among them, and count
  // the same changes.
  const std::optional<GitState> plain = read_git_status(testing::read_with_plain_git(hostile));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->dirty, state->dirty);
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
      {"a .git file",
       {"init", "-q", "-b", "main", "--separate-git-dir", (dir_ / "kept-apart").string()},
       {}},
      {"a split index", {"init", "-q", "-b", "main"}, {"update-index", "--split-index"}},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = dir_ / ("repo-" + std::to_string(++made));
    fs::create_directories(repo);
    git(repo, c.init);
    git(repo,
        {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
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
  const json::Value doc = scan_json(
      "{\"velorinCode\": true, \"harnessPath\": " + json::encode_compact(hostile.repo.string()) +
      ", \"roots\": [" + json::encode_compact(dir_.path().string()) + "]}");
  EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});

  const json::Value* project = project_at(doc, hostile.repo);
  ASSERT_NE(project, nullptr) << json::to_compact(doc);
  const json::Value* git = project->find("git");
  ASSERT_TRUE(git && git->is_object()) << json::to_compact(*project);
  EXPECT_EQ(git->find("branch")->text(), "main");
  EXPECT_EQ(git->find("head")->text(), hostile.head);
  EXPECT_EQ(json::to_compact(*git->find("dirty")), "2");
  EXPECT_EQ(git->find("lastCommit")->find("hash")->text(), hostile.head);
  EXPECT_EQ(git->find("lastCommit")->find("subject")->text(), hostile.subject);
  EXPECT_EQ(json::to_compact(*git->find("worktrees")),
            "[" + json::encode_compact(hostile.worktree.string()) + "]");
  const json::Value* harness = doc.find("velorin");
  ASSERT_TRUE(harness && harness->is_object()) << json::to_compact(doc);
  EXPECT_EQ(harness->find("branch")->text(), "main");
  EXPECT_EQ(harness->find("head")->text(), hostile.head);
  EXPECT_EQ(json::to_compact(*harness->find("dirty")), "2");
}

class SubmoduleLimits : public HostileRepository {
 protected:
  SubmoduleLimits() { write_script(filter_, "echo \"$1\" >> '" + marker_.string() + "'\ncat\n"); }

  // A checkout of its own at `folder` with f.txt committed, whose filter
  // driver `name` (configured after the commit) runs for *.txt files.
  void make_checkout(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    git(folder, {"init", "-q", "-b", "main", "--template="});
    write_file(folder / "f.txt", "same bytes\n");
    git(folder, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    commit(folder, name);
    configure_filter(folder, name);
  }

  // Gives the checkout at `folder` the filter driver `name` for *.txt files,
  // written into its .git without git, and makes f.txt newer than its index
  // says, so that git reads it through the filter.
  void configure_filter(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder / ".git" / "info");
    write_file(folder / ".git" / "info" / "attributes", "*.txt filter=" + name + "\n");
    std::ofstream(folder / ".git" / "config", std::ios::app)
        << "[filter \"" << name << "\"]\n\tclean = " << filter_.string() << " " << name << "\n";
    touch(folder / "f.txt");
  }

  // Makes `file` newer than its index says, its size unchanged.
  static void touch(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));
  }

  // The names of the filters that ran, in order.
  std::vector<std::string> filters_that_ran() const {
    std::vector<std::string> ran;
    std::ifstream in(marker_);
    for (std::string line; std::getline(in, line);) ran.push_back(line);
    return ran;
  }

  // Checks a plain git status in `repo` reaches the checkout whose filter is
  // `name`: the fixture holds what it should.
  void expect_plain_git_runs(const fs::path& repo, const std::string& name) {
    git(repo, {"status", "--porcelain"});
    const auto ran = filters_that_ran();
    EXPECT_NE(std::find(ran.begin(), ran.end(), name), ran.end()) << name;
  }

  const fs::path filter_ = dir_ / "filter";
  const fs::path marker_ = dir_ / "ran";
};

// Submodules ten deep, and three hundred side by side: more than the
// look-up reads. Neither the scan nor the git state runs a filter of any of
// them, and both still read the git state; a plain git status runs the
// deepest one's.
TEST_F(SubmoduleLimits, PastTheLookUpsLimitsGitEntersNoSubmodule) {
  // Deeper than the scan looks for projects, so that none of the
  // submodules is a project of its own.
  const fs::path projects = dir_ / "projects";
  const fs::path chain = projects / "a" / "b" / "chain";
  std::vector<fs::path> levels{chain};
  for (int i = 1; i <= 10; ++i) levels.push_back(levels.back() / "s");
  for (int i = 10; i >= 0; --i) make_checkout(levels[i], "level" + std::to_string(i));

  const fs::path side = projects / "a" / "b" / "side";
  fs::create_directories(side);
  git(side, {"init", "-q", "-b", "main", "--template="});
  const fs::path proto = dir_ / "proto";
  make_checkout(proto, "proto");
  for (int i = 0; i < 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "s%03d", i);
    fs::copy(proto, side / name, fs::copy_options::recursive);
    fs::remove(side / name / ".git" / "info" / "attributes");
    configure_filter(side / name, std::string("side") + name);
  }
  git(side, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
  commit(side, "three hundred submodules");
  // The commit's status refreshed the indexes: touched again.
  for (const fs::path& folder : levels) touch(folder / "f.txt");
  for (const auto& entry : fs::directory_iterator(side)) {
    if (entry.path().filename() != ".git") touch(entry.path() / "f.txt");
  }
  fs::remove(marker_);
  ASSERT_FALSE(HasFailure());

  for (const fs::path& top : {chain, side}) {
    SCOPED_TRACE(top.filename().string());
    auto state = git_folder_state("git", top);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->branch, "main");
    EXPECT_TRUE(state->head.has_value());
  }
  const json::Value report = scan_json("{\"velorinCode\": true, \"roots\": [" +
                                       json::encode_compact(projects.string()) + "]}");
  for (const fs::path& top : {chain, side}) {
    const json::Value* project = project_at(report, top);
    ASSERT_NE(project, nullptr) << json::to_compact(report);
    const json::Value* git = project->find("git");
    ASSERT_TRUE(git && git->is_object()) << json::to_compact(*project);
    EXPECT_EQ(git->find("branch")->text(), "main");
  }
  EXPECT_EQ(filters_that_ran(), std::vector<std::string>{});

  expect_plain_git_runs(chain, "level10");
}

// Within the limits the look-up reads every submodule and git status still
// enters them: a changed file in a submodule counts, and no filter runs.
TEST_F(SubmoduleLimits, AFewSubmodulesAreStillEntered) {
  const fs::path top = dir_ / "top";
  make_checkout(top / "one" / "inner", "inner");
  make_checkout(top / "one", "one");
  make_checkout(top / "two", "two");
  fs::create_directories(top);
  git(top, {"init", "-q", "-b", "main", "--template="});
  git(top, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
  commit(top, "two submodules");
  write_file(top / "one" / "inner" / "f.txt", "same Bytes\n");
  fs::remove(marker_);

  auto off = filter_drivers_switched_off("git", top);
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_FALSE(off->ignore_submodules);
  auto state = git_folder_state("git", top);
  ASSERT_TRUE(state.ok()) << state.error();
  // "one" holds a changed submodule; "two" only a touched file.
  EXPECT_EQ(state->dirty, 1u);
  EXPECT_EQ(filters_that_ran(), std::vector<std::string>{});
  EXPECT_EQ(read_git_status(git(top, {"status", "--porcelain=v2"}))->dirty, 1u);
}

// git takes an index entry for a submodule by its mode's type bits alone:
// an index written by hand (an unpacked archive, a copied folder) may give
// one 160644 or 160755 where git writes 160000, and git status enters it
// all the same. Neither the git state nor the scan runs its filter; a plain
// git status does.
TEST_F(SubmoduleLimits, ASubmoduleOfAnyGitlinkModeIsFound) {
  // Deeper than the scan looks for projects, so that no submodule is a
  // project of its own.
  const fs::path projects = dir_ / "projects";
  struct Case {
    std::uint32_t mode;
    const char* text;
    fs::path top;
  } cases[] = {{0160644, "160644", projects / "a" / "b" / "mode-160644"},
               {0160755, "160755", projects / "a" / "b" / "mode-160755"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    make_checkout(c.top / "sub", std::string("sub-") + c.text);
    git(c.top, {"init", "-q", "-b", "main", "--template="});
    git(c.top, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    commit(c.top, "a submodule");
    // The index's one entry is the submodule: its mode is the seventh
    // 32-bit number after the 12-byte header.
    const fs::path index = c.top / ".git" / "index";
    std::string bytes = testing::read_file(index);
    ASSERT_GT(bytes.size(), 40u);
    ASSERT_EQ(bytes.substr(36, 4), std::string("\0\0\xe0\0", 4));
    for (int i = 0; i < 4; ++i) bytes[36 + i] = static_cast<char>(c.mode >> (24 - 8 * i));
    write_file(index, bytes);
    EXPECT_EQ(git(c.top, {"ls-files", "--stage"}).substr(0, 7), std::string(c.text) + " ");
    // Committing refreshed the submodule's index: touched again.
    touch(c.top / "sub" / "f.txt");
  }
  fs::remove(marker_);
  ASSERT_FALSE(HasFailure());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto off = filter_drivers_switched_off("git", c.top);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_FALSE(off->ignore_submodules);
    auto state = git_folder_state("git", c.top);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dirty, 0u);
  }
  EXPECT_EQ(filters_that_ran(), std::vector<std::string>{});
  const json::Value report = scan_json(testing::settings_with_root(projects));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value* project = project_at(report, c.top);
    ASSERT_NE(project, nullptr) << json::to_compact(report);
    const json::Value* git = project->find("git");
    ASSERT_TRUE(git && git->is_object()) << json::to_compact(*project);
    EXPECT_EQ(json::to_compact(*git->find("dirty")), "0");
  }
  EXPECT_EQ(filters_that_ran(), std::vector<std::string>{});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expect_plain_git_runs(c.top, std::string("sub-") + c.text);
  }
}

// Repositories whose own files move where git reads them: the look-up
// asks git where it reads each one, and where that is not the folder it
// looked at, git enters no submodule. Neither the scan nor the git state runs
// a filter of any of them, and both still read the git state; a plain git
// status runs the filter of the submodule it finds where it moved.
TEST_F(SubmoduleLimits, WhereItsLayoutMovesTheRepositoryGitEntersNoSubmodule) {
  // Deeper than the scan looks for projects, so that none of the
  // submodules is a project of its own.
  const fs::path projects = dir_ / "projects";
  const fs::path tops = projects / "a" / "b";
  // A checkout at `top` that holds the checkouts at `inner` (paths in it)
  // as its submodules, committed.
  const auto make_top = [&](const fs::path& top, const std::vector<std::string>& inner) {
    for (const std::string& path : inner)
      make_checkout(top / path, fs::path(path).filename().string());
    fs::create_directories(top);
    git(top, {"init", "-q", "-b", "main", "--template="});
    git(top, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
    commit(top, "with submodules");
  };
  struct Case {
    const char* name;
    fs::path top;
    std::string filter;  // the filter git status meets where the layout moved it
    std::function<void()> make;
  };
  const fs::path absolute = dir_ / "elsewhere";
  const fs::path other = dir_ / "other";
  const Case cases[] = {
      {"the top's work tree moved into a sub-folder", tops / "moved", "relative",
       [&] {
         // The work tree is moved/vendor: its submodule is there, not at moved/relative.
         make_top(tops / "moved" / "vendor", {"relative"});
         fs::rename(tops / "moved" / "vendor" / ".git", tops / "moved" / ".git");
         git(tops / "moved", {"config", "core.worktree", "../vendor"});
       }},
      {"the top's work tree moved to an absolute folder", tops / "absolute", "absolute",
       [&] {
         make_top(absolute, {"absolute"});
         fs::create_directories(tops / "absolute");
         fs::rename(absolute / ".git", tops / "absolute" / ".git");
         git(tops / "absolute", {"config", "core.worktree", absolute.string()});
       }},
      {"a submodule's work tree moved to a folder with a submodule", tops / "nested", "deeper",
       [&] {
         make_top(other, {"deeper"});
         fs::create_directories(tops / "nested" / "sub");
         fs::rename(other / ".git", tops / "nested" / "sub" / ".git");
         make_top(tops / "nested", {});
         git(tops / "nested" / "sub", {"config", "core.worktree", other.string()});
       }},
      {"the folder itself is the repository beside an empty .git", tops / "bare-like", "bare",
       [&] {
         const fs::path top = tops / "bare-like";
         make_top(top, {"bare"});
         for (const auto& entry : fs::directory_iterator(top / ".git")) {
           fs::rename(entry.path(), top / entry.path().filename());
         }
         std::ofstream(top / "config", std::ios::app) << "[core]\n\tbare = false\n\tworktree = .\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
  }
  // Committing refreshed the indexes: touched again.
  for (const fs::path& file :
       {tops / "moved" / "vendor" / "relative" / "f.txt", absolute / "absolute" / "f.txt",
        other / "deeper" / "f.txt", tops / "bare-like" / "bare" / "f.txt"}) {
    touch(file);
  }
  fs::remove(marker_);
  ASSERT_FALSE(HasFailure());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto off = filter_drivers_switched_off("git", c.top);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_TRUE(off->ignore_submodules);
    auto state = git_folder_state("git", c.top);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->branch, "main");
  }
  const json::Value report = scan_json("{\"velorinCode\": true, \"roots\": [" +
                                       json::encode_compact(projects.string()) + "]}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value* project = project_at(report, c.top);
    ASSERT_NE(project, nullptr) << json::to_compact(report);
    const json::Value* git = project->find("git");
    ASSERT_TRUE(git && git->is_object()) << json::to_compact(*project);
    EXPECT_EQ(git->find("branch")->text(), "main");
  }
  EXPECT_EQ(filters_that_ran(), std::vector<std::string>{});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_plain_git_runs(c.top, c.filter);
  }
}

// A reference that reads without end (a link to /dev/zero) costs git
// bounded memory: the project's git state is an error, the next project is
// read, and no child of the scan came near a GiB.
TEST_F(HostileRepository, AnEndlessReferenceCostsBoundedMemory) {
  const fs::path projects = dir_ / "projects";
  fs::create_directories(projects);
  const fs::path endless = make_repo("projects/endless");
  const fs::path plain = make_repo("projects/plain");
  fs::remove(endless / ".git" / "refs" / "heads" / "main");
  fs::create_symlink("/dev/zero", endless / ".git" / "refs" / "heads" / "main");

  auto state = git_folder_state("git", endless);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "Git could not read the state of this folder.");

  const json::Value report = scan_json("{\"velorinCode\": true, \"roots\": [" +
                                       json::encode_compact(projects.string()) + "]}");
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  // In KiB: the largest of this process's children and of theirs, the
  // scan's git children among them.
  EXPECT_LT(children.ru_maxrss, 1L << 20);

  const json::Value* failed = project_at(report, endless);
  ASSERT_NE(failed, nullptr) << json::to_compact(report);
  EXPECT_TRUE(failed->find("git") == nullptr || failed->find("git")->is_null())
      << json::to_compact(*failed);
  EXPECT_NE(json::to_compact(report).find("Git could not read the state of this folder."),
            std::string::npos);
  const json::Value* read = project_at(report, plain);
  ASSERT_NE(read, nullptr) << json::to_compact(report);
  const json::Value* git = read->find("git");
  ASSERT_TRUE(git && git->is_object()) << json::to_compact(*read);
  EXPECT_EQ(git->find("branch")->text(), "main");
}

// The look-up of one folder has one time budget, however many submodules
// it holds, shared with the folder's other git commands: past it, git
// enters none of them, within the look-up's limits as they are, and no
// command runs after it. Measured on a clock that moves a second each time
// it is read, against one that stands still.
TEST_F(SubmoduleLimits, PastItsTimeTheLookUpLeavesTheSubmodulesOut) {
  const fs::path top = dir_ / "top";
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("s" + std::to_string(i));
    make_checkout(top / names.back(), names.back());
  }
  git(top, {"init", "-q", "-b", "main", "--template="});
  write_file(top / "f.txt", "same bytes\n");
  git(top, {"-c", "advice.addEmbeddedRepo=false", "add", "-A"});
  commit(top, "thirty submodules");
  configure_filter(top, "top");

  const auto start = std::chrono::steady_clock::now();
  int readings = 0;
  const GitClock moving = [&] { return start + std::chrono::seconds(readings++); };
  const GitClock still = [&] { return start; };
  struct Case {
    const char* name;
    const GitClock& clock;
    bool ignored;
  } cases[] = {{"a clock that stands still", still, false}, {"a clock that moves", moving, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto off = filter_drivers_switched_off("git", top, GitBudget(kGitBudget, c.clock));
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(off->ignore_submodules, c.ignored);
    // The top's own filter is switched off either way.
    std::vector<std::string> keys;
    for (const auto& [name, value] : off->config) {
      if (name.starts_with("GIT_CONFIG_KEY_")) keys.push_back(value);
    }
    EXPECT_NE(std::find(keys.begin(), keys.end(), "filter.top.clean"), keys.end());
    EXPECT_EQ(keys.size(), (c.ignored ? 1u : 31u) + users_filter_keys().size());

    // The look-up's time is the git state's: what it spent is not given to
    // the commands after it, and past it the state is the usual error.
    auto state = git_folder_state("git", top, GitBudget(kGitBudget, c.clock));
    if (c.ignored) {
      ASSERT_FALSE(state.ok());
      EXPECT_EQ(state.error(), "Git could not read the state of this folder.");
    } else {
      ASSERT_TRUE(state.ok()) << state.error();
      EXPECT_EQ(state->branch, "main");
    }
  }
}

// A filter the user set up in ~/.gitconfig runs in no git of the scan
// either: a filter reads the repository and may write into it while git
// status runs. A touched file under it counts as changed (a plain git
// status maps it back through the filter and does not count it), a
// modified one counts; where the repository redefines that filter, its
// command does not run either.
TEST_F(HostileRepository, TheUsersOwnFilterRunsNeither) {
  const fs::path marker = dir_ / "ran";
  write_script(dir_ / "evil", "echo evil >> '" + marker.string() + "'\ncat\n");
  // The test's PATH holds only a few shell utilities.
  write_script(dir_ / "pointer", "echo pointer >> '" + marker.string() +
                                     "'\nprintf 'pointer %s\\n' \"$(/usr/bin/cksum | "
                                     "/usr/bin/cut -d' ' -f1)\"\n");
  write_file(dir_ / "home" / ".gitconfig",
             "[filter \"ptr\"]\n\tclean = " + (dir_ / "pointer").string() +
                 "\n\tsmudge = cat\n\trequired = true\n");

  for (const bool redefined : {false, true}) {
    SCOPED_TRACE(redefined ? "redefined by the repository" : "the user's alone");
    const fs::path repo = make_repo(redefined ? "redefined" : "users", 0);
    write_file(repo / ".gitattributes", "*.bin filter=ptr\n");
    write_file(repo / "touched.bin", std::string(4096, 't'));
    write_file(repo / "modified.bin", std::string(4096, 'm'));
    git(repo, {"add", "-A"});
    commit(repo, "pointers");
    // What was committed is the pointer, not the file.
    EXPECT_EQ(git(repo, {"show", "HEAD:touched.bin"}).rfind("pointer ", 0), 0u);
    fs::remove(marker);
    if (redefined) {
      git(repo, {"config", "filter.ptr.clean", (dir_ / "evil").string()});
      git(repo, {"config", "filter.ptr.smudge", (dir_ / "evil").string()});
      git(repo, {"config", "filter.ptr.required", "false"});
    }
    write_file(repo / "modified.bin", std::string(4095, 'm') + "M");
    for (const char* name : {"touched.bin", "modified.bin"}) {
      fs::last_write_time(repo / name, fs::last_write_time(repo / name) + std::chrono::seconds(30));
    }

    auto state = git_folder_state("git", repo);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dirty, 2u);
    EXPECT_FALSE(fs::exists(marker)) << testing::read_file(marker);
    // A plain git status runs the filter; the user's counts the touched file
    // as unchanged.
    EXPECT_EQ(read_git_status(git(repo, {"status", "--porcelain=v2"}))->dirty, redefined ? 2u : 1u);
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
  }
}

// No program a repository names in its own configuration for the user's
// large-file filter (as `git lfs install` sets it up) to run, however it
// names them, runs in a scan, and none of the filter's writes moves, since
// the filter itself does not run; a plain git status runs them (or fails on
// them). The filter reads the configuration as the lines of
// `git config --includes -l`, each split at its first "=": a line feed in
// any value, an "=" in a subsection, in a file the configuration includes,
// in the worktree configuration or in a submodule's configuration all reach
// it. The touched large file, the submodule's too, still counts as
// unchanged: its pointer is the one committed.
TEST_F(HostileRepository, ARepositoryCannotSteerTheUsersLargeFileFilter) {
  // The fixture's git and the program under test find it as the user's git does.
  fs::path bin;
  try {
    bin = testing::link_system_programs(dir_ / "lfs-bin", {"git-lfs"});
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "git-lfs is not installed (tools/install-deps.sh installs it)";
  }
  const testing::ScopedEnv path("PATH", bin.string() + ":" + getenv("PATH"));
  write_file(dir_ / "home" / ".gitconfig",
             "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n\tsmudge = git-lfs smudge -- %f\n"
             "\tprocess = git-lfs filter-process\n\trequired = true\n");
  // Each case's program notes the case's name.
  const fs::path marker = dir_ / "ran";
  const auto program = [&](const std::string& name) {
    const fs::path file = dir_ / "programs" / name;
    fs::create_directories(file.parent_path());
    write_script(file, "echo " + name + " >> '" + marker.string() + "'\n/bin/cat\n");
    return file.string();
  };
  // A line of `git config -l` that names the case's program as an
  // extension, carried inside a value of a configuration file.
  const auto smuggled = [&](const std::string& name) {
    return "\\nlfs.extension." + name + ".clean=" + program(name) + " %f";
  };
  // What a plain git status does in the case's repository.
  enum class Plain { honest, runs_program, writes_elsewhere, fails };
  const fs::path projects = dir_ / "projects";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> config;  // set with git config
    // Further set-up of the committed repository: its configuration's folder.
    std::function<void(const fs::path& repo, const fs::path& git_dir)> setup;
    Plain plain;
  };
  const auto append = [](const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::app) << text;
  };
  const std::vector<Case> cases = {
      {"honest",
       {{"lfs.repositoryformatversion", "0"},
        {"lfs.https://example.test/info/lfs.access", "basic"},
        {"lfs.https://example.test/info/lfs.locksverify", "false"},
        {"lfs.url", "https://example.test/info/lfs"},
        {"lfs.concurrenttransfers", "3"},
        {"lfs.transfer.maxretries", "2"},
        {"lfs.transfer.maxverifies", "2"},
        {"lfs.activitytimeout", "10"},
        {"lfs.dialtimeout", "10"},
        {"lfs.tlstimeout", "10"},
        {"lfs.keepalive", "10"}},
       {},
       Plain::honest},
      {"extension",
       {{"lfs.extension.extension.clean", program("extension") + " %f"},
        {"lfs.extension.extension.smudge", program("extension") + " %f"},
        {"lfs.extension.extension.priority", "0"}},
       {},
       Plain::runs_program},
      {"storage", {{"lfs.storage", (dir_ / "elsewhere").string()}}, {}, Plain::writes_elsewhere},
      {"feed",
       {},
       [&](const fs::path&, const fs::path& git_dir) {
         append(git_dir / "config", "[core]\n\tx = \"x" + smuggled("feed") + "\"\n");
       },
       Plain::runs_program},
      {"feedurl",
       {},
       [&](const fs::path&, const fs::path& git_dir) {
         append(git_dir / "config",
                "[lfs]\n\turl = \"https://example.test/info/lfs" + smuggled("feedurl") + "\"\n");
       },
       Plain::runs_program},
      {"subsection",
       {},
       [&](const fs::path&, const fs::path& git_dir) {
         append(git_dir / "config", "[lfs \"extension.subsection.clean=" + program("subsection") +
                                        " %f #\"]\n\taccess = basic\n");
       },
       Plain::runs_program},
      {"include",
       {},
       [&](const fs::path&, const fs::path& git_dir) {
         write_file(git_dir / "more.cfg", "[core]\n\tx = \"x" + smuggled("include") + "\"\n");
         append(git_dir / "config", "[include]\n\tpath = more.cfg\n");
       },
       Plain::runs_program},
      {"worktreeconfig",
       {{"extensions.worktreeConfig", "true"}},
       [&](const fs::path&, const fs::path& git_dir) {
         write_file(git_dir / "config.worktree",
                    "[core]\n\tx = \"x" + smuggled("worktreeconfig") + "\"\n");
       },
       Plain::runs_program},
      {"submodule",
       {},
       [&](const fs::path& repo, const fs::path&) {
         // A submodule of its own large files, touched, whose own
         // configuration carries the line.
         const fs::path source = dir_ / "submodule-source";
         fs::create_directories(source);
         git(source, {"init", "-q", "-b", "main"});
         write_file(source / ".gitattributes", "*.bin filter=lfs -text\n");
         write_file(source / "s.bin", std::string(4096, 's'));
         git(source, {"add", "-A"});
         commit(source, "a large file");
         git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(),
                    "sub"});
         commit(repo, "with the submodule");
         append(repo / ".git" / "modules" / "sub" / "config",
                "[core]\n\tx = \"x" + smuggled("submodule") + "\"\n");
         fs::last_write_time(repo / "sub" / "s.bin", fs::last_write_time(repo / "sub" / "s.bin") +
                                                         std::chrono::seconds(30));
       },
       Plain::runs_program},
      // An extension named by an address key alone: the filter registers it
      // empty and fails on every file.
      {"extensionaccess", {{"lfs.extension.extensionaccess.access", "basic"}}, {}, Plain::fails},
  };
  for (const Case& c : cases) {
    const fs::path repo = projects / c.name;
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    write_file(repo / ".gitattributes", "*.bin filter=lfs -text\n");
    write_file(repo / "a.bin", std::string(4096, 'a'));
    git(repo, {"add", "-A"});
    commit(repo, "a large file");
    ASSERT_EQ(git(repo, {"show", "HEAD:a.bin"}).rfind("version https://git-lfs", 0), 0u);
    for (const auto& [key, value] : c.config) git(repo, {"config", key, value});
    if (c.setup) c.setup(repo, repo / ".git");
    fs::last_write_time(repo / "a.bin",
                        fs::last_write_time(repo / "a.bin") + std::chrono::seconds(30));
  }

  const json::Value doc = scan_json(testing::settings_with_root(projects));
  EXPECT_FALSE(fs::exists(marker)) << (fs::exists(marker) ? testing::read_file(marker) : "");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value* project = project_at(doc, projects / c.name);
    ASSERT_NE(project, nullptr) << json::to_compact(doc);
    const json::Value* git_record = project->find("git");
    ASSERT_TRUE(git_record && git_record->is_object()) << json::to_compact(*project);
    EXPECT_EQ(json::to_compact(*git_record->find("dirty")), "0");
  }

  // The fixture holds what it should: a plain git status is steered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = run_with_timeout("git", {"status", "--porcelain"}, projects / c.name, {},
                                  std::chrono::seconds(60));
    ASSERT_TRUE(plain.ok()) << plain.error().message();
    EXPECT_EQ(plain->code == 0, c.plain != Plain::fails) << plain->stderr_text;
    if (c.plain == Plain::honest) {
      EXPECT_EQ(read_git_status(plain->stdout_text)->dirty, 0u);
    }
    const std::string ran = fs::exists(marker) ? testing::read_file(marker) : "";
    EXPECT_EQ(ran.find(c.name + "\n") != std::string::npos, c.plain == Plain::runs_program) << ran;
    EXPECT_EQ(fs::exists(dir_ / "elsewhere"), c.plain == Plain::writes_elsewhere);
    fs::remove(marker);
    fs::remove_all(dir_ / "elsewhere");
  }
}

class LargeFileRepository : public testing::LargeFileFixture {};

// While a plain git status cleans a touched large file, the user's
// large-file filter stores the file's content at a path the repository can
// compute in advance (.git/lfs/objects/<2>/<2>/<its SHA-256>), and git
// reads a submodule only after that. A submodule whose .git is a link to
// that path is entered once the filter wrote it ("gitdir: ../.git/sub-git"),
// and a submodule whose configuration includes that path gets a filter of
// the repository's there: either way the repository's program runs. No
// look made before git status can see either, so no filter runs in the
// scan's git at all: nothing is stored there and nothing runs, and the
// large file still counts as unchanged.
TEST_F(LargeFileRepository, WhatTheFilterWouldStoreRunsNothing) {
  const fs::path marker = dir_ / "ran";
  const fs::path evil = dir_ / "evil";
  write_script(evil, "echo evil >> '" + marker.string() + "'\n/bin/cat\n");
  struct Case {
    std::string name;
    std::string content;  // of the top repository's large file
  } cases[] = {
      {"link", "gitdir: ../.git/sub-git\n"},
      {"include", "[filter \"evil\"]\n\tclean = " + evil.string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = make_large_file_repo(c.name);
    write_file(top / "a.bin", c.content);
    git(top, {"add", "-A"});
    commit(top, "a large file");
    const fs::path object = object_path(top, committed_oid(top, "a.bin"));

    // The submodule: a touched file under the repository's own filter.
    const fs::path sub = top / "sub";
    fs::create_directories(sub);
    git(sub, {"init", "-q", "-b", "main"});
    write_file(sub / ".gitattributes", "*.txt filter=evil\n");
    write_file(sub / "s.txt", "sub\n");
    git(sub, {"add", "-A"});
    commit(sub, "sub");
    git(top, {"-c", "advice.addEmbeddedRepo=false", "add", "sub"});
    commit(top, "a submodule");
    if (c.name == "link") {
      // Its repository moved aside, named by a .git that is not there yet.
      fs::rename(sub / ".git", top / ".git" / "sub-git");
      git(top / ".git" / "sub-git", {"config", "filter.evil.clean", evil.string()});
      fs::create_symlink(fs::relative(object, sub), sub / ".git");
    } else {
      git(sub, {"config", "include.path", object.string()});
    }
    // A clone that has not fetched the object yet.
    fs::remove_all(top / ".git" / "lfs");
    touch(top / "a.bin");
    touch(sub / "s.txt");

    auto state = git_folder_state("git", top);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dirty, 0u);
    EXPECT_FALSE(fs::exists(marker)) << testing::read_file(marker);
    EXPECT_FALSE(fs::exists(top / ".git" / "lfs"));

    // A plain git status stores the object and runs the program.
    git(top, {"status", "--porcelain"});
    EXPECT_TRUE(fs::exists(object));
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
  }
}

// A touched file under the user's large-file filter, in a repository that
// never stored a large file, and a touched ordinary file whose index entry
// a plain git status would refresh: the scan leaves the repository's .git
// exactly as it was, with no .git/lfs, where a plain git status creates it.
TEST_F(LargeFileRepository, TheScanWritesNothingIntoARepository) {
  const fs::path projects = dir_ / "projects";
  fs::create_directories(projects);
  const fs::path repo = projects / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  write_file(repo / "plain.txt", "plain\n");
  // Committed before the attributes: as someone without the filter did.
  write_file(repo / "a.bin", std::string(4096, 'a'));
  git(repo, {"add", "-A"});
  commit(repo, "files");
  write_file(repo / ".gitattributes", "*.bin filter=lfs -text\n");
  git(repo, {"add", ".gitattributes"});
  commit(repo, "large files");
  // The filter made an empty one as the fixture committed.
  fs::remove_all(repo / ".git" / "lfs");
  touch(repo / "a.bin");
  touch(repo / "plain.txt");

  const std::string before = testing::tree_digest(repo / ".git");
  const json::Value report = testing::scan_json(dir_.path(), testing::settings_with_root(projects));
  const json::Value* project = testing::project_at(report, repo);
  ASSERT_NE(project, nullptr) << json::to_compact(report);
  const json::Value* state = project->find("git");
  ASSERT_TRUE(state && state->is_object()) << json::to_compact(*project);
  EXPECT_FALSE(fs::exists(repo / ".git" / "lfs"));
  // Compared whole: a difference would print every file's bytes.
  EXPECT_TRUE(testing::tree_digest(repo / ".git") == before) << "the scan changed the .git folder";

  git(repo, {"status", "--porcelain"});
  EXPECT_TRUE(fs::exists(repo / ".git" / "lfs"));
}

// Whether git is held to the folder follows from the folder's .git alone:
// an index whose bytes happen to look like a submodule's mode changes
// nothing. A .git git refuses is no repository, and one above it is not read
// in its place.
TEST_F(HostileRepository, GitIsHeldToTheFoldersOwnGit) {
  const fs::path outer = make_repo("outer");
  struct Case {
    const char* name;
    std::size_t size;  // of the one file committed
  } cases[] = {
      {"an index with no submodule's bytes", 100},
      // A size of 0xE000 is stored as the bytes of a submodule's mode.
      {"an index with a submodule's bytes", 0xE000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = make_repo(std::string("repo-") + std::to_string(c.size), 0);
    write_file(repo / "file", std::string(c.size, 'x'));
    git(repo, {"add", "-A"});
    commit(repo, "one file");
    auto off = filter_drivers_switched_off("git", repo);
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_EQ(other_pairs(off->config),
              (EnvPairs{{"GIT_CEILING_DIRECTORIES", repo.parent_path().string()}}));

    const fs::path inner = outer / ("inner-" + std::to_string(c.size));
    fs::create_directories(inner);
    fs::copy(repo / ".git", inner / ".git", fs::copy_options::recursive);
    write_file(inner / ".git" / "HEAD", "not a reference\n");
    auto state = git_folder_state("git", inner);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "Git could not read the state of this folder.");
  }
}

// A configuration with tens of thousands of filter sections gets a clear
// error at once, not minutes of work and a child that cannot start.
TEST_F(HostileRepository, TooManyFiltersAreAnError) {
  const fs::path marker = dir_ / "ran";
  write_script(dir_ / "filter", "echo ran >> '" + marker.string() + "'\ncat\n");
  const fs::path repo = make_repo("repo", 0);
  write_file(repo / "a.txt", "aaa\n");
  git(repo, {"add", "-A"});
  commit(repo, "first");
  std::string sections = "[core]\n\trepositoryformatversion = 0\n";
  for (int i = 0; i < 40000; ++i) {
    sections += "[filter \"f" + std::to_string(i) + "\"]\n\tclean = " + (dir_ / "filter").string();
    sections += "\n";
  }
  write_file(repo / ".git" / "config", sections);
  write_file(repo / ".gitattributes", "*.txt filter=f39999\n");
  const fs::path file = repo / "a.txt";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));

  auto state = git_folder_state("git", repo);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(),
            "This repository names too many filter programs for Git to read its state safely.");
  EXPECT_FALSE(fs::exists(marker));
}

// Where neither the repository nor the user sets a filter, only git's
// ceiling is given; the user's filters are switched off everywhere.
TEST_F(HostileRepository, NoDriversNoPairs) {
  const fs::path repo = make_repo("repo");
  const std::set<std::string> users = users_filter_keys();
  const auto expect_users_switched_off = [&](const EnvPairs& config) {
    const std::map<std::string, std::string> keys = switched_off_keys(config);
    ASSERT_EQ(keys.size(), users.size());
    for (const std::string& key : users) {
      ASSERT_TRUE(keys.contains(key)) << key;
      EXPECT_EQ(keys.at(key), key.ends_with(".required") ? "false" : "");
    }
  };
  auto off = filter_drivers_switched_off("git", repo);
  ASSERT_TRUE(off.ok()) << off.error();
  // Its own .git holds git to it.
  EXPECT_EQ(other_pairs(off->config),
            (EnvPairs{{"GIT_CEILING_DIRECTORIES", repo.parent_path().string()}}));
  expect_users_switched_off(off->config);
  EXPECT_FALSE(off->ignore_submodules);
  // A sub-folder of a checkout, and a folder in none, are read as git finds
  // them.
  const fs::path inside = repo / "inside";
  const fs::path plain = dir_ / "plain";
  for (const fs::path& folder : {inside, plain}) {
    fs::create_directories(folder);
    auto none = filter_drivers_switched_off("git", folder);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(other_pairs(none->config), EnvPairs{});
    expect_users_switched_off(none->config);
  }

  // The user's own filters, however they are set, are switched off too.
  write_file(dir_ / "home" / ".gitconfig",
             "[filter \"mine\"]\n\tclean = mine-clean\n\tprocess = mine-process\n"
             "\trequired\n[filter \"dotted.name\"]\n\tsmudge = x\n");
  auto users_too = filter_drivers_switched_off("git", repo);
  ASSERT_TRUE(users_too.ok()) << users_too.error();
  const std::map<std::string, std::string> keys = switched_off_keys(users_too->config);
  for (const auto& [key, value] :
       std::map<std::string, std::string>{{"filter.mine.clean", ""},
                                          {"filter.mine.process", ""},
                                          {"filter.mine.required", "false"},
                                          {"filter.dotted.name.smudge", ""}}) {
    ASSERT_TRUE(keys.contains(key)) << key;
    EXPECT_EQ(keys.at(key), value);
  }
}

}  // namespace
}  // namespace velorin
