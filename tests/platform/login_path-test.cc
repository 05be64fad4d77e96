/*
 * Checks how the folders for finding tools are gathered and used: the login shell prints its PATH
 * between two markers, the entries are merged with the process's PATH and some fixed folders, and
 * tools are looked up in the result. The parts are tested first, each alone and in this process.
 * The whole is then tested in child processes, which set up the environment before the first
 * search, collect their problems as text and report through the exit code.
 */
#include "platform/login_path.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "support/lib/fake_agent.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::filesystem::path>;
using testing::TempDir;

using testing::ScopedEnv;

// A profile may print text of its own around the markers, so only what lies between the first two
// counts. There "/usr/bin:bin::/opt/x/bin" splits into four entries, of which the relative and the
// empty one are dropped. A third marker opens no second span.
TEST(PathEntriesInShellOutput, TakesTheAbsoluteEntriesBetweenTheFirstTwoMarkers) {
  struct Case {
    const char* what;
    std::string output;
    Paths entries;
  };
  const Case cases[] = {
      {"greeting before the markers",
       "Welcome!\n__VELORIN_PATH__/usr/bin:bin::/opt/x/bin__VELORIN_PATH__",
       {"/usr/bin", "/opt/x/bin"}},
      {"text after the second marker",
       "__VELORIN_PATH__/a:/b__VELORIN_PATH__/c\n__VELORIN_PATH__",
       {"/a", "/b"}},
      {"duplicates stay", "__VELORIN_PATH__/a:/a/__VELORIN_PATH__", {"/a", "/a/"}},
      {"only one marker", "__VELORIN_PATH__/usr/bin", {}},
      {"no marker", "/usr/bin:/bin", {}},
      {"empty value", "__VELORIN_PATH____VELORIN_PATH__", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_entries_in_shell_output(c.output), c.entries) << c.what;
  }
}

TEST(MergePathEntries, KeepsTheFirstOfEqualFolders) {
  // Entries are compared with trailing slashes, doubled slashes and "." parts ignored, but with
  // case kept: "/bin/./" equals "/bin", while "/Usr/bin" is a folder of its own. The first
  // spelling stays, and earlier lists go before later ones.
  EXPECT_EQ(merge_path_entries({"/usr/local/bin", "/usr/bin"}, {"/usr/bin/", "/bin", "//usr//bin"},
                               {"/Usr/bin", "/bin/./", "/usr/local/bin"}),
            (Paths{"/usr/local/bin", "/usr/bin", "/bin", "/Usr/bin"}));
  EXPECT_EQ(merge_path_entries({}, {}, {"/x", "/x"}), (Paths{"/x"}));
}

TEST(FindInFolders, TakesTheFirstFileOrLinkToAFile) {
  TempDir root;
  testing::write_file(root / "a" / "tool" / "inside", "");  // a folder named like the tool
  std::filesystem::create_directories(root / "b");
  std::filesystem::create_symlink(root / "missing", root / "b" / "tool");  // broken link
  testing::write_file(root / "c" / "tool", "not executable");
  testing::write_script(root / "d" / "tool", "#!/bin/sh\n");
  std::filesystem::create_directories(root / "e");
  std::filesystem::create_symlink(root / "d" / "tool", root / "e" / "tool");

  const Paths all = {root / "a", root / "b", root / "c", root / "d"};
  // The folder in a and the broken link in b are passed over. The file in c wins over the script
  // in d although it is not executable: the search does not look at permissions.
  EXPECT_EQ(find_in_folders(all, "tool"), root / "c" / "tool");
  // The link's own path comes back, not that of the script it leads to.
  EXPECT_EQ(find_in_folders({root / "a", root / "e", root / "d"}, "tool"), root / "e" / "tool");
  EXPECT_EQ(find_in_folders(all, "other"), std::nullopt);
  EXPECT_EQ(find_in_folders({}, "tool"), std::nullopt);
}

