#include "platform/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/i18n.h"
#include "base/os_error.h"
#include "platform/child_groups.h"
#include "platform/child_keeper.h"
#include "support/eventually.h"
#include "support/lib/fake_agent.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using testing::FakeRun;
using testing::process_ends;
using testing::TempDir;

// Whether a process of that id still exists (a zombie counts).
bool process_exists(pid_t pid) {
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// Runs the fake agent as "claude" under a scenario.
class FakeAgentRun : public ::testing::Test {
 protected:
  FakeAgentRun() : tool_(testing::install_fake_tool(folder_ / "bin", "claude")) {}

  EnvPairs env(std::string_view scenario) {
    testing::write_file(scenario_, scenario);
    return testing::fake_agent_env(scenario_, record_);
  }
  std::vector<FakeRun> runs() const { return testing::read_fake_runs(record_); }

  TempDir folder_;
  std::filesystem::path scenario_ = folder_ / "scenario";
  std::filesystem::path record_ = folder_ / "record";
  std::filesystem::path tool_;
};

// The two ways a child starts: the plain spawn, and the one under a
// memory bound, which sets the child up itself.
struct StartCase {
  const char* what;
  RunOptions options;
};

std::vector<StartCase> both_starts() {
  RunOptions limited;
  limited.data_limit = 256ull << 20;
  return {{"spawned", RunOptions{}}, {"under a memory bound", limited}};
}

struct FinishedCase {
  const char* what;
  const char* script;
  std::string out;
  std::string err;
  std::optional<int> code;
};

TEST(RunWithTimeout, ReturnsBothOutputsAndTheExitCode) {
  const FinishedCase cases[] = {
      {"prints and exits 0", "printf hello", "hello", "", 0},
      {"exits 3", "echo out; echo err >&2; exit 3", "out\n", "err\n", 3},
      {"killed by a signal", "echo before; kill -KILL $$", "before\n", "", std::nullopt},
      {"reads its input", "cat; echo done", "done\n", "", 0},
      {"invalid UTF-8", "printf 'a\\377b'; printf '\\303\\251\\200' >&2",
       "a\xEF\xBF\xBD"
       "b",
       "\xC3\xA9\xEF\xBF\xBD", 0},
  };
  for (const FinishedCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = run_with_timeout("/bin/sh", {"-c", c.script}, std::nullopt, {}, 30s);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->stdout_text, c.out);
    EXPECT_EQ(run->stderr_text, c.err);
    EXPECT_EQ(run->code, c.code);
  }
}

TEST_F(FakeAgentRun, ChildSeesItsFolderArgumentsEnvironmentAndEmptyInput) {
  TempDir work;
  EnvPairs pairs =
      env("when claude --print two\\swords ...\nread-stdin\nprint-env VELORIN_PROBE\n");
  pairs.emplace_back("VELORIN_PROBE", "first");
  pairs.emplace_back("VELORIN_PROBE", "second");     // pairs apply in order
  pairs.emplace_back("HOME", work.path().string());  // replaces the inherited value
  for (const StartCase& start : both_starts()) {
    SCOPED_TRACE(start.what);
    std::filesystem::remove(record_);
    auto run = run_with_timeout(tool_.string(), {"--print", "two words", "", "-x"}, work.path(),
                                pairs, 30s, start.options);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->stdout_text, "second\n");
    EXPECT_EQ(run->stderr_text, "");
    EXPECT_EQ(run->code, 0);
    auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, "claude");
    EXPECT_EQ(recorded[0].args, (std::vector<std::string>{"--print", "two words", "", "-x"}));
    EXPECT_EQ(recorded[0].cwd, std::filesystem::canonical(work.path()).string());
    EXPECT_EQ(recorded[0].stdin_bytes, "");
  }
}

// The bound is the child's, soft and hard, and never this process's.
TEST(RunWithTimeout, AMemoryBoundIsTheChildsAlone) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &before), 0);
  RunOptions options;
  options.data_limit = 64ull << 20;
  auto run = run_with_timeout("/bin/sh", {"-c", "ulimit -S -d; ulimit -H -d"}, std::nullopt, {},
                              30s, options);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text, "65536\n65536\n");
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

