#include "scan/project_stage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "git/git_fixture.h"
#include "git/run_git.h"
#include "platform/proc.h"
#include "support/blocking_repos.h"
#include "support/eventually.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(InspectProjects, ResultsComeInIdOrderWhateverTheWorkers) {
  TempDir dir;
  // Discovery order differs from id order; "B" sorts before "a" in bytes,
  // and two roots both hold an "x".
  std::vector<ProjectCandidate> candidates;
  for (std::string id : {"x", "a", "B", "x", "a/b", "m"}) {
    const fs::path root = dir / (candidates.size() == 3 ? "second" : "first");
    write_file(root / id / "AGENTS.md", "Devices: " + root.filename().string() + "\n");
    candidates.push_back(
        {id, fs::path(id).filename().string(), root / id, root, std::nullopt, ProjectKind::Folder});
  }
  Classifier classifier = new_classifier(dir / "home", dir / "harness", {});
  ProjectScanInputs inputs;
  inputs.home = dir / "home";
  inputs.classification = &classifier;
  for (std::size_t workers : {1u, 3u, 16u}) {
    SCOPED_TRACE(workers);
    std::vector<InspectedProject> results = inspect_projects(candidates, inputs, workers);
    std::vector<std::string> order;
    for (const auto& r : results) order.push_back(r.project.id + "@" + *r.project.devices);
    EXPECT_EQ(order, (std::vector<std::string>{"B@first", "a@first", "a/b@first", "m@first",
                                               "x@first", "x@second"}));
    ASSERT_EQ(results[0].findings.size(), 1u);
    EXPECT_EQ(results[0].findings.findings()[0].id, "project:B|projectInstructions|AGENTS.md");
  }
  EXPECT_TRUE(inspect_projects({}, inputs).empty());
}

// Every project may add the same share of the scan's limit: a project with
// many entries cannot take what a later one needs, and what each shows is
// the same whichever worker reaches it first.
TEST(InspectProjects, EachProjectKeepsItsShareOfTheScansLimitWhateverTheWorkers) {
  TempDir dir;
  auto servers = [](std::size_t count) {
    std::string text = "{\"mcpServers\": {";
    for (std::size_t n = 0; n < count; ++n) {
      text += (n == 0 ? "\"s" : ", \"s") + std::to_string(n) + "\": {\"command\": \"x\"}";
    }
    return text + "}}";
  };
  std::vector<ProjectCandidate> candidates;
  for (const auto& [id, count] : {std::pair{"big", 200}, std::pair{"small", 3}}) {
    write_file(dir / "code" / id / ".mcp.json", servers(count));
    candidates.push_back(
        {id, id, dir / "code" / id, dir / "code", std::nullopt, ProjectKind::Folder});
  }
  Classifier classifier = new_classifier(dir / "home", dir / "harness", {});
  ProjectScanInputs inputs;
  inputs.home = dir / "home";
  inputs.classification = &classifier;
  inputs.entry_share = 40 * kEntryWeight;
  std::optional<std::size_t> big_shown;
  for (std::size_t workers : {1u, 2u, 16u}) {
    SCOPED_TRACE(workers);
    const std::vector<InspectedProject> results = inspect_projects(candidates, inputs, workers);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].project.items.size(), 3u);
    const std::size_t shown = results[0].project.items.size();
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, 40u);
    if (big_shown) {
      EXPECT_EQ(shown, *big_shown);
    }
    big_shown = shown;
  }
}

TEST(RecordRootProblems, OneScanErrorPerProblem) {
  FindingList findings;
  record_root_problems(findings, {{"/nope/code", "the folder does not exist"}});
  ASSERT_EQ(findings.size(), 1u);
  const Finding& f = findings.findings()[0];
  EXPECT_EQ(f.id, "global|scanError|roots//nope/code");
  EXPECT_EQ(f.title, "Could not scan /nope/code for projects");
  EXPECT_NE(f.detail.find("the folder does not exist"), std::string::npos);
  EXPECT_EQ(f.paths, (std::vector<std::string>{"/nope/code"}));
}

