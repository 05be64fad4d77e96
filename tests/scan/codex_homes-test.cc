/*
 * Checks which Codex homes are found from the default `.codex` folder, the `CODEX_HOME` variable
 * and a registry file with one path per line, and which problems are reported on the way. The
 * default comes first in every expected list, even when it does not exist, and a later path to the
 * same folder is dropped. `discover` collects homes and findings side by side, while
 * `codex_homes_or_error` turns the first finding into an error. Tests of the registry clear the
 * variable first, so that a setting from outside cannot add a home.
 */
#include "scan/codex_homes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

struct Discovery {
  std::vector<fs::path> homes;
  std::vector<Finding> findings;
};

// Homes come back as the return value and problems go into `list`, so a bad entry does not cost
// the good ones. `take` consumes the list and has to come after the discovery.
Discovery discover(const fs::path& home) {
  FindingList list;
  Discovery d;
  d.homes = discover_codex_homes(home, list);
  d.findings = std::move(list).take();
  return d;
}

// Keeps the order of the findings, so comparisons with the result check the order too.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.id);
  return out;
}

TEST(CodexHomes, RegistryWithCommentsBadLinesAndRepetitions) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / ".codex");
  fs::create_directories(home / "work-codex");
  const fs::path registry = home / ".config/velorin/codex-homes";
  write_file(registry,
             "# my Codex homes\r\n"
             "\r\n" +
                 (home / "work-codex").string() + "\r\n" + "~/other-codex\r\n" +  // line 4
                 (home / "gone").string() + "\r\n" +                              // line 5
                 "  " + (home / ".codex").string() + "  \r\n" +  // the default again
                 (home / "work-codex/").string());               // no line end

  Discovery d = discover(home);
  EXPECT_EQ(d.homes, (std::vector<fs::path>{home / ".codex", home / "work-codex"}));
  // A path that is not absolute is identified by the registry and its line number, a missing
  // folder by its own path, shortened to "gone" because it lies in the home folder.
  EXPECT_EQ(ids(d.findings), (std::vector<std::string>{
                                 "global:codex|scanError|.config/velorin/codex-homes:4",
                                 "global:codex|scanError|gone",
                             }));
  const Finding& relative = d.findings[0];
  EXPECT_EQ(relative.title, "A registered Codex home is not an absolute path");
  EXPECT_EQ(relative.scope, FindingScope::global(Host::Codex));
  EXPECT_EQ(relative.paths, std::vector<std::string>{registry.string()});
  EXPECT_NE(relative.detail.find("\n\nError: ~/other-codex"), std::string::npos);
  EXPECT_FALSE(relative.validatable);
  const Finding& missing = d.findings[1];
  EXPECT_EQ(missing.title, "A registered Codex home does not exist");
  EXPECT_NE(missing.detail.find("\n\nError: " + (home / "gone").string()), std::string::npos);
}

TEST(CodexHomes, NoRegistryOrNoFolderOnItsWayIsNoProblem) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  Discovery none = discover(dir / "home");
  // Nothing exists below the temporary folder yet, and the default home is still returned.
  EXPECT_EQ(none.homes, std::vector<fs::path>{dir / "home/.codex"});
  EXPECT_TRUE(none.findings.empty());

  // A file stands where the .config folder should be.
  write_file(dir / "home/.config", "not a folder");
  // Looking up a path through a file fails with a different system error than a missing file does;
  // both must count as having no registry.
  Discovery blocked = discover(dir / "home");
  EXPECT_EQ(blocked.homes, std::vector<fs::path>{dir / "home/.codex"});
  EXPECT_TRUE(blocked.findings.empty());

  // The file has to go first, because the registry needs a folder of the same name.
  fs::remove(dir / "home/.config");
  write_file(dir / "home/.config/velorin/codex-homes", "# nothing yet\n\n   \n");
  EXPECT_TRUE(discover(dir / "home").findings.empty());
}

TEST(CodexHomes, UnreadableRegistryGivesOneFinding) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path registry = home / ".config/velorin/codex-homes";
  // Linux lets a folder be opened for reading and fails only at the read, with error 21, which the
  // detail below must show. The default home is still found.
  fs::create_directories(registry);  // a folder in the file's place
  Discovery d = discover(home);
  EXPECT_EQ(d.homes, std::vector<fs::path>{home / ".codex"});
  ASSERT_EQ(d.findings.size(), 1u);
  EXPECT_EQ(d.findings[0].id, "global:codex|scanError|.config/velorin/codex-homes");
  EXPECT_EQ(d.findings[0].title, "Could not read the Codex home registry");
  EXPECT_NE(d.findings[0].detail.find("Error: Is a directory (os error 21)"), std::string::npos);

  // A named pipe in its place is not opened, so it cannot hold up the scan.
  fs::remove(registry);
  // `mkfifo` fails when the name is taken, so the empty folder is removed first. Opening a pipe
  // for reading would normally wait for a writer, and this test has none.
  ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0);
  Discovery pipe = discover(home);
  ASSERT_EQ(pipe.findings.size(), 1u);
  EXPECT_EQ(pipe.findings[0].id, "global:codex|scanError|.config/velorin/codex-homes");
}