// A fixed stack limit is the child's soft limit whatever this process's
// is, with or without a memory bound; the hard limit and this process's own
// limits stay as they were.
TEST(RunWithTimeout, AStackLimitIsTheChildsAlone) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < (64u << 20)) {
    GTEST_SKIP() << "the hard stack limit is below 64 MiB";
  }
  // Put back however the test ends: a raised limit would reach every later
  // test of the process.
  struct PutBack {
    rlimit limit;
    ~PutBack() { setrlimit(RLIMIT_STACK, &limit); }
  } put_back{before};
  rlimit raised = before;
  raised.rlim_cur = 64u << 20;
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &raised), 0);
  const std::string hard = before.rlim_max == RLIM_INFINITY
                               ? std::string("unlimited")
                               : std::to_string(before.rlim_max / 1024);
  RunOptions stack_only;
  stack_only.stack_limit = 8u << 20;
  RunOptions both = stack_only;
  both.data_limit = 256ull << 20;
  for (const RunOptions& options : {stack_only, both}) {
    SCOPED_TRACE(options.data_limit ? "with a memory bound" : "alone");
    auto run = run_with_timeout("/bin/sh", {"-c", "ulimit -S -s; ulimit -H -s"}, std::nullopt, {},
                                30s, options);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->stdout_text, "8192\n" + hard + "\n");
  }
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &after), 0);
  EXPECT_EQ(after.rlim_cur, raised.rlim_cur);
  EXPECT_EQ(after.rlim_max, raised.rlim_max);
}

// Standard output handed on as it arrives is never cut, however much the
// child prints, and none of it is kept; standard error is kept as ever.
TEST(RunWithTimeout, OutputHandedOnIsNeverCut) {
  for (const StartCase& start : both_starts()) {
    SCOPED_TRACE(start.what);
    std::size_t bytes = 0;
    std::size_t lines = 0;
    bool other = false;
    RunOptions options = start.options;
    options.on_stdout = [&](std::string_view piece) {
      bytes += piece.size();
      for (char c : piece) {
        if (c == '\n') {
          ++lines;
        } else if (c < '0' || c > '9') {
          other = true;
        }
      }
    };
    const std::size_t total = 3 * kDefaultOutputLimit;
    auto run = run_with_timeout(
        "/bin/sh", {"-c", "yes 0123456789 | head -c " + std::to_string(total) + "; echo err >&2"},
        std::nullopt, {}, 60s, options);
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(lines, total / 11);
    EXPECT_FALSE(other);
    EXPECT_EQ(run->stdout_text, "");
    EXPECT_FALSE(run->stdout_cut);
    EXPECT_EQ(run->stderr_text, "err\n");
  }
}

TEST(RunWithTimeout, OptionsDropInheritedVariablesAndKeepBytes) {
  testing::ScopedEnv dropped("VELORIN_DROP_ME", "inherited");
  testing::ScopedEnv kept("VELORIN_KEEP_ME", "inherited");
  RunOptions options;
  options.drop_inherited = [](std::string_view name) { return name.starts_with("VELORIN_DROP"); };
  options.keep_bytes = true;
  // A pair always reaches the child, even under a dropped name.
  const EnvPairs pairs{{"VELORIN_DROP_SET", "set"}};
  auto run =
      run_with_timeout("/bin/sh",
                       {"-c",
                        "printf '%s|%s|%s\\377' \"${VELORIN_DROP_ME-unset}\" \"$VELORIN_KEEP_ME\" "
                        "\"$VELORIN_DROP_SET\"; printf '\\376' >&2"},
                       std::nullopt, pairs, 30s, options);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text, "unset|inherited|set\xFF");
  EXPECT_EQ(run->stderr_text, "\xFE");
}

