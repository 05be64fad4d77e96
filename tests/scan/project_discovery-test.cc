#include "scan/project_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct Seen {
  std::string id;
  ProjectKind kind;
  std::optional<std::string> parent;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.id << " " << json::enum_name(s.kind) << " parent=" << s.parent.value_or("-");
}

std::vector<Seen> seen(const ProjectDiscovery& found) {
  std::vector<Seen> out;
  for (const auto& c : found.candidates) out.push_back({c.id, c.kind, c.parent_id});
  return out;
}

// One tree holding the cases that decide what is a project, of which kind
// and under which parent, compared as a whole so order matters too.
TEST(FindProjects, KindsParentsDepthAndPrunedFolders) {
  TempDir dir;
  const fs::path root = dir / "code";
  fs::create_directories(root / ".git");  // the root itself is never a candidate
  fs::create_directories(root / "a/.git");
  write_file(root / "a/b/AGENTS.md", "x");         // nested in a
  fs::create_directories(root / "a/b/c/.claude");  // nested in a/b, the nearest
  fs::create_directories(root / "a/b/c/d/.git");   // depth 4: never found
  fs::create_directories(root / "r/.git");
  fs::create_directories(root / "r/inner/.git");        // a repo inside keeps its kind
  write_file(root / "w/.git", "gitdir: /elsewhere\n");  // linked worktree
  fs::create_directories(root / "dl");
  fs::create_symlink("missing", root / "dl/.git");  // dangling .git link: worktree
  fs::create_directories(root / "dc");
  fs::create_symlink("missing.md", root / "dc/CLAUDE.md");  // dangling marker: nothing
  write_file(root / "Build/x/AGENTS.md", "x");              // only lower-case names are pruned
  write_file(root / "build/y/AGENTS.md", "x");
  write_file(root / "node_modules/z/AGENTS.md", "x");
  fs::create_directories(root / ".hidden/.git");
  fs::create_directory_symlink(root / "r", root / "link-to-r");  // links are not followed
  write_file(root / "f/CLAUDE.md", "x");
  write_file(root / "plain/readme.txt", "nothing");
  fs::create_directories(root / "app/.git");  // names that differ in case only are siblings
  write_file(root / "App/AGENTS.md", "x");

  ProjectDiscovery found = find_projects({root});
  EXPECT_TRUE(found.problems.empty());
  const std::vector<Seen> expected = {
      {"App", ProjectKind::Folder, std::nullopt},  {"Build/x", ProjectKind::Folder, std::nullopt},
      {"a", ProjectKind::Repo, std::nullopt},      {"a/b", ProjectKind::Nested, "a"},
      {"a/b/c", ProjectKind::Nested, "a/b"},       {"app", ProjectKind::Repo, std::nullopt},
      {"dl", ProjectKind::Worktree, std::nullopt}, {"f", ProjectKind::Folder, std::nullopt},
      {"r", ProjectKind::Repo, std::nullopt},      {"r/inner", ProjectKind::Repo, "r"},
      {"w", ProjectKind::Worktree, std::nullopt},
  };
  EXPECT_EQ(seen(found), expected);
  ASSERT_FALSE(found.candidates.empty());
  const ProjectCandidate& first = found.candidates[2];
  EXPECT_EQ(first.name, "a");
  EXPECT_EQ(first.path, root / "a");
  EXPECT_EQ(first.root, root);
}

// A root inside another root's tree reports nothing twice; the first root
// in the list wins, and ids are relative to the root that found them.
TEST(FindProjects, OverlappingAndSiblingRoots) {
  TempDir dir;
  write_file(dir / "code/web/app/AGENTS.md", "x");
  write_file(dir / "work/app/AGENTS.md", "x");
  ProjectDiscovery found =
      find_projects({dir / "code", dir / "code/web", dir / "work", dir / "code/"});
  EXPECT_TRUE(found.problems.empty());
  ASSERT_EQ(found.candidates.size(), 2u);
  EXPECT_EQ(found.candidates[0].id, "web/app");
  EXPECT_EQ(found.candidates[0].root, dir / "code");
  EXPECT_EQ(found.candidates[1].id, "app");
  EXPECT_EQ(found.candidates[1].root, dir / "work");
}

// A root given as a link is walked; the same folders reached through its
// target afterwards are not reported again.
TEST(FindProjects, RootThroughALinkIsWalkedOnce) {
  TempDir dir;
  write_file(dir / "real/app/CLAUDE.md", "x");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  ProjectDiscovery found = find_projects({dir / "alias", dir / "real"});
  ASSERT_EQ(found.candidates.size(), 1u);
  EXPECT_EQ(found.candidates[0].path, dir / "alias/app");
  EXPECT_EQ(found.candidates[0].name, "app");
}