// The git pool: git is looked up once whatever the threads, each repository
// and worktree read lands in its candidate's slot whatever order they came
// in, with the version read beside the git state (the tag when nothing
// else gives one), and plain folders are left to the inspection.
class GitReadsAhead : public testing::GitFixture {
 protected:
  // A repository whose git status waits without end: a pipe where git reads
  // its excludes.
  fs::path make_waiting_repo(std::string_view name) {
    const fs::path repo = make_repo(name);
    fs::remove(repo / ".git" / "info" / "exclude");
    testing::make_fifo(repo / ".git" / "info" / "exclude");
    return repo;
  }
};

TEST_F(GitReadsAhead, ReadsRepositoriesInTheirSlotsAndLooksGitUpOnce) {
  const fs::path tagged = make_repo("tagged");
  git(tagged, {"tag", "v1.4.0"});
  const fs::path versioned = make_repo("versioned");
  write_file(versioned / "package.json", R"({"version": "2.0.0"})");
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  const fs::path broken = dir_ / "broken";
  write_file(broken / ".git/HEAD", "not a repository\n");

  std::vector<ProjectCandidate> candidates = {
      {"plain", "plain", plain, dir_.path(), std::nullopt, ProjectKind::Folder},
      {"tagged", "tagged", tagged, dir_.path(), std::nullopt, ProjectKind::Repo},
      {"broken", "broken", broken, dir_.path(), std::nullopt, ProjectKind::Repo},
      {"versioned", "versioned", versioned, dir_.path(), std::nullopt, ProjectKind::Repo},
  };
  std::atomic<int> lookups = 0;
  ProjectGitReads reads(
      [&]() -> std::optional<fs::path> {
        ++lookups;
        return fs::path("git");
      },
      3);
  for (std::size_t i : {3u, 1u, 0u, 2u}) reads.add(i, candidates[i]);
  std::vector<ProjectReadAhead> ahead = reads.take(candidates.size() + 1);
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(reads.git(), fs::path("git"));
  ASSERT_EQ(ahead.size(), 5u);

  EXPECT_FALSE(ahead[0].git.has_value());
  EXPECT_FALSE(ahead[0].version.has_value());

  ASSERT_TRUE(ahead[1].git && *ahead[1].git) << ahead[1].git->error();
  EXPECT_EQ((*ahead[1].git)->branch, "main");
  ASSERT_TRUE(ahead[1].version && *ahead[1].version);
  EXPECT_EQ((*ahead[1].version)->value, "v1.4.0");
  EXPECT_EQ((*ahead[1].version)->source, "tag");

  ASSERT_TRUE(ahead[2].git.has_value());
  EXPECT_FALSE(ahead[2].git->ok());
  EXPECT_FALSE(ahead[2].version.has_value());

  ASSERT_TRUE(ahead[3].version && *ahead[3].version);
  EXPECT_EQ((*ahead[3].version)->value, "2.0.0");
  EXPECT_EQ((*ahead[3].version)->source, "package.json");

  // Past the candidates: nothing read.
  EXPECT_FALSE(ahead[4].git.has_value());
}

TEST_F(GitReadsAhead, AFailedLookupIsRaisedByTake) {
  ProjectGitReads reads([]() -> std::optional<fs::path> { throw std::runtime_error("no PATH"); },
                        2);
  reads.add(0, {"r", "r", make_repo("r"), dir_.path(), std::nullopt, ProjectKind::Repo});
  EXPECT_THROW(reads.take(1), std::runtime_error);
}

// A project whose git waits without end (a pipe where git reads its
// excludes) gets the usual error once its git budget is spent, and the
// pool reads the other projects as ever.
TEST_F(GitReadsAhead, ASlowProjectEndsWithinItsBudgetAndTheOthersAreRead) {
  const fs::path slow = make_waiting_repo("slow");
  const fs::path plain = make_repo("plain");
  const std::vector<ProjectCandidate> candidates = {
      {"slow", "slow", slow, dir_.path(), std::nullopt, ProjectKind::Repo},
      {"plain", "plain", plain, dir_.path(), std::nullopt, ProjectKind::Repo},
  };
  // Time enough for the plain one's few git runs on a loaded machine.
  ProjectGitReads reads([]() -> std::optional<fs::path> { return fs::path("git"); }, 2,
                        {.budget = std::chrono::seconds(5)});
  for (std::size_t i = 0; i < candidates.size(); ++i) reads.add(i, candidates[i]);
  std::vector<ProjectReadAhead> ahead = reads.take(candidates.size());

  ASSERT_TRUE(ahead[0].git.has_value());
  ASSERT_FALSE(ahead[0].git->ok());
  EXPECT_EQ(ahead[0].git->error(), "Git could not read the state of this folder.");
  EXPECT_FALSE(ahead[0].version.has_value());
  ASSERT_TRUE(ahead[1].git && *ahead[1].git) << ahead[1].git->error();
  EXPECT_EQ((*ahead[1].git)->branch, "main");
}