TEST_F(FakeAgentRun, ChildOutlivingItsTimeoutIsKilledAndReaped) {
  auto run = run_with_timeout(tool_.string(), {"hang"}, std::nullopt,
                              env("when claude hang\nsleep 60\n"), 1500ms);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind, RunErrorKind::TimedOut);
  EXPECT_EQ(run.error().message(), tool_.string() + " did not finish within 1 s");
  // Callers put the error into their own wording as it is.
  EXPECT_EQ(translate("Velorin could not run Git: {}", run.error()),
            "Velorin could not run Git: " + tool_.string() + " did not finish within 1 s");
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  // Gone, not left as a zombie: a zombie still answers to its pid.
  EXPECT_FALSE(process_exists(recorded[0].pid));
}

// A descendant that left the child's group (setsid) is no longer ended with
// it: what it holds open cannot keep the run past its time-out.
TEST_F(FakeAgentRun, GrandchildHoldingThePipeCannotHoldTheRunPastItsTimeout) {
  auto run =
      run_with_timeout(tool_.string(), {}, std::nullopt,
                       env("when claude\nstdout started\\n\nspawn-detached 120 0\nexit 4\n"), 1s);
  ASSERT_EQ(runs().size(), 1u);
  // "detached <pid> <the setsid child's pid> <the sleep's pid>"
  const std::string record = testing::read_file(record_);
  const std::size_t at = record.find("detached\t");
  ASSERT_NE(at, std::string::npos) << record;
  const pid_t sleeper =
      static_cast<pid_t>(std::stol(record.substr(record.rfind('\t', record.find('\n', at)) + 1)));
  // The run came back while the grandchild still held the pipe open.
  EXPECT_TRUE(process_exists(sleeper));
  kill(sleeper, SIGKILL);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text, "started\n");
  EXPECT_EQ(run->code, 4);
}

TEST_F(FakeAgentRun, MegabytesOnStandardErrorDoNotBlockTheChild) {
  const std::string block(63, 'e');
  auto run =
      run_with_timeout(tool_.string(), {}, std::nullopt,
                       env("when claude\nstderr-repeat 65536 " + block + "\\n\nexit 0\n"), 120s);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text, "");
  EXPECT_EQ(run->stderr_text.size(), 64u * 65536u);
  EXPECT_EQ(run->code, 0);
}

TEST_F(FakeAgentRun, AFloodingChildKeepsOnlyTheStartOfItsOutput) {
  const std::string block(63, 'o');
  // 126 MB on standard output against a limit of 64 KiB; and 16 MB against
  // the default limit.
  RunOptions options;
  options.output_limit = 64 * 1024;
  auto run = run_with_timeout(
      tool_.string(), {}, std::nullopt,
      env("when claude\nstdout-repeat 2000000 " + block + "\\n\nstderr small\nexit 0\n"), 120s,
      options);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text.size(), 64u * 1024u);
  EXPECT_TRUE(run->stdout_text.starts_with(block + "\n" + block));
  EXPECT_TRUE(run->stdout_cut);
  EXPECT_EQ(run->stderr_text, "small");
  EXPECT_FALSE(run->stderr_cut);
  EXPECT_EQ(run->code, 0);

  auto by_default =
      run_with_timeout(tool_.string(), {}, std::nullopt,
                       env("when claude\nstderr-repeat 262144 " + block + "\\n\nexit 0\n"), 120s);
  ASSERT_TRUE(by_default.ok()) << by_default.error().message();
  EXPECT_EQ(by_default->stderr_text.size(), kDefaultOutputLimit);
  EXPECT_TRUE(by_default->stderr_cut);
}

TEST_F(FakeAgentRun, ATimeOutEndsTheChildsOwnProcessGroup) {
  RunOptions options;
  auto run = run_with_timeout(tool_.string(), {}, std::nullopt,
                              env("when claude\nspawn-sleeper 120\nsleep 120\n"), 500ms, options);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind, RunErrorKind::TimedOut);
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].sleepers.size(), 1u);
  EXPECT_TRUE(process_ends(recorded[0].sleepers[0]));
}

