/*
 * Runs installs and updates of the tools from start to finish, with a fake agent in place of the
 * tools and package managers and a loopback server in place of the network. RunFixture ties these
 * together: it points the environment at the server, holds the AppState that a run changes, and
 * records the events a run emits. A run is then judged by its result, the order of its events, the
 * log it wrote and the commands the fake agent recorded. The install tests that fetch an installer
 * need a build with a plain http installer base and skip themselves otherwise.
 */
#include "agents/tool_runs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/install_log.h"
#include "agents/tools.h"
#include "base/text.h"
#include "build_config.h"
#include "commands/command_fixture.h"
#include "platform/proc.h"
#include "support/http_server.h"
#include "support/lib/fake_agent.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::process_ends;
using testing::read_file;
using testing::RecordingShell;
using testing::ScopedEnv;

// The test build fetches the installers from a base address that no
// resolver knows; curl reaches it through the loopback server as its proxy.
bool fake_installers_reachable() {
  // Plain http is what lets the loopback server answer as a proxy: for https curl would ask the
  // proxy for a tunnel and expect a TLS server behind it.
  return std::string_view(VELORIN_BUILD_INSTALLER_BASE).starts_with("http://");
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on. It belongs first in the test body, before a
// fixture is built.
#define REQUIRE_FAKE_INSTALLERS()                       \
  if (!fake_installers_reachable())                     \
  GTEST_SKIP() << "needs a test build: configure with " \
                  "-DVELORIN_INSTALLER_BASE=http://velorin-installers.test (make test does)"

// Makes a write to a closed pipe an error in this process, as the program
// does, for as long as it lives.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    // The old action has to be read before ignore_sigpipe changes it, or the destructor would
    // restore the ignored state.
    sigaction(SIGPIPE, nullptr, &previous_);
    ignore_sigpipe();
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }

 private:
  // The keyword struct is required here, because sigaction is also the name of a function and the
  // plain name would mean that.
  struct sigaction previous_ {};
};

// A fixture home with the fake agent playing the tools and the package
// managers, and one loopback server answering both the registry and, as
// curl's proxy, the installer addresses.
struct RunFixture {
  // Declared first because the environment values below are built from its address. Members are
  // destroyed in reverse, so the variables are restored before the server goes away. In the same
  // way tools has to come before state, which takes its home folder.
  testing::HttpServer server;
  ScopedEnv no_proxy{"no_proxy", "127.0.0.1"};
  ScopedEnv proxy{"http_proxy", server.base_url()};
  ScopedEnv registry_env{"VELORIN_NPM_REGISTRY", server.base_url()};
  testing::FakeToolHome tools;
  AppState state{tools.home(), tools.home() / ".config/dev.velorin.test", Settings{}, std::nullopt};
  RecordingShell shell;
  ToolRunOptions options;

  RunFixture() {
    // Default registry answers, so a test needs to set one only when it wants another; replying
    // again for the same path replaces the default, as the offline update cases do.
    server.reply("/@anthropic-ai/claude-code/latest", {200, R"({"version":"2.1.3"})"});
    server.reply("/@openai/codex/latest", {200, R"({"version":"1.0.0"})"});
  }

  // The reply is registered under the full address rather than a path, because a client talking to
  // a proxy puts the whole URL into its request line.
  void installer(Host host, std::string script) {
    server.reply(installer_address(host, VELORIN_BUILD_INSTALLER_BASE), {200, std::move(script)});
  }
  // Shell lines that put the fake agent where the tool search finds `name`.
  std::string installs(std::string_view name) const {
    // The paths are in single quotes for the shell, and the text ends in a line feed so that
    // further script lines can be appended directly.
    const fs::path bin = tools.home() / ".local/bin";
    return "mkdir -p '" + bin.string() + "' && cp '" + testing::fake_agent_program().string() +
           "' '" + (bin / name).string() + "'\n";
  }
  // Without a held Snapshot a run has nothing to patch and emits no scan-finished event, so tests
  // call this only when they expect one. The records follow kAllHosts, which puts Claude at
  // hosts[0].
  void hold_snapshot() {
    Snapshot s;
    for (Host h : kAllHosts) {
      HostRecord r;
      r.host = h;
      r.label = std::string(host_label(h));
      s.hosts.push_back(r);
    }
    state.snapshot().replace(s);
  }
  std::vector<std::string> output_lines(Host host) const {
    std::vector<std::string> lines;
    // Comparing the raw text fixes the field names and their order in the payload, for example
    // {"host":"...","line": for each event; parsing alone would accept the fields in another
    // order.
    const std::string prefix = R"({"host":")" + std::string(json::enum_name(host)) + R"(","line":)";
    for (const auto& e : shell.events()) {
      if (e.name != "install-output") continue;
      EXPECT_TRUE(e.payload.starts_with(prefix)) << e.payload;
      // Parsing undoes the JSON escapes, so the tests compare the line itself and not its encoded
      // form.
      lines.push_back(json::parse(e.payload)->find("line")->text());
    }
    return lines;
  }
  fs::path logs() const { return tool_logs_folder(state); }
};