// A repository whose git waits holds no thread of the pool for long: with
// one thread, a plain repository queued behind a waiting one is read while
// it still waits.
TEST_F(GitReadsAhead, AProjectWhoseGitWaitsHoldsNoneQueuedBehindIt) {
  const fs::path slow = make_repo("slow");
  const fs::path plain = make_repo("plain");
  const fs::path release = dir_ / "release";
  const fs::path wrapper = dir_ / "bin" / "git";
  fs::create_directories(wrapper.parent_path());
  // git in the slow repository waits until the test releases it.
  write_script(wrapper, "case \"$(pwd -P)\" in " + slow.string() + ")\n  until [ -e '" +
                            release.string() + "' ]; do sleep 0.05; done;;\nesac\n" +
                            "echo \"$(pwd -P) $*\" >> \"$0.log\"\nexec git \"$@\"\n");
  ProjectGitReads reads(
      [&]() -> std::optional<fs::path> { return wrapper; }, 1,
      {.budget = std::chrono::hours(1), .slow_after = std::chrono::milliseconds(200)});
  reads.add(0, {"slow", "slow", slow, dir_.path(), std::nullopt, ProjectKind::Repo});
  reads.add(1, {"plain", "plain", plain, dir_.path(), std::nullopt, ProjectKind::Repo});

  // The slow one's git logs nothing before its release.
  const auto plain_read = [&] {
    return testing::read_file(wrapper.string() + ".log").find("worktree list") != std::string::npos;
  };
  EXPECT_TRUE(testing::eventually(plain_read));
  write_file(release, "");
  std::vector<ProjectReadAhead> ahead = reads.take(2);
  for (const ProjectReadAhead& read : ahead) {
    ASSERT_TRUE(read.git && *read.git) << read.git->error();
    EXPECT_EQ((*read.git)->branch, "main");
  }
}

// However many repositories make git wait, the pool's git ends: past the
// stage's bound a read has only the time a quick one needs, and a waiting
// repository gets the usual error while the others still read.
TEST_F(GitReadsAhead, PastTheStagesBoundAReadHasLittleTime) {
  const fs::path slow = make_waiting_repo("slow");
  const fs::path plain = make_repo("plain");
  // Time enough for the plain one's few git runs on a loaded machine.
  ProjectGitReads reads([]() -> std::optional<fs::path> { return fs::path("git"); }, 2,
                        {.budget = std::chrono::hours(1),
                         .slow_after = std::chrono::seconds(5),
                         .stage_bound = std::chrono::milliseconds(0)});
  reads.add(0, {"slow", "slow", slow, dir_.path(), std::nullopt, ProjectKind::Repo});
  reads.add(1, {"plain", "plain", plain, dir_.path(), std::nullopt, ProjectKind::Repo});
  std::vector<ProjectReadAhead> ahead = reads.take(2);

  ASSERT_TRUE(ahead[0].git.has_value());
  ASSERT_FALSE(ahead[0].git->ok());
  EXPECT_EQ(ahead[0].git->error(), "Git could not read the state of this folder.");
  ASSERT_TRUE(ahead[1].git && *ahead[1].git) << ahead[1].git->error();
  EXPECT_EQ((*ahead[1].git)->branch, "main");
}