// Each candidate is handed over as the walk meets it, with its place in the
// final list, across roots and past a folder reached twice; a repository's
// or worktree's kind is already final, a nested folder is still a folder.
TEST(FindProjects, HandsEachCandidateOverAsItIsFound) {
  TempDir dir;
  fs::create_directories(dir / "code/a/.git");
  write_file(dir / "code/a/b/AGENTS.md", "x");
  write_file(dir / "code/w/.git", "gitdir: /elsewhere\n");
  write_file(dir / "work/p/CLAUDE.md", "x");
  fs::create_directories(dir / "work/q/.git");
  std::vector<std::pair<std::size_t, Seen>> handed;
  ProjectDiscovery found = find_projects({dir / "code", dir / "code/a", dir / "work"},
                                         [&](std::size_t index, const ProjectCandidate& c) {
                                           handed.push_back({index, {c.id, c.kind, c.parent_id}});
                                         });
  const std::vector<std::pair<std::size_t, Seen>> expected = {
      {0, {"a", ProjectKind::Repo, std::nullopt}},
      {1, {"a/b", ProjectKind::Folder, std::nullopt}},
      {2, {"w", ProjectKind::Worktree, std::nullopt}},
      {3, {"p", ProjectKind::Folder, std::nullopt}},
      {4, {"q", ProjectKind::Repo, std::nullopt}},
  };
  EXPECT_EQ(handed, expected);
  ASSERT_EQ(found.candidates.size(), handed.size());
  for (const auto& [index, s] : handed) EXPECT_EQ(found.candidates[index].id, s.id);
  EXPECT_EQ(found.candidates[1].kind, ProjectKind::Nested);
}