// A child that leads a group of its own takes the group with it when it
// ends: what it left behind there, holding its output open or not, is
// killed before the child is reaped, and the run returns the child's own
// result.
TEST(OwnProcessGroup, TheChildsGroupEndsWithIt) {
  TempDir folder;
  const std::filesystem::path record = folder / "left";
  struct Case {
    const char* what;
    const char* leave;
  } cases[] = {
      {"holding the output", "/bin/sleep 120 &"},
      {"with the output closed", "/bin/sleep 120 >/dev/null 2>&1 &"},
  };
  for (const Case& c : cases) {
    for (const StartCase& start : both_starts()) {
      SCOPED_TRACE(std::string(c.what) + ", " + start.what);
      RunOptions options = start.options;
      const std::string script =
          std::string(c.leave) + "\necho $! > '" + record.string() + "'\necho done\nexit 0\n";
      auto run = run_with_timeout("/bin/sh", {"-c", script}, std::nullopt, {}, 120s, options);
      ASSERT_TRUE(run.ok()) << run.error().message();
      EXPECT_EQ(run->code, 0);
      EXPECT_EQ(run->stdout_text, "done\n");
      const pid_t left = static_cast<pid_t>(std::stol(testing::read_file(record)));
      EXPECT_TRUE(process_ends(left));
    }
  }
}

// Once the program's end began, a child is not started at all, whichever
// thread starts it: a run that starts while the program ends runs nothing,
// so it leaves nothing behind. (In a child process of the test, since the
// end holds for the rest of the process.)
void run_after_the_end_began() {
  TempDir folder;
  const std::filesystem::path record = folder / "ran";
  end_child_groups();
  RunOptions options;
  auto run = run_with_timeout("/bin/sh", {"-c", "echo > '" + record.string() + "'"}, std::nullopt,
                              {}, 120s, options);
  ::_exit(!run.ok() && !std::filesystem::exists(record) ? 0 : 1);
}

TEST(ChildGroups, NothingStartsOnceTheEndBegan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_after_the_end_began(), ::testing::ExitedWithCode(0), "");
}

// How the program of the keeper's test ends while its child waits.
enum class ProgramEnd {
  killed,
  exited,
  // Killed by the child itself, which stops the program as its first act:
  // the thread that started the child has not gone on since the start.
  killed_before_its_start_returned,
};

// However the program ends, the child keeper ends every group still kept
// then: a shell's background sleep, which no parent-death signal reaches,
// goes with a program that was killed or that exited without ending its
// groups itself. (In a child process of the test, which ends that way.)
void keep_a_group_then_end(const std::filesystem::path& record, ProgramEnd end) {
  if (!start_child_keeper(std::filesystem::path(VELORIN_BINARY_DIR) / "velorin-keeper")) {
    ::_exit(3);
  }
  // The death test's own descriptors stay here: a sleep left behind would
  // otherwise hold the test's pipe, and a missed end would be a hang rather
  // than a failure.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd > STDERR_FILENO) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  const std::string leave = "/bin/sleep 600 & echo $! > '" + record.string() + "'";
  const std::string script = end == ProgramEnd::killed_before_its_start_returned
                                 ? "kill -STOP $PPID; " + leave + "; kill -KILL $PPID; wait"
                                 : leave + "; wait";
  std::thread([script] {
    (void)run_with_timeout("/bin/sh", {"-c", script}, std::nullopt, {}, 600s);
  }).detach();
  if (!testing::eventually([&] { return testing::recorded_pids(record).size() == 1; }, 60s)) {
    ::_exit(4);
  }
  if (end == ProgramEnd::killed) ::kill(::getpid(), SIGKILL);
  ::_exit(0);
}