TEST(CodexHomes, CodexHomeVariable) {
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / ".codex");
  struct Case {
    const char* value;
    std::vector<fs::path> homes;
  };
  // Unlike a registry line, the variable may start with "~", and a missing or relative folder is
  // kept without a finding. Letter case and a trailing slash do not make a second home.
  const Case cases[] = {
      {"", {home / ".codex"}},
      {"~/.CODEX", {home / ".codex"}},
      {"~/.codex/", {home / ".codex"}},
      {"~/missing", {home / ".codex", home / "missing"}},
      {"relative/codex", {home / ".codex", "relative/codex"}},
  };
  for (const auto& c : cases) {
    // Lives for one turn of the loop, so a value does not reach the next case.
    ScopedEnv env("CODEX_HOME", c.value);
    Discovery d = discover(home);
    EXPECT_EQ(d.homes, c.homes) << c.value;
    EXPECT_TRUE(d.findings.empty()) << c.value;
  }
  // Repetitions are found whether or not the default folder exists.
  fs::remove(home / ".codex");
  // With the folder gone, the two paths cannot be recognised as one folder on disk, so their text
  // has to be compared ignoring case.
  ScopedEnv env("CODEX_HOME", "~/.CODEX");
  EXPECT_EQ(discover(home).homes, std::vector<fs::path>{home / ".codex"});
}

TEST(CodexHomes, LinksToTheSameFolderCountOnce) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(dir / "real-codex");
  fs::create_directories(home);
  // The default is itself a link. All three paths lead to `real-codex`, and the first one found is
  // kept as written, not as the folder it resolves to.
  fs::create_symlink(dir / "real-codex", home.string() + "/.codex");
  fs::create_symlink(dir / "real-codex", dir / "alias");
  write_file(home / ".config/velorin/codex-homes",
             (dir / "real-codex").string() + "\n" + (dir / "alias").string() + "\n");
  Discovery d = discover(home);
  EXPECT_EQ(d.homes, std::vector<fs::path>{home / ".codex"});
  EXPECT_TRUE(d.findings.empty());
}

// Possible on a case-sensitive file system: the earlier line wins.
TEST(CodexHomes, FoldersDifferingOnlyInLetterCaseCountOnce) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(dir / "Work");
  fs::create_directories(dir / "work");
  // "work" is listed first although "Work" would sort before it, so the expected result shows that
  // file order decides.
  write_file(home / ".config/velorin/codex-homes",
             (dir / "work").string() + "\n" + (dir / "Work").string() + "\n");
  Discovery d = discover(home);
  EXPECT_EQ(d.homes, (std::vector<fs::path>{home / ".codex", dir / "work"}));
  EXPECT_TRUE(d.findings.empty());
}

TEST(CodexHomes, SameMissingFolderTwiceGivesOneFindingSameBadTextTwiceGivesTwo) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  // Both missing folders get the same id from their path and merge into one finding. The bad lines
  // have their line numbers, 3 and 4, in their ids and stay apart.
  write_file(home / ".config/velorin/codex-homes", "/nowhere/codex\n/nowhere/codex\nrel\nrel\n");
  EXPECT_EQ(ids(discover(home).findings),
            (std::vector<std::string>{
                "global:codex|scanError|/nowhere/codex",
                "global:codex|scanError|.config/velorin/codex-homes:3",
                "global:codex|scanError|.config/velorin/codex-homes:4",
            }));
}

TEST(CodexHomesOrError, FirstProblemBecomesTheError) {
  ScopedEnv env("CODEX_HOME", nullptr);
  TempDir dir;
  const fs::path home = dir / "home";
  // Neither the registry nor the default folder exists yet, and that is no error.
  auto fine = codex_homes_or_error(home);
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine.value(), std::vector<fs::path>{home / ".codex"});

  write_file(home / ".config/velorin/codex-homes", "first\nsecond\n");
  auto bad = codex_homes_or_error(home);
  ASSERT_FALSE(bad.ok());
  // The error is the finding's title, a colon and its detail, which ends with the text of the bad
  // line. The second bad line does not appear.
  EXPECT_EQ(bad.error(),
            "A registered Codex home is not an absolute path: Velorin could not finish checking "
            "this, so the view may be incomplete. Fix the cause and scan again.\n\nError: first");
}

}  // namespace
}  // namespace velorin