// However many reads turn slow, the scan's gits together have one memory
// bound: as many reads as the pool has threads run their gits with the full
// bound, each read beside them with the small one. With 64 repositories
// whose git status waits, all 64 gits wait at once, and their bounds add up
// to no more than that, where each would once have had the full bound.
TEST_F(GitReadsAhead, SixtyFourSlowReadsShareOneMemoryBound) {
  constexpr int kSlow = 64;
  std::vector<fs::path> fifos;
  for (int i = 0; i < kSlow; ++i) {
    fifos.push_back(make_waiting_repo("slow-" + std::to_string(i)) / ".git" / "info" / "exclude");
  }
  const GitReadLimits limits{.budget = std::chrono::hours(1),
                             .slow_after = std::chrono::milliseconds(100),
                             .max_slow = kSlow};
  constexpr std::size_t kWorkers = 2;
  ProjectGitReads reads([]() -> std::optional<fs::path> { return fs::path("git"); }, kWorkers,
                        limits);
  for (int i = 0; i < kSlow; ++i) {
    const fs::path repo =
        fifos[static_cast<std::size_t>(i)].parent_path().parent_path().parent_path();
    reads.add(static_cast<std::size_t>(i),
              {"slow", "slow", repo, dir_.path(), std::nullopt, ProjectKind::Repo});
  }
  std::vector<pid_t> waiting;
  EXPECT_TRUE(testing::eventually(
      [&] {
        waiting = testing::status_gits_in(dir_.path());
        return waiting.size() == kSlow;
      },
      std::chrono::seconds(120)))
      << waiting.size() << " gits wait";

  // Each git's bound, as the kernel holds it.
  std::uint64_t total = 0;
  std::size_t full = 0;
  for (const pid_t pid : waiting) {
    const std::string limits_text =
        testing::read_file(fs::path("/proc") / std::to_string(pid) / "limits");
    const std::size_t at = limits_text.find("Max data size");
    ASSERT_NE(at, std::string::npos) << limits_text;
    const std::uint64_t bound = std::stoull(limits_text.substr(at + 13));
    EXPECT_TRUE(bound == kGitDataLimit || bound == limits.beside_readers_data_limit) << bound;
    if (bound == kGitDataLimit) ++full;
    total += bound;
  }
  EXPECT_LE(full, kWorkers);
  EXPECT_LE(total,
            kWorkers * kGitDataLimit + (limits.max_slow + 1) * limits.beside_readers_data_limit);

  // Released, each read ends with its record: a git that opens its pipe
  // only now is released the next time round.
  std::atomic<bool> taken{false};
  std::thread releaser([&] {
    while (!taken) {
      for (const fs::path& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<ProjectReadAhead> ahead = reads.take(kSlow);
  taken = true;
  releaser.join();
  for (const ProjectReadAhead& read : ahead) {
    ASSERT_TRUE(read.git && *read.git) << read.git->error();
  }
}

// The data bound of a running git as the kernel holds it; none once it
// is gone.
std::optional<std::uint64_t> data_bound_of(pid_t pid) {
  std::string limits;
  try {
    limits = testing::read_file(fs::path("/proc") / std::to_string(pid) / "limits");
  } catch (...) {
    return std::nullopt;
  }
  const std::size_t at = limits.find("Max data size");
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(limits.substr(at + 13));
}

// A checkout of 200,000 files needs more than the small bound of a read
// beside the pool's readers: git status cannot start its threads under it.
// Read by the scan's own thread while the pool's one thread is busy, it is
// read with the full bound at once; read by a thread started beside a slow
// read, with the small bound, it is read once more with the full one as
// soon as the slow read frees it. Either way its state is read. The files
// are entries of the index outside a sparse checkout, so that the fixture
// is quick to make; git status waits where it reads its excludes, so that
// the test sees its bound.
TEST_F(GitReadsAhead, ALargeCheckoutIsReadWithTheFullBound) {
  const fs::path large = make_repo("large", 0);
  write_file(dir_ / "empty", "");
  std::string blob = git(large, {"hash-object", "-w", (dir_ / "empty").string()});
  if (!blob.empty()) blob.pop_back();
  {
    std::string entries;
    for (int folder = 0; folder < 200; ++folder) {
      for (int file = 0; file < 1000; ++file) {
        char path[32];
        std::snprintf(path, sizeof path, "d%03d/f%04d", folder, file);
        entries += "100644 " + blob + "\t" + path + "\n";
      }
    }
    write_file(dir_ / "entries", entries);
  }
  auto added = run_with_timeout(
      testing::system_program("sh").string(),
      {"-c", "exec git update-index --index-info < \"$1\"", "sh", (dir_ / "entries").string()},
      large, {{"GIT_CONFIG_NOSYSTEM", "1"}}, std::chrono::seconds(120));
  ASSERT_TRUE(added.ok() && added->code == 0) << (added.ok() ? added->stderr_text : "");
  commit(large, "200,000 files");
  git(large, {"sparse-checkout", "set", "--no-cone", "/none"});
  fs::remove(large / ".git" / "info" / "exclude");
  testing::make_fifo(large / ".git" / "info" / "exclude");
  const fs::path large_fifo = large / ".git" / "info" / "exclude";
  ASSERT_FALSE(HasFailure());

  // A status git in the large checkout that runs with the full bound.
  const auto read_with_full_bound = [&] {
    for (const pid_t pid : testing::status_gits_in(large)) {
      if (data_bound_of(pid) == kGitDataLimit) return true;
    }
    return false;
  };
  const auto release = [](const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  };

  for (const bool by_the_scans_thread : {true, false}) {
    SCOPED_TRACE(by_the_scans_thread ? "the scan's own thread" : "a thread beside a slow read");
    const fs::path busy = make_waiting_repo(by_the_scans_thread ? "busy-1" : "busy-2");
    const fs::path busy_fifo = busy / ".git" / "info" / "exclude";
    // Beside a slow read a thread starts at once; otherwise never.
    const GitReadLimits limits{
        .budget = std::chrono::hours(1),
        .slow_after = by_the_scans_thread ? std::chrono::hours(1) : std::chrono::milliseconds(0)};
    ProjectGitReads reads([]() -> std::optional<fs::path> { return fs::path("git"); }, 1, limits);
    reads.add(0, {"busy", "busy", busy, dir_.path(), std::nullopt, ProjectKind::Repo});
    ASSERT_TRUE(testing::eventually([&] { return !testing::status_gits_in(busy).empty(); }))
        << "the pool's thread never got busy";
    reads.add(1, {"large", "large", large, dir_.path(), std::nullopt, ProjectKind::Repo});

    std::atomic<bool> taken{false};
    std::atomic<bool> seen{false};
    std::thread observer([&] {
      if (!by_the_scans_thread) {
        // The read beside the slow one has started: the slow one ends.
        EXPECT_TRUE(
            testing::eventually([&] { return !testing::processes_working_in(large).empty(); },
                                std::chrono::minutes(2)));
        while (!testing::status_gits_in(busy).empty() && !taken) {
          release(busy_fifo);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      // By the scan's thread, while the pool's thread is still busy.
      seen = testing::eventually(read_with_full_bound, std::chrono::minutes(2));
      while (!taken) {
        release(busy_fifo);
        release(large_fifo);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::vector<ProjectReadAhead> ahead;
    if (by_the_scans_thread) {
      ahead = reads.take(2);
    } else {
      EXPECT_TRUE(testing::eventually([&] { return seen.load(); }, std::chrono::minutes(3)));
      ahead = reads.take(2);
    }
    taken = true;
    observer.join();
    EXPECT_TRUE(seen);
    for (const ProjectReadAhead& read : ahead) {
      ASSERT_TRUE(read.git && *read.git) << read.git->error();
      EXPECT_EQ((*read.git)->dirty, 0u);
    }
  }
}

// `velorin --scan-json` as a child on a fixture home with two project roots.
class ScanJsonProjects : public testing::GitFixture {
 protected:
  fs::path home() const { return dir_ / "home"; }

  std::string scan() {
    const EnvPairs env = {{"HOME", home().string()},
                          {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                          {"XDG_DATA_HOME", (dir_ / "data").string()},
                          {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                          {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                          // git alone, and no system folder of agents' tools.
                          {"PATH", testing::link_system_programs(dir_ / "bin", {"git"}).string()},
                          {testing::kSystemToolFoldersVariable, (dir_ / "system-tools").string()},
                          {"SHELL", "/bin/false"},
                          {"LANG", "C"},
                          {"LC_ALL", "C"}};
    fs::create_directories(dir_ / "runtime");
    auto run = run_with_timeout(std::string(VELORIN_BINARY_DIR) + "/velorin", {"--scan-json"},
                                dir_.path(), env, std::chrono::seconds(120));
    EXPECT_TRUE(run.ok());
    if (!run.ok()) return {};
    EXPECT_EQ(run->code, 0) << run->stderr_text;
    return run->stdout_text;
  }
};

const json::Value* by_id(const json::Value& list, std::string_view id) {
  for (const json::Value& v : list.items()) {
    if (v.find("id") && v.find("id")->text() == id) return &v;
  }
  return nullptr;
}

std::string compact(const json::Value* v) {
  return v ? json::to_compact(*v) : "missing";
}

TEST_F(ScanJsonProjects, ListsProjectsOfBothRootsInIdOrder) {
  const fs::path code = home() / "code";
  const fs::path app = code / "app";
  const fs::path packages = app / "packages";
  write_file(dir_ / "config" / VELORIN_BUILD_IDENTIFIER / "settings.json",
             "{\"velorinCode\": true, \"roots\": [\"~/code/\", \"" + packages.string() + "\"]}");
  // A repository with a tag and CLAUDE.md that only imports AGENTS.md.
  write_file(app / "AGENTS.md", "# App\nDevices: Mac mini\niPhone 15\n- notes\n");
  write_file(app / "CLAUDE.md", "@AGENTS.md\n");
  git(app, {"init", "-q", "-b", "main"});
  git(app, {"add", "AGENTS.md", "CLAUDE.md"});
  commit(app, "first");
  git(app, {"tag", "v2.0.0"});
  // Nested in app; its CLAUDE.md adds Claude-only text; package.json is
  // broken, so Cargo.toml gives the version.
  write_file(app / "web/AGENTS.md", "Dispositivos: Linux\n");
  write_file(app / "web/CLAUDE.md", "# Claude only\n@AGENTS.md\n");
  write_file(app / "web/package.json", "{ broken");
  write_file(app / "web/Cargo.toml", "[package]\nversion = \"0.3.1\"\n");
  // Four levels below ~/code: only the second root reaches it.
  write_file(packages / "libs/core/CLAUDE.md", "Claude rules\n");

  const std::string first = scan();
  auto doc = json::parse(first);
  ASSERT_TRUE(doc.ok()) << first;
  const json::Value* projects = doc->find("projects");
  ASSERT_NE(projects, nullptr);
  std::vector<std::string> ids;
  for (const json::Value& p : projects->items()) ids.push_back(p.find("id")->text());
  EXPECT_EQ(ids, (std::vector<std::string>{"app", "app/web", "libs/core"}));

  const std::string code_root = (home() / "code/").string();
  const json::Value* p_app = by_id(*projects, "app");
  ASSERT_NE(p_app, nullptr);
  EXPECT_EQ(p_app->find("kind")->text(), "repo");
  EXPECT_TRUE(p_app->find("parentId")->is_null());
  EXPECT_EQ(p_app->find("root")->text(), code_root);
  EXPECT_EQ(p_app->find("path")->text(), app.string());
  EXPECT_EQ(p_app->find("devices")->text(), "Mac mini iPhone 15");
  EXPECT_EQ(compact(p_app->find("version")), R"({"value":"v2.0.0","source":"tag"})");
  ASSERT_TRUE(p_app->find("git")->is_object());
  EXPECT_EQ(p_app->find("git")->find("branch")->text(), "main");

  const json::Value* p_web = by_id(*projects, "app/web");
  ASSERT_NE(p_web, nullptr);
  EXPECT_EQ(p_web->find("kind")->text(), "nested");
  EXPECT_EQ(p_web->find("parentId")->text(), "app");
  EXPECT_EQ(p_web->find("devices")->text(), "Linux");
  EXPECT_TRUE(p_web->find("git")->is_null());
  EXPECT_EQ(compact(p_web->find("version")), R"({"value":"0.3.1","source":"Cargo.toml"})");

  const json::Value* p_core = by_id(*projects, "libs/core");
  ASSERT_NE(p_core, nullptr);
  EXPECT_EQ(p_core->find("kind")->text(), "folder");
  EXPECT_EQ(p_core->find("root")->text(), packages.string());
  EXPECT_TRUE(p_core->find("devices")->is_null());
  EXPECT_TRUE(p_core->find("version")->is_null());

  const json::Value* findings = doc->find("findings");
  ASSERT_NE(findings, nullptr);
  const json::Value* only = by_id(*findings, "project:app|claudeShadowsAgents|AGENTS.md");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->find("title")->text(), "CLAUDE.md in app only imports AGENTS.md");
  const json::Value* extra = by_id(*findings, "project:app/web|claudeShadowsAgents|AGENTS.md");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->find("title")->text(),
            "CLAUDE.md in web imports AGENTS.md and adds Claude-only text");
  ASSERT_NE(by_id(*findings, "project:app|projectInstructions|AGENTS.md"), nullptr);

  // A second run reports the same, apart from when and how long.
  auto second = json::parse(scan());
  ASSERT_TRUE(second.ok());
  for (json::Value* d : {&*doc, &*second}) {
    std::erase_if(d->members(), [](const json::Member& m) {
      return m.key == "scannedAt" || m.key == "durationMs";
    });
  }
  EXPECT_EQ(json::to_compact(*doc), json::to_compact(*second));
}

// The report of a project's skills and configuration files, with named
// pipes where the agents expect files: the scan neither opens nor waits for
// them.
TEST_F(ScanJsonProjects, ReportsSkillsAndConfigurationFilesWithoutOpeningPipes) {
  const fs::path app = home() / "code/app";
  write_file(dir_ / "config" / VELORIN_BUILD_IDENTIFIER / "settings.json",
             "{\"velorinCode\": true, \"roots\": [\"~/code\"]}");
  write_file(app / "AGENTS.md", "Devices: Pi\n");
  write_file(app / ".claude/skills/review/SKILL.md", "---\ndescription: Reviews\n---\n");
  write_file(app / ".claude/skills/review/target/big", "ignored");
  ASSERT_EQ(::mkfifo((app / ".claude/skills/review/pipe").c_str(), 0600), 0);
  fs::create_directories(app / ".claude/skills/piped");
  ASSERT_EQ(::mkfifo((app / ".claude/skills/piped/SKILL.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((app / ".mcp.json").c_str(), 0600), 0);
  fs::create_directories(app / ".omp");
  ASSERT_EQ(::mkfifo((app / ".omp/config.yml").c_str(), 0600), 0);
  write_file(
      app / ".codex/config.toml",
      "model = \"o3\"\n\n[mcp_servers.docs]\nurl = \"https://k:secret-9@docs.example/mcp\"\n");

  auto doc = json::parse(scan());
  ASSERT_TRUE(doc.ok());
  const json::Value* project = by_id(*doc->find("projects"), "app");
  ASSERT_NE(project, nullptr);
  std::vector<std::string> items;
  for (const json::Value& item : project->find("items")->items()) {
    items.push_back(item.find("id")->text());
  }
  EXPECT_EQ(items,
            (std::vector<std::string>{"project:app|AGENTS.md", "project:app|.claude/skills/piped",
                                      "project:app|.claude/skills/review",
                                      "project:app|.codex/config.toml#mcp:docs",
                                      "project:app|.codex/config.toml#settings"}));
  const json::Value* review = by_id(*project->find("items"), "project:app|.claude/skills/review");
  EXPECT_EQ(review->find("description")->text(), "Reviews");
  const json::Value* docs =
      by_id(*project->find("items"), "project:app|.codex/config.toml#mcp:docs");
  EXPECT_EQ(docs->find("description")->text(), "Remote server at docs.example");

  const json::Value* findings = doc->find("findings");
  const json::Value* blind = by_id(*findings, "project:app|blindSpot|.claude/skills");
  ASSERT_NE(blind, nullptr);
  EXPECT_EQ(blind->find("title")->text(),
            "Codex cannot see app's skills: they are only in .claude/skills");
  const json::Value* pipe = by_id(*findings, "project:app|scanError|.mcp.json");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->find("title")->text(), "Could not read .mcp.json in app");
  ASSERT_NE(by_id(*findings, "project:app|projectMcp|.codex/config.toml#mcp"), nullptr);
  ASSERT_NE(by_id(*findings, "project:app|projectSettings|.codex/config.toml#settings"), nullptr);
  EXPECT_EQ(by_id(*findings, "project:app|projectSettings|.omp/config.yml#settings"), nullptr);
  EXPECT_EQ(json::to_compact(*doc).find("secret-9"), std::string::npos);
}

}  // namespace
}  // namespace velorin