TEST(ChildKeeper, NoKeptGroupOutlivesTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this test again up to its statement: it
  // takes the folder of the run that started it from the environment.
  TempDir own_folder;
  const char* given = std::getenv("VELORIN_KEEPER_TEST_FOLDER");
  const std::filesystem::path folder = given != nullptr ? given : own_folder.path();
  testing::ScopedEnv passed("VELORIN_KEEPER_TEST_FOLDER", folder.string());
  const struct {
    const char* what;
    ProgramEnd end;
  } ends[] = {
      {"killed", ProgramEnd::killed},
      {"exited", ProgramEnd::exited},
      {"killed-first", ProgramEnd::killed_before_its_start_returned},
  };
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    const std::filesystem::path record = folder / what;
    if (end == ProgramEnd::exited) {
      EXPECT_EXIT(keep_a_group_then_end(record, end), ::testing::ExitedWithCode(0), "");
    } else {
      EXPECT_EXIT(keep_a_group_then_end(record, end), ::testing::KilledBySignal(SIGKILL), "");
    }
    const std::vector<pid_t> left = testing::recorded_pids(record);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_runs(left[0]); }, 10s));
    (void)::kill(left[0], SIGKILL);
  }
}

// Cancelled through its descriptor (the program is ending), a run ends at
// once with the child's whole process group; a descriptor readable already
// starts nothing.
TEST_F(FakeAgentRun, ACancelEndsTheRunWithItsProcessGroup) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  RunOptions options;
  options.cancel_fd = fds[0];
  const EnvPairs pairs = env("when claude\nspawn-sleeper 120\nsleep 120\n");
  std::thread canceller([&] {
    (void)testing::eventually([&] {
      auto recorded = runs();
      return recorded.size() == 1 && recorded[0].sleepers.size() == 1;
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
  });
  auto run = run_with_timeout(tool_.string(), {}, std::nullopt, pairs, 120s, options);
  canceller.join();
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind, RunErrorKind::Cancelled);
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].sleepers.size(), 1u);
  EXPECT_FALSE(process_exists(recorded[0].pid));
  EXPECT_TRUE(process_ends(recorded[0].sleepers[0]));

  auto again = run_with_timeout(tool_.string(), {}, std::nullopt, pairs, 120s, options);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, RunErrorKind::Cancelled);
  EXPECT_EQ(runs().size(), 1u);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(FakeAgentRun, StartFailuresStartNothing) {
  struct Case {
    const char* what;
    std::string program;
    std::optional<std::filesystem::path> cwd;
    int error;
  };
  const Case cases[] = {
      {"missing program", (folder_ / "bin" / "absent").string(), std::nullopt, ENOENT},
      {"not executable", scenario_.string(), std::nullopt, EACCES},
      {"missing working folder", tool_.string(), folder_ / "absent", ENOENT},
  };
  const EnvPairs pairs = env("when claude ...\nexit 0\n");
  for (const StartCase& start : both_starts()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(start.what) + ": " + c.what);
      auto run = run_with_timeout(c.program, {}, c.cwd, pairs, 30s, start.options);
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.error().kind, RunErrorKind::Os);
      EXPECT_EQ(run.error().message(), os_error_text(c.error));
    }
  }
  EXPECT_TRUE(runs().empty());
}

// A bare name is searched in the PATH the child gets, never in empty or
// relative entries (they would name the current folder).
TEST_F(FakeAgentRun, BareNameIsFoundThroughTheGivenPath) {
  TempDir here;
  const std::string decoy = "#!/bin/sh\necho decoy\n";
  testing::write_script(here / "claude", decoy);
  testing::write_script(here / "rel" / "claude", decoy);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(here.path());

  struct Case {
    std::string path;
    bool found;
  };
  const std::string bin = (folder_ / "bin").string();
  const Case cases[] = {
      {":rel:" + bin, true}, {bin + "/", true}, {"/nonexistent:" + bin, true},
      {":rel:.", false},     {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    EnvPairs pairs = env("when claude --version\nstdout fake\\n\n");
    pairs.emplace_back("PATH", c.path);
    auto run = run_with_timeout("claude", {"--version"}, std::nullopt, pairs, 30s);
    if (c.found) {
      ASSERT_TRUE(run.ok()) << run.error().message();
      EXPECT_EQ(run->stdout_text, "fake\n");
    } else {
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.error().message(), os_error_text(ENOENT));
    }
  }
  std::filesystem::current_path(previous);
  for (const FakeRun& run : runs()) EXPECT_EQ(run.name, "claude");
}