// The log's first line names the tool, the action and a local time close to
// now; its file is named after the same time.
void expect_log_header(const fs::path& log, std::string_view header_start,
                       std::string_view name_start) {
  // The ASSERTs below return from this helper only; the calling test goes on and is marked as
  // failed.
  const std::string text = read_file(log);
  ASSERT_TRUE(text.starts_with(header_start)) << text;
  const std::string stamp = text.substr(header_start.size(), text.find('\n') - header_start.size());
  // 25 characters are 19 for date and time plus 6 for a numeric offset. A time written with Z
  // would have 20 and fail here.
  ASSERT_EQ(stamp.size(), 25u) << stamp;  // 2025-01-31T09:15:00+01:00
  auto time = parse_rfc3339(stamp);
  ASSERT_TRUE(time) << stamp;
  // The wide margin allows for a slow machine while still catching a wrong offset, which would
  // move the time by far more than two minutes.
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *time), 120s);
  // Formatting the parsed time again must give the same text, which shows that the stamp uses the
  // local zone's offset for that moment.
  EXPECT_EQ(stamp, local_rfc3339(*time));
  // A second log of the same second carries a number.
  const std::string name = log.filename().string();
  // Built from the time in the header and not from the current time, so a second that passes
  // between writing and checking does no harm.
  const std::string stem = std::string(name_start) + log_name_time(*time);
  EXPECT_TRUE(name == stem + ".log" || (name.starts_with(stem + "-") && name.ends_with(".log")))
      << name;
}

// The text after the log's header line.
std::string log_body(const fs::path& log) {
  const std::string text = read_file(log);
  // If there is no line feed, npos + 1 wraps to 0 and the whole text is returned, so a malformed
  // log shows up complete in the failure message.
  return text.substr(text.find('\n') + 1);
}