// The projects' records take from the scan's limit, up to their own part
// of it: past either the walk stops, the first projects in walk order stay
// and the root it stopped in, and every later one, say how many they show.
TEST(FindProjects, StopsPastItsPartOfTheScansLimitKeepingTheFirstInWalkOrder) {
  TempDir dir;
  for (std::string_view name : {"c", "a", "b"}) write_file(dir / "code" / name / "AGENTS.md", "x");
  write_file(dir / "work/p/AGENTS.md", "x");
  const std::vector<fs::path> roots = {dir / "code", dir / "work"};
  const ProjectDiscovery all = find_projects(roots);
  ASSERT_EQ(all.candidates.size(), 4u);
  const std::size_t two = project_weight(all.candidates[0]) + project_weight(all.candidates[1]);

  struct Case {
    std::size_t scan_left;
    std::size_t part;
  };
  const Case cases[] = {{two, kScanProjectLimit}, {kScanEntryLimit, two}, {two, two + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan_left);
    ScanEntryBudget budget(c.scan_left);
    std::vector<std::string> handed;
    const ProjectDiscovery found = find_projects(
        roots,
        [&](std::size_t, const ProjectCandidate& candidate) { handed.push_back(candidate.id); },
        &budget, c.part);
    EXPECT_EQ(handed, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(found.candidates.size(), 2u);
    EXPECT_EQ(found.candidates[1].id, "b");
    ASSERT_EQ(found.problems.size(), 2u);
    EXPECT_EQ(found.problems[0].path, dir / "code");
    EXPECT_EQ(found.problems[0].message,
              "the scan holds too many projects: it looked for projects only in the first 2 "
              "subfolders of this folder");
    EXPECT_EQ(found.problems[1].path, dir / "work");
    EXPECT_EQ(found.problems[1].message,
              "the scan holds too many projects: it shows no project of this folder");
  }
}

// The discovery's own walk is bounded: each folder is walked through only
// the first subfolders whose names fit its bound (files take no place among
// them), and the walk over all roots takes a bounded number of steps. Past
// either, the folder that was cut is named with how many of its subfolders
// were looked into, and so is every folder above it and every root after a
// spent walk; the first projects in walk order stay.
TEST(FindProjects, AWalkPastItsBoundKeepsTheFirstProjectsAndNamesTheFolderCut) {
  TempDir dir;
  constexpr std::size_t kFour = 4;  // subfolders with short names a test folder holds
  const std::size_t folder_bytes = kFour * held_name_weight("f0");
  const fs::path wide = dir / "wide";
  write_file(wide / "a/AGENTS.md", "x");
  for (int n = 0; n < 8; ++n) fs::create_directories(wide / ("f" + std::to_string(n)));
  write_file(wide / "zz/AGENTS.md", "x");  // past the first subfolders
  const fs::path nested = dir / "nested";
  write_file(nested / "x/a/AGENTS.md", "x");
  for (int n = 0; n < 8; ++n) fs::create_directories(nested / ("x/f" + std::to_string(n)));
  write_file(nested / "x/zz/AGENTS.md", "x");
  write_file(nested / "y/AGENTS.md", "x");
  for (int n = 0; n < 8; ++n) write_file(dir / ("files/f" + std::to_string(n)), "");
  write_file(dir / "files/p/AGENTS.md", "x");  // files do not crowd it out
  for (std::string_view name : {"a", "b", "c"}) write_file(dir / "deep" / name / "AGENTS.md", "x");
  for (std::string_view name : {"a", "b", "c"}) {
    write_file(dir / "deeper/d" / name / "AGENTS.md", "x");
  }
  write_file(dir / "later/p/AGENTS.md", "x");

  auto listed = [](std::size_t n) {
    return "too many subfolders to look through: the scan looks for projects only in the first " +
           std::to_string(n) + " subfolders of this folder";
  };
  auto walked = [](std::size_t n) {
    return "too many folders to look through: the scan looked for projects only in the first " +
           std::to_string(n) + " subfolders of this folder";
  };
  const std::string none =
      "too many folders to look through: the scan shows no project of this "
      "folder";
  struct Case {
    const char* what;
    std::vector<fs::path> roots;
    std::size_t steps;
    std::vector<std::string> ids;
    std::vector<std::pair<fs::path, std::string>> problems;
  };
  // Listing a folder takes a step; each of "deep"'s folders takes one for
  // ".git", one for AGENTS.md (the first marker) and one for its own
  // listing; "d", no project, one for ".git" and one for each marker.
  const std::size_t per_project = 3;
  const std::size_t per_folder = 1 + 6 + 1;
  const Case cases[] = {
      {"a root listed in part", {wide}, kDiscoveryWalkSteps, {"a"}, {{wide, listed(kFour)}}},
      {"a folder below the root listed in part",
       {nested},
       kDiscoveryWalkSteps,
       {"x/a", "y"},
       {{nested / "x", listed(kFour)}}},
      {"files beside the folders", {dir / "files"}, kDiscoveryWalkSteps, {"p"}, {}},
      {"the walk's steps",
       {dir / "deep", dir / "later"},
       1 + 2 * per_project,
       {"a", "b"},
       {{dir / "deep", walked(2)}, {dir / "later", none}}},
      {"the walk's steps below the root",
       {dir / "deeper"},
       1 + per_folder + 2 * per_project,
       {"d/a", "d/b"},
       {{dir / "deeper", walked(1)}, {dir / "deeper/d", walked(2)}}},
      {"steps enough",
       {dir / "deep", dir / "later"},
       1 + 4 * per_project + 1,
       {"a", "b", "c", "p"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectDiscovery found =
        find_projects(c.roots, {}, nullptr, kScanProjectLimit, c.steps, folder_bytes);
    std::vector<std::string> ids;
    for (const ProjectCandidate& candidate : found.candidates) ids.push_back(candidate.id);
    EXPECT_EQ(ids, c.ids);
    std::vector<std::pair<fs::path, std::string>> problems;
    for (const ProjectScanProblem& p : found.problems) problems.emplace_back(p.path, p.message);
    EXPECT_EQ(problems, c.problems);
  }
}

// A root of 50,000 subfolders, the project last by name: every project is
// found and nothing is cut.
TEST(FindProjects, ARootOfFiftyThousandSubfoldersIsWalkedWhole) {
  TempDir dir;
  const fs::path code = dir / "code";
  for (int n = 0; n < 50'000; ++n) fs::create_directories(code / ("f" + std::to_string(n)));
  write_file(code / "p/AGENTS.md", "x");
  const ProjectDiscovery found = find_projects({code});
  ASSERT_EQ(found.candidates.size(), 1u);
  EXPECT_EQ(found.candidates[0].id, "p");
  EXPECT_TRUE(found.problems.empty()) << found.problems[0].message;
}

TEST(FindProjects, RootsThatAreNoFolderBecomeProblems) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  write_file(dir / "ok/p/AGENTS.md", "x");
  ProjectDiscovery found =
      find_projects({dir / "missing", dir / "file", dir / "link-to-file", dir / "ok"});
  ASSERT_EQ(found.problems.size(), 3u);
  EXPECT_EQ(found.problems[0].path, dir / "missing");
  EXPECT_EQ(found.problems[1].path, dir / "file");
  EXPECT_EQ(found.problems[2].path, dir / "link-to-file");
  for (const auto& p : found.problems) EXPECT_EQ(p.message, "the folder does not exist");
  ASSERT_EQ(found.candidates.size(), 1u);
  EXPECT_EQ(found.candidates[0].id, "p");

  ProjectDiscovery none = find_projects({});
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_TRUE(none.problems.empty());
}

}  // namespace
}  // namespace velorin