// The child starts clean whatever this process does with its signals.
TEST_F(FakeAgentRun, ChildGetsDefaultSignalsAndAnEmptyMask) {
  ignore_sigpipe();
  const EnvPairs pairs = env("when claude\nproc-status SigBlk\nproc-status SigIgn\n");
  for (const StartCase& start : both_starts()) {
    SCOPED_TRACE(start.what);
    struct sigaction previous {};
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    auto run = run_with_timeout(tool_.string(), {}, std::nullopt, pairs, 30s, start.options);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, nullptr, &previous);
    EXPECT_EQ(previous.sa_handler, SIG_IGN);  // this process ignores it
    ASSERT_TRUE(run.ok()) << run.error().message();
    const std::size_t line_end = run->stdout_text.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    const std::uint64_t child_blocked =
        std::stoull(run->stdout_text.substr(0, line_end), nullptr, 16);
    const std::uint64_t child_ignored =
        std::stoull(run->stdout_text.substr(line_end + 1), nullptr, 16);
    EXPECT_EQ(child_blocked, 0u);
    EXPECT_EQ(child_ignored & (1ull << (SIGPIPE - 1)), 0u);
  }
}

// Runs on several threads at once must not hand each other's pipes to their
// children, or one run would wait for the other's child to end.
TEST_F(FakeAgentRun, ChildrenDoNotInheritTheDescriptorsOfOtherRuns) {
  const EnvPairs pairs = env("when claude fds\nlist-fds\nwhen claude wait\nsleep 60\n");
  auto baseline = run_with_timeout(tool_.string(), {"fds"}, std::nullopt, pairs, 30s);
  ASSERT_TRUE(baseline.ok()) << baseline.error().message();

  std::thread busy(
      [&] { (void)run_with_timeout(tool_.string(), {"wait"}, std::nullopt, pairs, 60s); });
  // Wait until the other run's child has started: its pipes exist now.
  pid_t waiting = 0;
  for (int i = 0; i < 3000 && waiting == 0; ++i) {
    for (const FakeRun& run : runs()) {
      if (!run.args.empty() && run.args[0] == "wait") waiting = run.pid;
    }
    if (waiting == 0) std::this_thread::sleep_for(10ms);
  }
  auto during = run_with_timeout(tool_.string(), {"fds"}, std::nullopt, pairs, 30s);
  if (waiting != 0) kill(waiting, SIGKILL);
  busy.join();
  ASSERT_NE(waiting, 0);
  ASSERT_TRUE(during.ok()) << during.error().message();
  EXPECT_EQ(during->stdout_text, baseline->stdout_text);
}

TEST(RemoveEscapeSequences, RemovesEveryMatchAndFallsBackOnCutSequences) {
  struct Case {
    const char* what;
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"colour and reset", "a\x1b[31mb\x1b[0m\n", "ab\n"},
      {"private parameters", "\x1b[?25lx\x1b[?25h", "x"},
      {"intermediate byte", "\x1b[1 qx", "x"},
      {"window title ended by bell", "\x1b]0;title\ax", "x"},
      {"command ended by ESC backslash", "\x1b]8;;http://h\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"command holding non-ASCII text", "\x1b]2;h\xC3\xA9llo\a!", "!"},
      {"two-byte escape",
       "\x1b"
       "Mx\x1b=y",
       "x\x1b=y"},
      {"unfinished control sequence at the end", "ab\x1b[31", "ab31"},
      {"control sequence cut by another", "\x1b[31\x1b[0mX", "31X"},
      {"unterminated command", "\x1b]0;title\n", "0;title\n"},
      {"command cut by another escape", "\x1b]0;t\x1b[1mZ", "0;tZ"},
      {"escape that starts nothing",
       "\x1b(B\x1b"
       "a",
       "\x1b(B\x1b"
       "a"},
      {"lone escape at the end", "x\x1b", "x\x1b"},
      {"non-ASCII around sequences", "\xC3\xA9\x1b[0m\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"no escapes", "plain text\r\n", "plain text\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remove_escape_sequences(c.text), c.kept) << c.what;
  }
}