TEST(ToolInstall, StreamsCleanedLinesInstallsAndLogs) {
  REQUIRE_FAKE_INSTALLERS();
  RunFixture f;
  f.hold_snapshot();
  // The bytes the script below prints, kept apart because the log must hold them unchanged. The
  // script spells them for the shell's printf: \033 is \x1b, \007 is \a, and %% is a single
  // percent sign. The sequence ending in \a sets a window title and shows nothing.
  const std::string stdout_bytes =
      "Fetching\r 40%\r100%\r\n\x1b[1;32mInstalling\x1b[0m Claude Code   \n\x1b]0;installer\a\n"
      "   \r\nDone\n";
  f.installer(Host::Claude,
              "printf 'Fetching\\r 40%%\\r100%%\\r\\n'\n"
              "printf '\\033[1;32mInstalling\\033[0m Claude Code   \\n'\n"
              "printf '\\033]0;installer\\007\\n'\n"
              "printf '   \\r\\n'\n"
              "echo 'warning: slow disk' >&2\n" +
                  f.installs("claude") + "echo Done\n");
  f.tools.scenario(
      "when claude --version\nstdout 2.1.3 (Claude Code)\\n\n"
      "when claude auth status\nstdout {\"loggedIn\":false}\\n\n");

  auto result = run_tool_install(f.shell, f.state, Host::Claude, f.options);
  ASSERT_TRUE(result) << result.error();

  // Standard output's lines in order; standard error's wherever it was read.
  std::vector<std::string> lines = f.output_lines(Host::Claude);
  // std::erase returns how many elements it removed, so this checks that the line came exactly
  // once and also takes it out. Its position is left open because the two outputs arrive through
  // separate pipes.
  EXPECT_EQ(std::erase(lines, "warning: slow disk"), 1u);
  // Five raw lines become three events: the one holding only a window title and the one holding
  // only blanks have nothing to show and are not sent.
  EXPECT_EQ(lines, (std::vector<std::string>{"100%", "Installing Claude Code", "Done"}));

  const fs::path executable = f.tools.home() / ".local/bin/claude";
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->message, "Claude Code 2.1.3 is installed.");
  EXPECT_EQ(result->tool.executable, executable.string());
  EXPECT_EQ(result->tool.version, "2.1.3");
  EXPECT_EQ(result->tool.latest, "2.1.3");
  // The install command is offered only while the tool is missing, so it has to be gone after a
  // successful install.
  EXPECT_EQ(result->tool.install_command, std::nullopt);
  ASSERT_TRUE(result->log_path);
  const fs::path log = *result->log_path;
  EXPECT_EQ(log.parent_path(), f.state.config_folder() / "logs");
  expect_log_header(log, "Claude Code install, ", "install-claude-");
  // Unlike the events, the log keeps colour sequences, redraws and blank lines. Only the line feed
  // at the very end of the output is dropped before the separator, hence the size() - 1.
  EXPECT_EQ(log_body(log), "Command: " + installer_text(Host::Claude) + "\nExit code: 0\n\n" +
                               "--- stdout ---\n" +
                               stdout_bytes.substr(0, stdout_bytes.size() - 1) +
                               "\n\n--- stderr ---\nwarning: slow disk\n");

  // The held Snapshot carries the new status; the result comes last.
  auto events = f.shell.events();
  // Guards the index size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "scan-finished");
  EXPECT_EQ(current_snapshot(f.state)->hosts[0].tool, result->tool);
  EXPECT_EQ(events.back(),
            (RecordingShell::Event{"install-finished", json::encode_compact(*result)}));
  // The registry is asked last, after the installer was fetched and run, so the status describes
  // the tool as the install left it.
  EXPECT_EQ(f.server.requests().back(), "/@anthropic-ai/claude-code/latest");
}

TEST(ToolInstall, FailuresEndWithTheLogsPath) {
  REQUIRE_FAKE_INSTALLERS();
  struct Case {
    const char* what;
    Host host;
    std::optional<std::string> script;  // none: the address answers 404
    std::string message;
    std::string exit_line;
  };
  // Exit code 22 is curl's answer to an HTTP error under -f, here the 404 for an address without a
  // script. In the last case $PPID of the shell reading the script is the bash that runs the
  // pipeline; killing it leaves no exit code to report.
  const Case cases[] = {
      {"exits 0 without installing", Host::Claude, "echo nothing to do\n",
       "The installer finished, but Velorin cannot find claude. The details are in the log file.",
       "Exit code: 0"},
      {"fails", Host::Codex, "echo partial; echo oops >&2; exit 3\n",
       "The installation did not finish. The details are in the log file.", "Exit code: 3"},
      // pipefail: the failed download fails the whole line, although the
      // shell it feeds ran its (empty) script without complaint.
      {"download fails", Host::Omp, std::nullopt,
       "The installation did not finish. The details are in the log file.", "Exit code: 22"},
      {"the shell running the pipeline is killed", Host::Claude, "kill -KILL $PPID\n",
       "The installation did not finish. The details are in the log file.",
       "Exit code: none (stopped by a signal)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case keeps the server's replies, the events and the log folder of
    // one case out of the next.
    RunFixture f;
    if (c.script) f.installer(c.host, *c.script);
    auto result = run_tool_install(f.shell, f.state, c.host, f.options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->message, c.message);
    EXPECT_EQ(result->tool.executable, std::nullopt);
    // The tool is still missing after the failure, so the status must go on offering the command
    // for a manual install.
    EXPECT_EQ(result->tool.install_command, installer_text(c.host));
    ASSERT_TRUE(result->log_path);
    const std::string body = log_body(*result->log_path);
    EXPECT_TRUE(body.starts_with("Command: " + installer_text(c.host) + "\n" + c.exit_line + "\n"))
        << body;
    EXPECT_EQ(f.shell.events().back().name, "install-finished");
  }
}

TEST(ToolInstall, TheLogHoldsBothOutputsAndTheShellsGetSigpipeBack) {
  REQUIRE_FAKE_INSTALLERS();
  // An ignored signal stays ignored across exec. Without this the test process could have the
  // default action anyway, and the check would pass even if the run never reset SIGPIPE for its
  // children.
  SigpipeIgnored as_the_program_does;
  RunFixture f;
  // grep prints its own mask of ignored signals, which it inherited from the shell that runs the
  // script. The file under /proc exists on Linux only.
  f.installer(Host::Codex, "grep ^SigIgn: /proc/self/status\necho oops >&2\nexit 3\n");
  auto result = run_tool_install(f.shell, f.state, Host::Codex, f.options);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->log_path);
  const std::string body = log_body(*result->log_path);
  const std::string start =
      "Command: " + installer_text(Host::Codex) + "\nExit code: 3\n\n--- stdout ---\nSigIgn:\t";
  ASSERT_TRUE(body.starts_with(start)) << body;
  // The mask is 16 hexadecimal digits, one bit per signal.
  const std::string mask = body.substr(start.size(), 16);
  EXPECT_EQ(body.substr(start.size() + 16), "\n\n--- stderr ---\noops\n");
  // Signal n has bit n - 1. SIGPIPE is 13 on Linux, so the bit tested is 1 << 12, or 0x1000, and
  // it must be clear.
  EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << mask;
}