TEST(LoginShellProgram, FallsBackToTheAccountsShell) {
  // The shell is copied into a string at once, because getpwuid may reuse its buffer when the code
  // under test calls it again. An account without a shell gets /bin/sh, so the test does not
  // depend on who runs it.
  passwd* account = getpwuid(getuid());
  const std::string own =
      account && account->pw_shell && *account->pw_shell ? account->pw_shell : "/bin/sh";
  {
    ScopedEnv shell("SHELL", "/opt/fish/bin/fish");
    EXPECT_EQ(login_shell_program(), "/opt/fish/bin/fish");
  }
  {
    ScopedEnv shell("SHELL", "");
    EXPECT_EQ(login_shell_program(), own);
  }
  {
    ScopedEnv shell("SHELL", nullptr);
    EXPECT_EQ(login_shell_program(), own);
  }
}

TEST(LoginShellPath, AsksTheShellNamedBySHELL) {
  TempDir root;
  struct Case {
    const char* what;
    std::string script;  // empty: no such shell; "fake": the fake login shell
    Paths entries;
    // Empty means that nothing may be printed, as for output with one marker only; "{}" stands for
    // the shell's path, known only once the loop has made it.
    std::string diagnostic;  // after the shell's path
  };
  const Case cases[] = {
      {"markers around the PATH", "fake", {"/usr/bin", "/opt/x/bin"}, ""},
      {"exit code ignored",
       "#!/bin/sh\nprintf '__VELORIN_PATH__/a:/b__VELORIN_PATH__'\nexit 1\n",
       {"/a", "/b"},
       ""},
      {"one marker only", "#!/bin/sh\nprintf '__VELORIN_PATH__/usr/bin'\n", {}, ""},
      {"no such shell", "", {}, "No such file or directory (os error 2)"},
      // A slow profile that started a child of its own: the time-out ends both.
      {"a shell that hangs",
       "#!/bin/sh\nsleep 1000 &\necho $! > " + (root / "child.pid").string() + "\nexec sleep 60\n",
       {},
       "{} did not finish within 5 s"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new path for each case; in "no such shell" nothing is written there, so starting it fails.
    const std::filesystem::path shell = root / ("shell-" + std::to_string(++number));
    if (c.script == "fake") {
      testing::write_fake_login_shell(shell, "/usr/bin:bin::/opt/x/bin");
    } else if (!c.script.empty()) {
      testing::write_script(shell, c.script);
    }
    ScopedEnv env("SHELL", shell.c_str());
    ::testing::internal::CaptureStderr();
    // Each call runs the shell anew, which is why several cases can get different answers in one
    // process.
    const Paths entries = login_shell_path();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries, c.entries);
    std::string diagnostic = c.diagnostic;
    if (auto at = diagnostic.find("{}"); at != std::string::npos) {
      diagnostic.replace(at, 2, shell.string());
    }
    EXPECT_EQ(printed,
              diagnostic.empty() ? "" : "cannot read the login shell's PATH: " + diagnostic + "\n");
  }
  // Written by the hanging shell: the process id of the sleep it left in the background. That one
  // would run for 1000 s, so it goes away in time only if the time-out reaches more than the shell
  // itself.
  const std::string child = testing::read_file(root / "child.pid");
  ASSERT_FALSE(child.empty());
  // Killed at the time-out; on a busy machine it takes a moment to go.
  const pid_t pid = std::stoi(child);
  // The stat line reads like "123 (sleep) S 1": the state follows the closing parenthesis by two
  // characters. The last ")" is taken because a program's name may hold one too. State Z is a
  // process that has ended but not been reaped, so it counts as gone.
  auto runs = [pid] {
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (runs() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(runs()) << "the profile's child outlived the time-out";
  ::kill(pid, SIGKILL);
}

// The login shell's answer is kept for the life of the process, so these
// checks run in a fresh process each. Returns what went wrong, if anything.
std::string check_tool_search(const std::filesystem::path& root, bool adopt) {
  std::ostringstream problems;
  // Notes a problem and goes on, so one run of the child reports everything that is wrong.
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) problems << what << "\n";
  };
  const std::filesystem::path home = root / "home";
  const std::filesystem::path login = root / "login";
  const std::filesystem::path proc = root / "proc";
  // In both PATHs, spelled differently.
  const std::filesystem::path shared = root / "shared";
  const std::filesystem::path system_a = root / "system-a";
  const std::filesystem::path system_b = root / "system-b";
  // Besides printing its PATH, the fake shell stores the thread names of the process that started
  // it, which tells later who asked. It calls cat by its full path because the PATH set below
  // holds none of the machine's folders.
  testing::write_fake_login_shell(root / "shell", login.string() + ":rel::" + shared.string(),
                                  "'" + testing::system_program("cat").string() +
                                      "' /proc/$PPID/task/*/comm > '" +
                                      (root / "threads").string() + "'\n");
  setenv("SHELL", (root / "shell").c_str(), 1);
  // Repeats shared and login with a trailing slash, to be dropped as duplicates of the shell's
  // entries, and adds a relative and an empty entry, to be dropped as unusable. Only proc is new.
  setenv("PATH",
         (shared.string() + "/:" + proc.string() + ":relative::" + login.string() + "/").c_str(),
         1);
  setenv(testing::kSystemToolFoldersVariable,
         (system_a.string() + "::" + system_b.string()).c_str(), 1);
  // Makes root the current folder, so that the relative and empty entries would lead to the two t5
  // scripts if they were wrongly kept.
  std::filesystem::current_path(root);

  // Has to come after the environment is set and before the first search, since the answer is not
  // asked for twice.
  if (adopt) adopt_login_shell_path();
  // Shell entries first, then what the process's PATH adds, then the fixed folders. The system
  // folders sit between those under home: .npm-global/bin comes last.
  const Paths expected = {login,
                          shared,
                          proc,
                          home / ".local/bin",
                          home / ".bun/bin",
                          home / ".cargo/bin",
                          home / ".claude/local",
                          system_a,
                          system_b,
                          home / ".npm-global/bin"};
  const Paths folders = tool_search_folders(home);
  std::string listed;
  for (const auto& folder : folders) listed += " " + folder.string();
  expect(folders == expected, "search folders:" + listed);

  // The stored names stand one to a line. The thread may appear only when the PATH was adopted;
  // otherwise the search asked the shell without it.
  const bool thread_seen =
      testing::read_file(root / "threads").find("login-path\n") != std::string::npos;
  expect(thread_seen == adopt,
         "the probe ran on the \"login-path\" thread: " + std::to_string(thread_seen));

  // Each case places files named "t<n>" and names where find_tool must find it.
  testing::write_script(proc / "t1", "#!/bin/sh\n");
  testing::write_script(home / ".local/bin" / "t1", "#!/bin/sh\n");
  std::filesystem::create_directories(login / "t2");
  testing::write_file(proc / "t2", "not executable");
  std::filesystem::create_symlink(root / "missing", login / "t3");
  testing::write_script(home / ".cargo/bin" / "t3", "#!/bin/sh\n");
  testing::write_script(home / ".npm-global/bin" / "t4", "#!/bin/sh\n");
  testing::write_script(root / "relative" / "t5", "#!/bin/sh\n");
  testing::write_script(root / "t5", "#!/bin/sh\n");
  testing::write_script(system_b / "t7", "#!/bin/sh\n");
  testing::write_script(home / ".npm-global/bin" / "t7", "#!/bin/sh\n");
  // t1 shows the process's PATH going before the fixed folders, t2 and t3 that a folder and a
  // broken link are passed over, and t7 that a system folder goes before .npm-global/bin.
  const std::pair<const char*, std::optional<std::filesystem::path>> finds[] = {
      {"t1", proc / "t1"},
      {"t2", proc / "t2"},
      {"t3", home / ".cargo/bin" / "t3"},
      {"t4", home / ".npm-global/bin" / "t4"},
      {"t5", std::nullopt},  // only in relative and empty entries
      {"t6", std::nullopt},
      {"t7", system_b / "t7"},
  };
  for (const auto& [name, where] : finds) {
    auto found = find_tool(name, home);
    expect(found == where, std::string("find_tool ") + name + ": " +
                               (found ? found->string() : std::string("nothing")));
  }

  const std::filesystem::path tools = root / "tools";
  // The PATH a tool is run with: its own folder, then the shell's and the process's entries,
  // without the fixed folders. The tools folder does not exist yet, so the value is built from the
  // path alone.
  auto value = tool_path(tools / "claude");
  const std::string want =
      tools.string() + ":" + login.string() + ":" + shared.string() + ":" + proc.string();
  expect(value.ok() && *value == want, "tool_path: " + (value ? *value : value.error()));

  testing::install_fake_tool(tools, "claude");
  // The fake tool prints the PATH it was given, so the run shows that the value above really
  // reaches the child.
  testing::write_file(root / "scenario", "when claude --version\nprint-env PATH\n");
  setenv("VELORIN_FAKE_SCENARIO", (root / "scenario").c_str(), 1);
  setenv("VELORIN_FAKE_RECORD", (root / "record").c_str(), 1);
  auto run = run_tool_with_timeout(tools / "claude", {"--version"}, 30s);
  expect(run.ok() && run->stdout_text == want + "\n",
         "run_tool_with_timeout: " + (run ? run->stdout_text : run.error().message()));

  // PATH has no way to escape ":", so this folder would be read as two entries, one ending in "a"
  // and one named "b". The run is refused with an error naming the folder.
  const std::filesystem::path odd = root / "a:b";
  testing::install_fake_tool(odd, "claude");
  auto refused = run_tool_with_timeout(odd / "claude", {"--version"}, 30s);
  expect(!refused.ok() && refused.error().kind == RunErrorKind::InvalidInput &&
             refused.error().message().find(odd.string()) != std::string::npos,
         "a folder holding \":\" is refused");
  // The single record is from the first run; the variable naming the record file is still set, so
  // a second run would have added one.
  expect(testing::read_fake_runs(root / "record").size() == 1, "the refused tool never ran");
  return problems.str();
}