TEST_F(FakeAgentRun, StreamingHandsOnCleanLinesAndKeepsTheRawOutput) {
  struct Case {
    const char* what;
    std::string written;  // scenario text (escapes of the fake agent)
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"colours removed, line feed kept", "a\\e[31mb\\e[0m\\n", {"ab\n"}},
      {"only escapes", "\\e[1m\\e[0m\\n", {"\n"}},
      {"last line without line feed", "one\\ntwo", {"one\n", "two"}},
      {"window title removed whole", "\\e]0;Installing\\ax\\n", {"x\n"}},
      {"escapes alone at the very end", "x\\n\\e[0m", {"x\n"}},
      {"carriage-return progress", "10%\\r50%\\r100%\\ndone\\n", {"10%\r50%\r100%\n", "done\n"}},
      {"invalid UTF-8", "\\xffz\\n", {"\xEF\xBF\xBDz\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::vector<std::string> seen;
    auto run =
        run_streaming_with_timeout(tool_.string(), {}, env("when claude\nstdout " + c.written), 30s,
                                   [&](const std::string& line) {
                                     std::lock_guard lock(mutex);
                                     seen.push_back(line);
                                   });
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(seen, c.lines);
    EXPECT_EQ(run->code, 0);
  }
}

TEST_F(FakeAgentRun, StreamingCutsALongLineBetweenCharacters) {
  // Lines past 64 KiB come in pieces; a character the cut would split goes
  // whole into the next piece instead of turning into two U+FFFD.
  struct Case {
    const char* what;
    std::size_t ascii;  // bytes before the character
    std::string character;
  };
  const Case cases[] = {
      {"two bytes across the cut", 65535, "\xC3\xA9"},
      {"three bytes, one before the cut", 65535, "\xE2\x82\xAC"},
      {"three bytes, two before the cut", 65534, "\xE2\x82\xAC"},
      {"four bytes, three before the cut", 65533, "\xF0\x9F\x98\x80"},
      {"a character ending at the cut", 65534, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string(c.ascii, 'a') + c.character + "tail\n";
    const std::filesystem::path file = folder_ / "long-line.txt";
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::string> pieces;
    auto run = run_streaming_with_timeout("/bin/cat", {file.string()}, {}, 30s,
                                          [&](const std::string& line) { pieces.push_back(line); });
    ASSERT_TRUE(run.ok()) << run.error().message();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_LE(pieces[0].size(), 64u * 1024);
    EXPECT_EQ(pieces[0] + pieces[1], text);
  }
}

TEST_F(FakeAgentRun, StreamingReadsBothStreamsInTheirOwnOrder) {
  std::vector<std::string> seen;
  const EnvPairs pairs =
      env("when claude\nstdout \\e[32mout 1\\e[0m\\n\nstderr err 1\\n\nstdout out 2\\n\nstderr err "
          "2\\n\n");
  auto run = run_streaming_with_timeout(tool_.string(), {}, pairs, 30s,
                                        [&](const std::string& line) { seen.push_back(line); });
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->stdout_text, "\x1b[32mout 1\x1b[0m\nout 2\n");  // escapes stay in the output
  EXPECT_EQ(run->stderr_text, "err 1\nerr 2\n");
  std::vector<std::string> out, err;
  for (const std::string& line : seen) (line.starts_with("out") ? out : err).push_back(line);
  EXPECT_EQ(out, (std::vector<std::string>{"out 1\n", "out 2\n"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err 1\n", "err 2\n"}));
}

TEST(DidNotFinishMessage, ShowsWholeSeconds) {
  EXPECT_EQ(did_not_finish_message("git", 20s), "git did not finish within 20 s");
  EXPECT_EQ(did_not_finish_message("/bin/zsh", 5999ms), "/bin/zsh did not finish within 5 s");
  set_current_language(MessageLanguage::Spanish);
  const std::string spanish = did_not_finish_message("git", 20s);
  set_current_language(MessageLanguage::English);
  EXPECT_EQ(spanish, "git no termin\xC3\xB3 en 20 s");
}

}  // namespace
}  // namespace velorin