TEST(ToolInstall, AFoundToolIsRefusedAndNothingRuns) {
  REQUIRE_FAKE_INSTALLERS();
  RunFixture f;
  const fs::path found = f.tools.install_copy("claude", ".local/bin");
  auto result = run_tool_install(f.shell, f.state, Host::Claude, f.options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Claude Code is already installed at " + found.string() + ".");
  EXPECT_TRUE(f.shell.events().empty());
  // Not even the registry is asked: the refusal comes before any network traffic, any event and
  // the creation of the log folder.
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_FALSE(fs::exists(f.logs()));
}

TEST(ToolInstall, TheTimeOutEndsTheInstallerWithEveryProcessItStarted) {
  REQUIRE_FAKE_INSTALLERS();
  RunFixture f;
  const fs::path pids = f.tools.home() / "pids";
  // $$ is the shell reading the script and $! the sleep in the background. Both are written down
  // before "started" is printed, so the file is there once that line has been seen.
  f.installer(Host::Claude,
              "sleep 60 &\necho \"$$ $!\" > '" + pids.string() + "'\necho started\nsleep 60\n");
  // Long enough for curl and the shells to get to the sleep, and far below its 60 seconds.
  f.options.timeout = 3s;
  const auto start = std::chrono::steady_clock::now();
  auto result = run_tool_install(f.shell, f.state, Host::Claude, f.options);
  // Had the run waited for a sleeping process, which may hold the output pipes open, it would have
  // taken about 60 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->message, "The installation did not finish. The details are in the log file.");
  // Lines printed before the time-out were already streamed to the page, although the log below
  // records only the command and the reason.
  EXPECT_EQ(f.output_lines(Host::Claude), std::vector<std::string>{"started"});
  ASSERT_TRUE(result->log_path);
  EXPECT_EQ(log_body(*result->log_path),
            "Command: " + installer_text(Host::Claude) +
                "\nThe command could not run: /bin/bash did not finish within 3 s\n");
  // The shell that read the script and the sleep it left in the background.
  std::istringstream in(read_file(pids));
  pid_t shell = 0, background = 0;
  ASSERT_TRUE(in >> shell >> background) << read_file(pids);
  // Both must end: stopping only the bash that was started directly would leave these two behind.
  EXPECT_TRUE(process_ends(shell));
  EXPECT_TRUE(process_ends(background));
}

TEST(ToolInstall, ASecondRequestWaitsForTheRunningOne) {
  REQUIRE_FAKE_INSTALLERS();
  RunFixture f;
  // The pause keeps the first install running long enough for the second request to arrive
  // meanwhile.
  f.installer(Host::Claude, "sleep 0.3\n" + f.installs("claude"));
  f.tools.scenario("when claude --version\nstdout 2.1.3\\n\n");
  // Each thread writes only its own optional, and the values are read after both joins, so no lock
  // is needed.
  std::optional<Result<ToolResult, std::string>> first, second;
  std::thread a([&] { first = run_tool_install(f.shell, f.state, Host::Claude, f.options); });
  std::thread b([&] { second = run_tool_install(f.shell, f.state, Host::Claude, f.options); });
  a.join();
  b.join();
  // Whichever came first installed; the other then found the tool.
  ASSERT_NE(first->ok(), second->ok());
  const auto& refused = first->ok() ? *second : *first;
  EXPECT_EQ(refused.error(), "Claude Code is already installed at " +
                                 (f.tools.home() / ".local/bin/claude").string() + ".");
  int installer_requests = 0;
  // Counts only installer downloads; the registry's path ends in /latest and adds 0.
  for (const auto& path : f.server.requests()) installer_requests += path.ends_with("/install.sh");
  EXPECT_EQ(installer_requests, 1);
}

// ----- updates -----

// Every tool at 1.0.0 before and after, unless an update rewrites the
// scenario; every update command succeeds.
constexpr std::string_view kUpdateScenario = R"(when * --version
stdout 1.0.0\n
when omp update --check
stdout Current version: 1.0.0\nUp to date\n
when * ...
stdout updated\n
)";