// Body of the child process, which never returns. _Exit runs no destructors, so the inner block is
// what gets the temporary folder removed before the process ends.
void run_tool_search_check(bool adopt) {
  std::string problems;
  {
    TempDir root;
    problems = check_tool_search(std::filesystem::canonical(root.path()), adopt);
    // Leaves the temporary folder before it is deleted, as the check made it the current one.
    std::filesystem::current_path("/");
  }
  if (!problems.empty()) {
    std::fputs(problems.c_str(), stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// The machine's own system folders unless a debug build is given others,
// as the test suite gives them so that a machine's installed tools never
// answer its tool searches.
TEST(ToolSearch, SystemFoldersAreTheMachinesUnlessTheTestsNameOthers) {
  // An empty value is not the same as an unset one: it means no system folders at all. Relative
  // entries are dropped, and the others keep their spelling, trailing slash included.
  const struct {
    const char* what;
    std::optional<std::string> value;
    Paths expected;
  } cases[] = {
      {"unset", std::nullopt, {"/opt/homebrew/bin", "/usr/local/bin"}},
      {"empty", "", {}},
      {"absolute entries only", "/x/bin:rel::/y/bin/", {"/x/bin", "/y/bin/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env(testing::kSystemToolFoldersVariable, c.value);
    EXPECT_EQ(system_tool_folders(), c.expected);
  }
}

TEST(ToolSearch, LoginShellEntriesThenProcessPathThenFixedFolders) {
  // In this style each child starts the test program afresh and runs only this test, so it cannot
  // inherit a shell answer that an earlier test left in the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Desktop start: the "login-path" thread asks the shell.
  EXPECT_EXIT(run_tool_search_check(true), ::testing::ExitedWithCode(0), "");
  // Headless modes: the first tool search asks it on its own thread.
  EXPECT_EXIT(run_tool_search_check(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velorin