TEST(ToolUpdate, EachInstallMethodRunsItsCommand) {
  struct Case {
    const char* what;
    Host host;
    std::string tool_folder;     // where the tool lies (a link into a Cellar for brew)
    std::string program;         // what the update runs
    std::string program_folder;  // where a package manager lies
    std::vector<std::string> args;
  };
  // An empty program folder means that the tool updates itself, so there is no package manager to
  // put in place.
  const Case cases[] = {
      {"npm",
       Host::Claude,
       ".npm-global/bin",
       "npm",
       ".local/bin",
       {"install", "-g", "@anthropic-ai/claude-code@latest"}},
      {"bun", Host::Codex, ".bun/bin", "bun", ".bun/bin", {"add", "-g", "@openai/codex@latest"}},
      {"brew", Host::Codex, "brew", "brew", ".local/bin", {"upgrade", "codex"}},
      {"native", Host::Claude, ".local/bin", "claude", "", {"update"}},
      {"omp", Host::Omp, ".local/bin", "omp", "", {"update"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture f;
    f.tools.scenario(kUpdateScenario);
    const std::string command(tool_command(c.host));
    // In this table "brew" is a marker and not a folder: it asks for a link into a Cellar, because
    // the link's target is what identifies a Homebrew install.
    if (c.tool_folder == "brew") {
      f.tools.install_linked(command, ".local/bin", "Cellar/codex/1.0.0/bin/codex");
    } else {
      f.tools.install_copy(command, c.tool_folder);
    }
    if (!c.program_folder.empty()) f.tools.install_copy(c.program, c.program_folder);

    auto result = run_tool_update(f.shell, f.state, c.host, f.options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->message, std::string(host_label(c.host)) + " is up to date at 1.0.0.");
    // A successful update leaves no log and no log folder, whereas a successful install writes
    // one.
    EXPECT_EQ(result->log_path, std::nullopt);
    EXPECT_FALSE(fs::exists(f.logs()));
    int updates = 0;
    // Name and arguments must both match, since the fake agent also records the version and
    // sign-in questions asked around the update.
    for (const auto& run : f.tools.runs()) updates += run.name == c.program && run.args == c.args;
    EXPECT_EQ(updates, 1);
    // This fixture holds no Snapshot, so the result is the only event.
    EXPECT_EQ(f.shell.event_names(), std::vector<std::string>{"update-finished"});
    EXPECT_EQ(f.shell.events()[0].payload, json::encode_compact(*result));
  }
}

// The fake npm replaces the scenario, as an update replaces the tool.
std::string npm_rewrites_scenario(std::string_view after) {
  // The new scenario has to fit on the one line of a write-file step, so line feeds and
  // backslashes are escaped. The text "stdout 1.1.0\n" followed by a real line feed becomes
  // "stdout 1.1.0\\n\n", and reading it back gives the original.
  std::string escaped;
  for (char ch : after) {
    if (ch == '\\')
      escaped += "\\\\";
    else if (ch == '\n')
      escaped += "\\n";
    else
      escaped += ch;
  }
  // VELORIN_FAKE_SCENARIO must be set by now, as a std::string cannot be built from the null
  // pointer getenv would return; callers build their RunFixture first.
  return "when claude --version\nstdout 1.0.0\\n\n"
         "when npm install -g @anthropic-ai/claude-code@latest\nwrite-file " +
         std::string(std::getenv("VELORIN_FAKE_SCENARIO")) + " " + escaped + "\n";
}

// The message compares the versions; an unchanged version is "up to date"
// only where the registry told the latest: offline, the update is no
// success.
TEST(ToolUpdate, TheMessageComparesTheVersions) {
  const std::string offline =
      "Velorin could not reach the npm registry to look for a new Claude Code version. Check the "
      "internet connection.";
  struct Case {
    const char* what;
    std::string after;  // the scenario after the update
    bool registry_answers;
    bool ok;
    std::string message;
  };
  // A changed version proves the update by itself, so "newer, offline" succeeds without the
  // registry. An unchanged one proves nothing without it, so "same, offline" fails. If the tool no
  // longer tells its version, the command's success is all the message can report.
  const Case cases[] = {
      {"newer", "when claude --version\nstdout 1.1.0\\n\n", true, true,
       "Claude Code is now 1.1.0."},
      {"same", "when claude --version\nstdout 1.0.0\\n\n", true, true,
       "Claude Code is up to date at 1.0.0."},
      {"same, offline", "when claude --version\nstdout 1.0.0\\n\n", false, false,
       "Claude Code is still at 1.0.0, and Velorin cannot tell whether that is the latest: " +
           offline},
      {"newer, offline", "when claude --version\nstdout 1.1.0\\n\n", false, true,
       "Claude Code is now 1.1.0."},
      {"no version", "when claude --version\nexit 1\n", true, true, "Claude Code was updated."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture f;
    // Replaces the fixture's default answer, so the lookup after the update fails while the update
    // command itself still works.
    if (!c.registry_answers) f.server.reply("/@anthropic-ai/claude-code/latest", {503, "busy"});
    f.hold_snapshot();
    f.tools.scenario(npm_rewrites_scenario(c.after));
    f.tools.install_copy("claude", ".npm-global/bin");
    f.tools.install_copy("npm", ".local/bin");
    auto result = run_tool_update(f.shell, f.state, Host::Claude, f.options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->ok, c.ok);
    EXPECT_EQ(result->message, c.message);
    if (!c.registry_answers) {
      // The lookup error stays in the tool's status even where the update counts as a success.
      EXPECT_EQ(result->tool.error, offline);
    }
    EXPECT_EQ(f.shell.event_names(),
              (std::vector<std::string>{"scan-finished", "update-finished"}));
    EXPECT_EQ(current_snapshot(f.state)->hosts[0].tool, result->tool);
  }
}

TEST(ToolUpdate, AFailedUpdateIsLoggedEveryTime) {
  RunFixture f;
  f.tools.scenario(R"(when claude --version
stdout 1.0.0\n
when npm ...
stdout npm ERR! network\n
stderr npm ERR! code E404\n\n
exit 1
)");
  f.tools.install_copy("claude", ".npm-global/bin");
  f.tools.install_copy("npm", ".local/bin");

  auto first = run_tool_update(f.shell, f.state, Host::Claude, f.options);
  // Both runs share one fixture and so one log folder, and they usually fall within the same
  // second, which forces the numbered file name.
  auto second = run_tool_update(f.shell, f.state, Host::Claude, f.options);
  for (const auto* result : {&first, &second}) {
    ASSERT_TRUE(*result) << result->error();
    EXPECT_FALSE((*result)->ok);
    EXPECT_EQ((*result)->message, "The update did not finish. The details are in the log file.");
    ASSERT_TRUE((*result)->log_path);
    expect_log_header(*(*result)->log_path, "Claude Code update, ", "update-claude-");
    // The fake npm ends its standard error with two line feeds and the log keeps one, so line
    // feeds at the end of an output are reduced.
    EXPECT_EQ(log_body(*(*result)->log_path),
              "Command: npm install -g @anthropic-ai/claude-code@latest\nExit code: 1\n\n"
              "--- stdout ---\nnpm ERR! network\n\n--- stderr ---\nnpm ERR! code E404\n");
  }
  // Two logs, even within the same second.
  EXPECT_NE(*first->log_path, *second->log_path);
}

TEST(ToolUpdate, ALogThatCannotBeWrittenOnlyChangesTheMessage) {
  RunFixture f;
  f.tools.scenario("when claude --version\nstdout 1.0.0\\n\nwhen claude update\nexit 2\n");
  f.tools.install_copy("claude", ".local/bin");
  // A regular file in place of the folder makes writing the log fail for every user; taking away
  // permissions would not stop root.
  testing::write_file(f.logs(), "a file where the folder belongs");
  auto result = run_tool_update(f.shell, f.state, Host::Claude, f.options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok);
  // Only the start is compared, because the rest is the reason the write failed, which can differ
  // between systems.
  EXPECT_TRUE(result->message.starts_with(
      "The update did not finish, and Velorin could not write the log file: "))
      << result->message;
  EXPECT_EQ(result->log_path, std::nullopt);
  EXPECT_EQ(read_file(f.logs()), "a file where the folder belongs");
}

TEST(ToolUpdate, AHangingUpdateIsStoppedWithWhatItStarted) {
  RunFixture f;
  f.tools.scenario(R"(when claude --version
stdout 1.0.0\n
when npm ...
spawn-sleeper 60
sleep 60
)");
  f.tools.install_copy("claude", ".npm-global/bin");
  const fs::path npm = f.tools.install_copy("npm", ".local/bin");
  f.options.timeout = 1s;
  auto result = run_tool_update(f.shell, f.state, Host::Claude, f.options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->ok);
  ASSERT_TRUE(result->log_path);
  // The command line names npm as a user would type it, while the time-out message names the full
  // path of the program that was started.
  EXPECT_EQ(log_body(*result->log_path),
            "Command: npm install -g @anthropic-ai/claude-code@latest\n"
            "The command could not run: " +
                npm.string() + " did not finish within 1 s\n");
  std::vector<pid_t> sleepers;
  for (const auto& run : f.tools.runs())
    sleepers.insert(sleepers.end(), run.sleepers.begin(), run.sleepers.end());
  // Exactly one sleeper shows that npm had really started its child before the time-out, so the
  // check below is not empty.
  ASSERT_EQ(sleepers.size(), 1u);
  EXPECT_TRUE(process_ends(sleepers[0]));
}

TEST(ToolUpdate, RefusalsRunNothing) {
  struct Case {
    const char* what;
    Host host;
    std::vector<std::pair<std::string, std::string>> installed;  // name, folder
    std::string error;                                           // "{}" is the home folder
  };
  const Case cases[] = {
      {"not installed", Host::Codex, {}, "Codex is not installed on this machine."},
      {"unknown install method",
       Host::Claude,
       {{"claude", ".cargo/bin"}},
       "Velorin does not know how to update the Claude Code installed at {}/.cargo/bin/claude."},
      {"npm missing",
       Host::Claude,
       {{"claude", ".npm-global/bin"}},
       "Velorin cannot find npm, which it needs to update Claude Code."},
      {"bun missing",
       Host::Codex,
       {{"codex", ".bun/bin"}},
       "Velorin cannot find bun, which it needs to update Codex."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture f;
    f.tools.scenario("when * --version\nstdout 1.0.0\\n\n");
    for (const auto& [name, folder] : c.installed) f.tools.install_copy(name, folder);
    auto result = run_tool_update(f.shell, f.state, c.host, f.options);
    ASSERT_FALSE(result);
    std::string want = c.error;
    // The home folder is a new temporary one for each fixture, so its path can be filled in only
    // now.
    if (auto at = want.find("{}"); at != std::string::npos)
      want.replace(at, 2, f.tools.home().string());
    EXPECT_EQ(result.error(), want);
    EXPECT_TRUE(f.shell.events().empty());
    EXPECT_FALSE(fs::exists(f.logs()));
    // Only the detection asked the tool for its version and sign-in.
    for (const auto& run : f.tools.runs()) {
      EXPECT_EQ(run.name, tool_command(c.host));
      // "--version" is asked of both tools, "auth" belongs to Claude's sign-in question and
      // "login" to Codex's. An update would show up here as another first argument.
      EXPECT_TRUE(run.args[0] == "--version" || run.args[0] == "auth" || run.args[0] == "login")
          << run.args[0];
    }
  }
}

}  // namespace
}  // namespace velorin
