// The command driver run as a child process over a fixture home.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/json/json.h"
#include "build_config.h"
#include "git/run_git.h"
#include "platform/file_lock.h"
#include "platform/login_path.h"
#include "support/blocking_repos.h"
#include "support/cmd_home.h"
#include "support/eventually.h"
#include "support/hostile_repo.h"
#include "support/lib/fake_agent.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/test_path.h"
#include "support/tree_digest.h"

extern char** environ;

namespace velorin {
namespace {

using testing::read_file;
using testing::recorded_pids;
using testing::TempDir;
using testing::write_file;

struct CmdRun {
  std::string out;
  std::string err;
  int status = -1;
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::size_t start = 0;
    while (start < out.size()) {
      const auto end = out.find('\n', start);
      v.push_back(out.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return v;
  }
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

class VelorinCmd : public ::testing::Test {
 protected:
  VelorinCmd() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(dir / "bin");
  }
  std::filesystem::path home() const { return dir / "home"; }
  std::filesystem::path config() const { return dir / "config" / VELORIN_BUILD_IDENTIFIER; }

  // `while_running`, when given, is called on a thread of its own with the
  // driver's process id as soon as it started.
  CmdRun run(std::vector<std::string> args, const std::function<void(pid_t)>& while_running = {}) {
    testing::VelorinCmdLine line(dir.path(), std::move(args), extra_env);
    if (!other_program.empty()) line.args.front() = line.program = other_program;
    const std::string& program = line.program;
    std::vector<char*> argv = line.argv(), envp = line.envp();

    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_full) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    testing::start_with_default_exit_signals(attributes);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    CmdRun r;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      ::close(out[0]);
      ::close(err[0]);
      return r;
    }
    std::thread watcher;
    if (while_running) watcher = std::thread(while_running, pid);
    // Standard error is small; read it after standard output ends.
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (watcher.joinable()) watcher.join();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  TempDir dir;
  // More "NAME=value" entries for the run.
  std::vector<std::string> extra_env;
  // Standard output is a device that takes no byte (ENOSPC).
  bool output_full = false;
  // Another program of the build to run in the fixture home (none:
  // velorin-cmd).
  std::string other_program;
};

const std::string kDefaults =
    R"({"velorinCode":false,"roots":[],"harnessPath":"","scanIntervalMinutes":15,)"
    R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"system",)"
    R"("palette":"warm","fonts":"geist","hiddenProviders":[],"language":"system",)"
    R"("setupDone":false})";

TEST_F(VelorinCmd, GetSettingsPrintsTheDefaults) {
  const CmdRun r = run({"get_settings"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok " + kDefaults + "\n");
}

// Lines that never reached standard output are no success.
TEST_F(VelorinCmd, AnOutputThatTakesNothingFailsTheRun) {
  output_full = true;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"get_settings"}, {"--help"}}) {
    SCOPED_TRACE(args[0]);
    const CmdRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "velorin-cmd: cannot write to standard output: No space left on device (os error "
              "28)\n");
  }
}

// A project's folder may start with "~", as the settings' folders do.
TEST_F(VelorinCmd, AProjectFolderMayStartAtTheHomeFolder) {
  std::filesystem::create_directories(home() / "proj");
  const CmdRun r = run({"spaces_add", R"({"path":"~/proj"})", "spaces_add", R"({"path":"~x"})"});
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  EXPECT_TRUE(lines[0].starts_with("ok {")) << lines[0];
  EXPECT_NE(lines[0].find(json::encode_compact((home() / "proj").string())), std::string::npos)
      << lines[0];
  // Only "~" alone or before a separator is the home folder.
  EXPECT_TRUE(lines[1].starts_with("error \"Cannot open folder ~x: ")) << lines[1];
}

TEST_F(VelorinCmd, SaveSettingsWritesTheNormalisedFile) {
  const std::string settings =
      R"({"settings":{"velorinCode":false,"roots":[" ~/code ",""],"harnessPath":"",)"
      R"("scanIntervalMinutes":0,"notify":{"findings":true,"quota":false,"updates":true},)"
      R"("theme":"dark","palette":"slate","fonts":"inter",)"
      R"("hiddenProviders":["codex","claude","codex"],"language":"en","setupDone":true}})";
  const CmdRun r = run({"save_settings", settings});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string stored =
      R"({"velorinCode":false,"roots":["~/code"],"harnessPath":"","scanIntervalMinutes":1,)"
      R"("notify":{"findings":true,"quota":false,"updates":true},"theme":"dark",)"
      R"("palette":"slate","fonts":"inter","hiddenProviders":["claude","codex"],)"
      R"("language":"en","setupDone":true})";
  // The changed hidden providers start a quota refresh in the background,
  // whose "quota-updated" may come before or after the reply.
  std::string reply;
  for (std::string_view rest = r.out; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line =
        rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    if (!line.starts_with("event quota-updated ")) reply += line;
  }
  EXPECT_EQ(reply, "ok " + stored + "\n");
  const std::string file = read_file(config() / "settings.json");
  auto parsed = json::parse(file);
  ASSERT_TRUE(parsed.ok()) << file;
  EXPECT_EQ(json::to_compact(*parsed), stored);
  EXPECT_EQ(file, json::to_pretty(*parsed));  // indented by two spaces
  // A later run reads it back.
  EXPECT_EQ(run({"get_settings"}).out, "ok " + stored + "\n");

  const struct {
    std::vector<std::string> args;
    std::string line;
  } refused[] = {
      {{"save_settings", R"({"settings":{"theme":"purple"}})"},
       R"(error "invalid args `settings` for command `save_settings`: unknown variant `purple`, )"
       R"(expected one of `system`, `light`, `dark`")"},
      {{"save_settings",
        R"({"settings":[false,[],"",15,[true,true,true],"dark","warm","geist",[],"en"]})"},
       R"(error "invalid args `settings` for command `save_settings`: invalid length 10, )"
       R"(expected struct Settings with 11 elements")"},
      {{"save_setting", "{}"},
       R"(error "command save_setting not found; did you mean save_settings? )"
       R"x((velorin-cmd --help lists the commands)")x"},
  };
  for (const auto& c : refused) {
    const CmdRun bad = run(c.args);
    EXPECT_EQ(bad.status, 1) << c.args[0];
    EXPECT_EQ(bad.out, c.line + "\n");
    EXPECT_EQ(read_file(config() / "settings.json"), file);
  }
}

TEST_F(VelorinCmd, HarnessCreateWiresStoresAndRefusesASecondTime) {
  const std::filesystem::path h2 = std::filesystem::canonical(home()) / "h2";
  CmdRun r = run({"harness_create", R"({"path":"  ~/h2 "})"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reply = json::parse(r.out.substr(r.out.rfind("ok ", std::string::npos) + 3));
  ASSERT_TRUE(reply.ok()) << r.out;
  EXPECT_EQ(reply->find("harnessPath")->text(), h2.string());
  EXPECT_TRUE(std::filesystem::is_symlink(home() / ".agents" / "skills" / "using-velorin"));
  EXPECT_NE(read_file(config() / "settings.json").find("\"velorinCode\": true"), std::string::npos);

  r = run({"harness_create", R"({"path":"~/h3"})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.lines().back(),
      R"(error "The Velorin code is already on. Turn it off first to create a new harness folder.")");
  EXPECT_FALSE(std::filesystem::exists(home() / "h3"));
}

// One clashing skill stops harness_enable before any agent file changes,
// and the run says why and exits 1.
TEST_F(VelorinCmd, HarnessEnableWithAClashingSkillChangesNothingAndExitsOne) {
  ASSERT_EQ(run({"harness_create", R"({"path":"~/h"})"}).status, 0);
  const std::filesystem::path h = home() / "h";
  std::filesystem::create_directories(h / "skills" / "my-user-skill");
  write_file(h / "skills" / "my-user-skill" / "SKILL.md",
             "---\nname: my-user-skill\ndescription: d\n---\n");
  write_file(h / "instructions" / "global.md", "Newer instructions.\n");
  const std::filesystem::path own = home() / ".claude" / "skills" / "my-user-skill";
  std::filesystem::create_directories(own);
  const std::string before = testing::tree_digest(home());

  CmdRun r = run({"harness_enable"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines().back(),
            "error " + json::encode_compact(own.string() + " already exists, so Velorin cannot "
                                                           "link its entry there."));
  EXPECT_EQ(testing::tree_digest(home()), before);
}

// A path the system would read only up to a NUL names another file than
// the one given: every command refuses it and creates or stores nothing.
TEST_F(VelorinCmd, APathHoldingANulIsRefusedAndNothingIsMade) {
  std::filesystem::create_directories(dir / "project");
  const std::string project = json::encode_compact((dir / "project").string());
  const std::string nul_cwd =
      json::encode_compact((dir / "project").string() + std::string(1, '\0') + "/../..");
  const CmdRun r = run(
      {"harness_create", R"({"path":"~/hx\u0000yy"})", "spaces_add", R"({"path":"/var\u0000/x"})",
       "spaces_add", R"({"path":)" + project + "}", "sessions_create",
       R"({"spaceId":"space-1","agent":"claude","cwd":)" + nul_cwd + "}", "spaces_list"});
  EXPECT_EQ(r.status, 1);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::string refused = "a path must not contain a NUL character\"";
  EXPECT_EQ(lines[0], "error \"invalid args `path` for command `harness_create`: " + refused);
  EXPECT_EQ(lines[1], "error \"invalid args `path` for command `spaces_add`: " + refused);
  EXPECT_TRUE(lines[2].starts_with("ok {\"id\":\"space-1\"")) << lines[2];
  EXPECT_EQ(lines[3], "error \"invalid args `cwd` for command `sessions_create`: " + refused);
  EXPECT_EQ(lines[4], "ok [" + lines[2].substr(3) + "]");
  EXPECT_FALSE(std::filesystem::exists(home() / "hx"));
  EXPECT_FALSE(std::filesystem::exists(config() / "settings.json"));
  const std::string stored =
      read_file(dir / "data" / VELORIN_BUILD_IDENTIFIER / "sessions" / "sessions.json");
  EXPECT_EQ(stored.find("session-"), std::string::npos) << stored;
}

TEST_F(VelorinCmd, ScanPrintsItsEventsThenTheSnapshot) {
  const CmdRun r = run({"scan"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "event scan-started null");
  ASSERT_TRUE(lines[1].starts_with("event scan-finished {\"scannedAt\":")) << lines[1];
  const std::string snapshot = lines[1].substr(std::string("event scan-finished ").size());
  EXPECT_EQ(lines[2], "ok " + snapshot);
  auto parsed = json::parse(snapshot);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->find("device")->find("os")->text(), "linux");
  EXPECT_EQ(parsed->find("hosts")->items().size(), 3u);
}

TEST_F(VelorinCmd, ValidateAndUnvalidateAfterAScan) {
  // Without a scan in the same run there is nothing to validate.
  CmdRun r = run({"validate", R"({"ids":["global|scanError|settings"]})"});
  EXPECT_EQ(r.out, "error \"No scan has finished yet\"\n");
  EXPECT_EQ(r.status, 1);
  // A refused change leaves no config folder behind, not even a lock file
  // in it: that folder stands for the program's data on this device.
  r = run({"--scan-first", "validate", R"({"ids":["no-such-finding"]})"});
  EXPECT_EQ(r.lines().back(), "error \"Unknown finding: no-such-finding\"") << r.out;
  EXPECT_FALSE(std::filesystem::exists(config()));

  // An unreadable settings file gives the settings finding, which must be
  // fixed rather than validated.
  std::filesystem::create_directories(config());
  write_file(config() / "settings.json", "{ not json");
  r = run({"--scan-first", "validate", R"({"ids":["global|scanError|settings"],"note":"x"})"});
  const auto lines = r.lines();
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "event scan-started null");
  EXPECT_EQ(lines.back(),
            "error \"'Velorin settings could not be loaded' must "
            "be fixed, it cannot be validated\"");
  EXPECT_FALSE(std::filesystem::exists(config() / "validations.json"));

  // Withdrawing keeps the approvals of other findings and rewrites the file.
  write_file(config() / "validations.json",
             R"({"other":{"hash":"h","validatedAt":"2025-01-01T00:00:00Z","note":"kept"}})");
  r = run({"--scan-first", "unvalidate", R"({"ids":["global|scanError|settings"]})"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.lines().back().starts_with("ok {\"scannedAt\":")) << r.out;
  EXPECT_EQ(read_file(config() / "validations.json"), R"({
  "other": {
    "hash": "h",
    "validatedAt": "2025-01-01T00:00:00Z",
    "note": "kept"
  }
})");
}

TEST_F(VelorinCmd, ReadTextShowsTheLimitAndTheFolderError) {
  write_file(dir / "big.txt", std::string(262145, 'x'));
  write_file(dir / "small.txt", "line\n");
  const struct {
    std::string path;
    std::string line;
    int status;
  } cases[] = {
      {(dir / "small.txt").string(), R"(ok "line\n")", 0},
      {(dir / "big.txt").string(),
       "error \"" + (dir / "big.txt").string() + " is too large to show (256 KiB, limit 256 KiB)\"",
       1},
      {dir.path().string(),
       "error \"cannot read " + dir.path().string() + ": Is a directory (os error 21)\"", 1},
  };
  for (const auto& c : cases) {
    const CmdRun r = run({"read_text", R"({"path":)" + json::encode_compact(c.path) + "}"});
    EXPECT_EQ(r.out, c.line + "\n");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(VelorinCmd, AppInfoNamesVersionConfigFolderAndEdition) {
  const CmdRun r = run({"app_info"});
  EXPECT_EQ(r.status, 0) << r.err;
  const bool testing = std::string_view(VELORIN_BUILD_IDENTIFIER) != VELORIN_RELEASE_IDENTIFIER;
  const bool update_key = !std::string_view(VELORIN_BUILD_UPDATE_PUBKEY).empty();
  EXPECT_EQ(r.out, R"(ok {"version":"0.18.0","configDir":)" +
                       json::encode_compact(config().string()) + R"(,"testing":)" +
                       (testing ? "true" : "false") + R"(,"updateKey":)" +
                       (update_key ? "true" : "false") + "}\n");
}

TEST_F(VelorinCmd, TheLanguageSettingAppliesToMessages) {
  std::filesystem::create_directories(config());
  write_file(config() / "settings.json", R"({"language":"es"})");
  const CmdRun r = run({"validate", R"({"ids":[]})"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("error \"")) << r.out;
  EXPECT_NE(r.out, "error \"No scan has finished yet\"\n");
}

TEST_F(VelorinCmd, HelpPrintsTheUsageAndTheCommands) {
  for (const std::string word : {"--help", "help"}) {
    const CmdRun r = run({word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_TRUE(r.out.starts_with("usage: velorin-cmd [--wait SECONDS] [--scan-first] COMMAND "))
        << r.out;
    EXPECT_NE(r.out.find("sessions_confirm_exit, sessions_create"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("128 + N when signal N"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << word;
  }
}

TEST_F(VelorinCmd, VersionPrintsTheVersion) {
  const CmdRun r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "velorin-cmd " VELORIN_BUILD_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(VelorinCmd, ASequenceRunsInOrderInOneProcess) {
  // The scan's Snapshot is there for the commands after it, and a command
  // without arguments is followed directly by the next name.
  std::filesystem::create_directories(config());
  write_file(config() / "settings.json", "{ not json");
  CmdRun r = run({"scan", "validate", R"({"ids":["global|scanError|settings"]})", "get_snapshot",
                  "app_info", "{}"});
  EXPECT_EQ(r.status, 1) << r.out;
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "event scan-started null");
  const std::string snapshot = lines[1].substr(std::string("event scan-finished ").size());
  EXPECT_EQ(lines[2], "ok " + snapshot);
  EXPECT_EQ(lines[3],
            "error \"'Velorin settings could not be loaded' must be fixed, it cannot be "
            "validated\"");
  EXPECT_EQ(lines[4], "ok " + snapshot);
  EXPECT_TRUE(lines[5].starts_with(R"(ok {"version":)")) << lines[5];

  // What one command stores, the next one reads.
  r = run({"save_settings",
           R"({"settings":[false,[],"",20,[true,true,true],"dark","warm","geist",[],"en",true]})",
           "get_settings"});
  EXPECT_EQ(r.status, 0) << r.out;
  lines = r.lines();
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_NE(lines[1].find(R"("scanIntervalMinutes":20)"), std::string::npos) << lines[1];
}

TEST_F(VelorinCmd, AnUnknownNameInASequenceRunsNothing) {
  const CmdRun r = run({"save_settings",
                        R"({"settings":[false,[],"",20,[true,true,true],)"
                        R"("dark","warm","geist",[],"en",true]})",
                        "get_setting"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"(error "command get_setting not found; did you mean get_settings? )"
                   R"x((velorin-cmd --help lists the commands)")x"
                   "\n");
  EXPECT_FALSE(std::filesystem::exists(config() / "settings.json"));
}

TEST_F(VelorinCmd, BadInvocations) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--wait"},
                                               {"{}"},
                                               {"scan", "--now"},
                                               {"app_info", "{}", "{}"}}) {
    const CmdRun r = run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: velorin-cmd"), std::string::npos) << r.err;
  }
  const CmdRun r = run({"get_settings", "[1]"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "error \"invalid args for command `get_settings`: invalid type: sequence, expected a "
            "map\"\n");
  // A command that opened a channel and failed does not keep the driver.
  const CmdRun refused = run({"sessions_start", R"({"recordId":"r","cols":80,"rows":24,)"
                                                R"("onEvent":{"__velorinChannel":1}})"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "error \"Session no longer exists\"\n");
}

// The ways a driver's run is ended from outside while its children wait,
// with the status it ends with (-1: killed, no status of its own).
struct DriverEnd {
  const char* what;
  std::vector<std::string> wait;  // the run's bound, when it ends the run
  int signal;                     // sent once the children wait; 0: none
  int status;
};
const std::vector<DriverEnd> kDriverEnds = {
    {"--wait passes", {"--wait", "8"}, 0, 1},
    {"a termination", {}, SIGTERM, 128 + SIGTERM},
    {"an interrupt", {}, SIGINT, 128 + SIGINT},
    {"a hang-up", {}, SIGHUP, 128 + SIGHUP},
    {"a quit from the keyboard", {}, SIGQUIT, 128 + SIGQUIT},
    {"a kill", {}, SIGKILL, -1},
};

TEST_F(VelorinCmd, EveryWayOutEndsTheLoginShellItAsked) {
  // A profile that takes its time: the shell records its pid and that of
  // what it starts, then waits.
  const std::filesystem::path record = dir / "shell-pids";
  const std::filesystem::path shell = dir / "slow-shell";
  write_file(shell, "#!/bin/sh\necho $$ >> '" + record.string() +
                        "'\n/bin/sleep 60 &\necho $! >> '" + record.string() + "'\nwait\n");
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  extra_env = {"SHELL=" + shell.string()};

  for (const char* command : {"scan", "check_updates"}) {
    for (const DriverEnd& end : kDriverEnds) {
      SCOPED_TRACE(std::string(command) + ", " + end.what);
      std::filesystem::remove(record);
      // The profile is given up after 5 s: a shorter bound ends the run
      // while the shell waits.
      std::vector<std::string> args =
          end.wait.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--wait", "1"};
      args.push_back(command);
      const CmdRun r = run(args, [&](pid_t pid) {
        if (end.signal == 0) return;
        const bool asked = testing::eventually([&] { return recorded_pids(record).size() == 2; },
                                               std::chrono::seconds(30));
        ::kill(pid, asked ? end.signal : SIGKILL);
      });
      // A run bounded by --wait may end, on a busy machine, before it asked
      // the shell; one ended by a signal always asked it first.
      if (end.signal != 0) {
        ASSERT_EQ(recorded_pids(record).size(), 2u) << "the shell was asked";
      }
      EXPECT_EQ(r.status, end.status) << r.out << r.err;
      EXPECT_TRUE(testing::eventually(
          [&] {
            for (pid_t pid : recorded_pids(record)) {
              if (testing::process_runs(pid)) return false;
            }
            return true;
          },
          std::chrono::seconds(5)));
      for (pid_t pid : recorded_pids(record)) ::kill(pid, SIGKILL);
    }
  }
}

// However the driver ends while a scan waits on children that never finish
// (gits blocked on a FIFO, the git that a git started in a submodule, the
// agents' tools that never answer their checks, each with a helper of its
// own), none of them outlives it.
TEST_F(VelorinCmd, EveryWayOutEndsTheChildrenOfItsScan) {
  const std::filesystem::path projects = std::filesystem::canonical(dir.path()) / "projects";
  testing::make_blocking_repos(projects, 3);
  testing::make_blocking_submodule_repos(projects, 1);
  // The driver finds git and the agents' tools on its PATH.
  testing::link_system_programs(dir / "bin", {"git"});
  for (const char* tool : {"claude", "codex", "omp"}) testing::install_fake_tool(dir / "bin", tool);
  write_file(dir / "scenario", "when * ...\nspawn-sleeper 600\nwait-forever\n");
  const std::filesystem::path tool_runs = dir / "tool-runs";
  for (const auto& [name, value] : testing::fake_agent_env(dir / "scenario", tool_runs)) {
    extra_env.push_back(name + "=" + value);
  }
  write_file(config() / "settings.json",
             "{\"velorinCode\":true,\"roots\":[" + json::encode_compact(projects.string()) + "]}");
  const auto tools_left = [&] {
    std::vector<pid_t> running;
    for (const auto& tool_run : testing::read_fake_runs(tool_runs)) {
      if (testing::process_runs(tool_run.pid)) running.push_back(tool_run.pid);
      for (const pid_t sleeper : tool_run.sleepers) {
        if (testing::process_runs(sleeper)) running.push_back(sleeper);
      }
    }
    return running;
  };
  const auto tools_wait = [&] {
    const auto runs = testing::read_fake_runs(tool_runs);
    return runs.size() >= 3 && std::all_of(runs.begin(), runs.end(), [](const auto& tool_run) {
             return tool_run.sleepers.size() == 1;
           });
  };
  for (const DriverEnd& end : kDriverEnds) {
    SCOPED_TRACE(end.what);
    std::filesystem::remove(tool_runs);
    std::atomic<bool> waited{false};
    std::vector<std::string> args = end.wait;
    args.push_back("scan");
    const CmdRun r = run(args, [&](pid_t pid) {
      // Each repository's git waits for its whole budget (20 s), longer
      // than the --wait: three, and the one that git started in the
      // submodule.
      waited = testing::eventually(
          [&] {
            return testing::status_gits_in(projects).size() >= 4 &&
                   !testing::status_gits_of_gits_in(projects).empty() && tools_wait();
          },
          std::chrono::seconds(60));
      if (end.signal != 0) ::kill(pid, end.signal);
    });
    EXPECT_TRUE(waited) << "the children waited before the end";
    EXPECT_EQ(r.status, end.status) << r.err;
    EXPECT_TRUE(testing::eventually(
        [&] { return testing::processes_working_in(projects).empty() && tools_left().empty(); },
        std::chrono::seconds(10)))
        << "left: " << testing::describe_processes(testing::processes_working_in(projects))
        << testing::describe_processes(tools_left());
    testing::kill_processes_in(projects);
    for (const pid_t pid : tools_left()) ::kill(pid, SIGKILL);
  }
}

// A reader that closes the driver's output after the first line: the run
// ends with status 1 through its usual way out, which ends the gits of its
// scan, instead of dying by SIGPIPE with them left running.
TEST_F(VelorinCmd, AReaderThatGoesAwayEndsTheRunWithOne) {
  const std::filesystem::path projects = std::filesystem::canonical(dir.path()) / "projects";
  testing::make_blocking_repos(projects, 1);
  testing::link_system_programs(dir / "bin", {"git"});
  write_file(config() / "settings.json",
             "{\"velorinCode\":true,\"roots\":[" + json::encode_compact(projects.string()) + "]}");
  testing::VelorinCmdLine line(dir.path(), {"scan"}, extra_env);
  std::vector<char*> argv = line.argv(), envp = line.envp();
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  testing::start_with_default_exit_signals(attributes);
  // SIGPIPE too at its default, as a shell's pipeline starts the driver.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = 0;
  ASSERT_EQ(
      posix_spawn(&pid, line.program.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  // The first line, then the reader is gone.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(out[0]);
  int status = 0;
  ASSERT_TRUE(testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::seconds(60)));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_TRUE(testing::eventually([&] { return testing::processes_working_in(projects).empty(); },
                                  std::chrono::seconds(10)));
  testing::kill_processes_in(projects);
}

// ----- spaces and sessions -----

class VelorinCmdSessions : public VelorinCmd {
 protected:
  VelorinCmdSessions() {
    std::filesystem::copy_file(testing::fake_agent_program(), dir / "bin" / "claude");
    write_file(dir / "scenario", "");
    extra_env = {"VELORIN_FAKE_SCENARIO=" + (dir / "scenario").string(),
                 "VELORIN_FAKE_RECORD=" + (dir / "record").string()};
    project = dir / "project";
    std::filesystem::create_directories(project);
  }
  std::filesystem::path sessions_file() const {
    return dir / "data" / VELORIN_BUILD_IDENTIFIER / "sessions" / "sessions.json";
  }
  static std::string quoted(const std::filesystem::path& p) {
    return json::encode_compact(p.string());
  }
  // The bytes of every "data" message on the channels, in order.
  static std::string channel_output(const CmdRun& r) {
    std::string bytes;
    for (const std::string& line : r.lines()) {
      if (!line.starts_with("channel ")) continue;
      auto event = json::decode_text<std::map<std::string, std::string>>(line.substr(8));
      if (!event.ok() || (*event)["type"] != "data") continue;
      auto decoded = base64_decode((*event)["data"]);
      if (decoded.ok()) bytes += *decoded;
    }
    return bytes;
  }
  static constexpr const char* kStart =
      R"({"recordId":"session-2","cols":80,"rows":24,"onEvent":{"__velorinChannel":1}})";

  std::filesystem::path project;
};

TEST_F(VelorinCmdSessions, ANewClaudeSessionRunsWithANewIdInItsFolder) {
  write_file(dir / "scenario",
             "when claude ...\nprint-env TERM\nprint-env COLORTERM\nprint-env PATH\n"
             "print-env VELORIN_STATUS_FILE\nexit 0\n");
  const CmdRun r = run(
      {"--wait", "60", "spaces_add", R"({"path":)" + quoted(project) + "}", "sessions_create",
       R"({"spaceId":"space-1","agent":"claude","prompt":"say hi","cwd":)" + quoted(project) + "}",
       "sessions_start", kStart});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto runs = testing::read_fake_runs(dir / "record");
  ASSERT_EQ(runs.size(), 1u) << r.out;
  ASSERT_EQ(runs[0].args.size(), 4u);
  const std::string uuid = runs[0].args[1];
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--session-id", uuid, "--", "say hi"}));
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[14], '4');
  EXPECT_EQ(std::filesystem::path(runs[0].cwd), std::filesystem::canonical(project));
  EXPECT_NE(r.out.find(R"(ok {"id":"0","windowsBuild":null})"), std::string::npos) << r.out;

  // The environment: the terminal's variables and PATH led by the tool's
  // own folder; no status file outside OMP.
  const std::string output = channel_output(r);
  EXPECT_NE(output.find("xterm-256color\r\ntruecolor\r\n" + (dir / "bin").string()),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("<unset>"), std::string::npos) << output;

  // The new id was stored as the session's, the prompt given once.
  const std::string stored = read_file(sessions_file());
  EXPECT_NE(stored.find("\"sessionId\": \"" + uuid + "\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"started\": true"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"prompt\": null"), std::string::npos) << stored;
}

// An agent that ignores hang-up, interrupt, quit and termination and leaves
// a child: the driver ends it with its process tree whichever way the run
// ends, its own end by a signal included.
TEST_F(VelorinCmdSessions, EndsItsSessionsWithTheirProcessTreesOnTheWayOut) {
  write_file(dir / "scenario",
             "when claude ...\nignore-signal 1\nignore-signal 2\nignore-signal 3\n"
             "ignore-signal 15\nspawn-background 600\nstdout started\\n\nwait-forever\n");
  // The agent's process and its child's, once both are recorded.
  const auto started = [&] {
    std::vector<pid_t> pids;
    const auto runs = testing::read_fake_runs(dir / "record");
    if (runs.empty()) return pids;
    const std::string record = read_file(dir / "record");
    const std::size_t at = record.find("background\t");
    if (at == std::string::npos) return pids;
    const std::size_t sleep_at = record.find('\t', at + 11) + 1;
    pids = {runs[0].pid, static_cast<pid_t>(std::stol(record.substr(sleep_at)))};
    return pids;
  };
  const std::vector<std::string> session = {
      "spaces_add",      R"({"path":)" + quoted(project) + "}",
      "sessions_create", R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
      "sessions_start",  kStart};

  struct Case {
    const char* name;
    std::vector<std::string> wait;
    int signal;  // sent once the session runs; 0: none
    int status;
  };
  for (const Case& c :
       {Case{"--wait runs out", {"--wait", "10"}, 0, 0},
        Case{"SIGTERM", {}, SIGTERM, 128 + SIGTERM}, Case{"SIGINT", {}, SIGINT, 128 + SIGINT},
        Case{"SIGHUP", {}, SIGHUP, 128 + SIGHUP}, Case{"SIGQUIT", {}, SIGQUIT, 128 + SIGQUIT}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "record");
    std::filesystem::remove_all(dir / "data");
    std::vector<std::string> args = c.wait;
    args.insert(args.end(), session.begin(), session.end());
    const CmdRun r = run(args, [&](pid_t driver) {
      if (c.signal == 0) return;
      // Without its session the driver would wait for ever: it is killed
      // then, and the checks below fail.
      const bool runs = testing::eventually([&] { return started().size() == 2; });
      ::kill(driver, runs ? c.signal : SIGKILL);
    });
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::vector<pid_t> pids = started();
    ASSERT_EQ(pids.size(), 2u) << r.out << r.err;
    for (const pid_t pid : pids) {
      const bool gone =
          testing::eventually([&] { return !testing::process_runs(pid); }, std::chrono::seconds(5));
      EXPECT_TRUE(gone) << pid;
      if (!gone) ::kill(pid, SIGKILL);
    }
  }
}

// A job that leaves the agent's session late, as a shell's
// "(sleep 0.3; exec setsid sleep 4014) &" run by a command that exits at
// once, was in the session while it ran: however the run ends, it ends
// with the run's session, though it has left the session by then.
TEST_F(VelorinCmdSessions, AJobThatLeftTheSessionLateEndsWithTheRun) {
  write_file(dir / "scenario",
             "when claude ...\nspawn-late-detached 0.3 4014\nstdout started\\n\nwait-forever\n");
  // The job's pid once recorded; whether it has left the session.
  const auto job = [&]() -> std::optional<pid_t> {
    const std::string record =
        std::filesystem::exists(dir / "record") ? read_file(dir / "record") : "";
    const std::size_t at = record.find("late-detached\t");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t pid_at = record.find('\t', at + 14) + 1;
    return static_cast<pid_t>(std::stol(record.substr(pid_at)));
  };
  const auto left_session = [&] {
    return std::filesystem::exists(dir / "record") &&
           read_file(dir / "record").find("left-session\t") != std::string::npos;
  };
  const std::vector<std::string> session = {
      "spaces_add",      R"({"path":)" + quoted(project) + "}",
      "sessions_create", R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
      "sessions_start",  kStart};
  struct Case {
    const char* name;
    std::vector<std::string> wait;
    int signal;  // sent once the job left the session; 0: none
    int status;
  };
  for (const Case& c :
       {Case{"--wait runs out", {"--wait", "10"}, 0, 0},
        Case{"SIGTERM", {}, SIGTERM, 128 + SIGTERM}, Case{"SIGHUP", {}, SIGHUP, 128 + SIGHUP}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "record");
    std::filesystem::remove_all(dir / "data");
    std::vector<std::string> args = c.wait;
    args.insert(args.end(), session.begin(), session.end());
    const CmdRun r = run(args, [&](pid_t driver) {
      if (c.signal == 0) return;
      const bool left = testing::eventually(left_session);
      ::kill(driver, left ? c.signal : SIGKILL);
    });
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::optional<pid_t> late = job();
    ASSERT_TRUE(late) << r.out << r.err;
    EXPECT_TRUE(left_session()) << "the job left the session before the run ended";
    const bool gone =
        testing::eventually([&] { return !testing::process_runs(*late); }, std::chrono::seconds(5));
    EXPECT_TRUE(gone) << *late;
    if (!gone) ::kill(*late, SIGKILL);
  }
}

TEST_F(VelorinCmdSessions, AStartedSessionResumesOnlyWithItsTranscript) {
  const std::string id = "7f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6";
  const auto transcript = dir / "transcript.jsonl";
  const auto canonical = std::filesystem::canonical(project).string();
  auto write_db = [&] {
    std::filesystem::create_directories(sessions_file().parent_path());
    write_file(sessions_file(),
               R"({"version":1,"nextId":3,"spaces":{"space-1":{"id":"space-1","name":"project",)"
               R"("path":)" +
                   quoted(canonical) +
                   R"(}},"sessions":{"session-2":{"id":"session-2",)"
                   R"("spaceId":"space-1","agent":"claude","cwd":)" +
                   quoted(canonical) + R"(,"sessionId":")" + id + R"(","sessionFile":)" +
                   quoted(transcript) +
                   R"(,"createdAt":"2026-01-02T03:04:05+00:00","started":true}}})");
  };
  write_db();
  CmdRun r = run({"--wait", "60", "sessions_start", kStart});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error \"This session has no saved Claude Code transcript to resume. "
                       "Create a new session instead.\""),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(testing::read_fake_runs(dir / "record").empty());

  write_file(transcript, "{}\n");
  write_db();
  r = run({"--wait", "60", "sessions_start", kStart});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto runs = testing::read_fake_runs(dir / "record");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--resume", id}));
}

TEST_F(VelorinCmdSessions, ASubFolderOfACheckoutLinksItsTopFolderOnce) {
  const std::optional<std::filesystem::path> git = testing::system_program("git");
  std::filesystem::create_symlink(*git, dir / "bin" / "git");
  const auto repo = dir / "repo";
  std::filesystem::create_directories(repo / "src" / "deep");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-q", "-b", "main"},
        std::vector<std::string>{"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q",
                                 "--allow-empty", "-m", "first"},
        std::vector<std::string>{"worktree", "add", "-q", "-b", "feature",
                                 (dir / "feature").string()}}) {
    auto done = git_in(*git, repo, args);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  const std::string top = std::filesystem::canonical(repo).string();
  const CmdRun r =
      run({"spaces_add", R"({"path":)" + quoted(repo / "src" / "deep") + "}", "spaces_add",
           R"({"path":)" + quoted(dir / "feature") + "}", "spaces_list"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string space =
      R"({"id":"space-1","name":"repo","path":)" + quoted(top) + R"(,"git":true})";
  EXPECT_EQ(r.lines(),
            (std::vector<std::string>{"ok " + space, "ok " + space, "ok [" + space + "]"}));
}

// Linking a repository configured to start programs of its own, and
// listing its worktrees, starts none of them.
TEST_F(VelorinCmdSessions, ARepositorysOwnProgramsDoNotRunWhenItIsLinked) {
  const auto git =
      find_in_folders(absolute_path_entries(std::getenv("PATH") ? std::getenv("PATH") : ""), "git");
  ASSERT_TRUE(git.has_value());
  std::filesystem::create_symlink(*git, dir / "bin" / "git");
  const testing::HostileRepo hostile = testing::make_hostile_repo(dir / "hostile");
  ASSERT_FALSE(HasFailure());
  const CmdRun r = run({"spaces_add", R"({"path":)" + quoted(hostile.repo / "sub") + "}",
                        "spaces_add", R"({"path":)" + quoted(hostile.repo) + "}",
                        "spaces_worktrees", R"({"spaceId":"space-2"})"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  auto feature_head = git_in(*git, hostile.worktree, {"rev-parse", "HEAD"});
  ASSERT_TRUE(feature_head.ok()) << feature_head.error();
  feature_head->pop_back();
  EXPECT_EQ(lines[2], "ok [{\"path\":" + quoted(hostile.repo) + R"(,"branch":"main","head":")" +
                          hostile.head +
                          R"(","isMain":true,"available":true,"prunable":null},{"path":)" +
                          quoted(hostile.worktree) + R"(,"branch":"feature","head":")" +
                          *feature_head + R"(","isMain":false,"available":true,"prunable":null}])");
  EXPECT_EQ(testing::programs_that_ran(hostile), std::vector<std::string>{});
}

TEST_F(VelorinCmdSessions, RecordsOfAPlainFolderSpaceComeAndGo) {
  const CmdRun r = run(
      {"spaces_add", R"({"path":)" + quoted(project) + "}", "sessions_create",
       R"({"spaceId":"space-1","agent":"codex","cwd":)" + quoted(project) + "}", "spaces_worktrees",
       R"({"spaceId":"space-1"})", "spaces_remove", R"({"spaceId":"space-1"})", "sessions_remove",
       R"({"recordId":"session-2"})", "sessions_remove", R"({"recordId":"session-2"})",
       "spaces_remove", R"({"spaceId":"space-1"})", "spaces_list", "pick_folder",
       "sessions_confirm_exit", R"({"confirm":true})"});
  EXPECT_EQ(r.status, 1);
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 10u) << r.out;
  EXPECT_TRUE(lines[1].starts_with(R"(ok {"id":"session-2")")) << lines[1];
  const std::vector<std::string> rest(lines.begin() + 2, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "error \"This project is a plain folder, not a Git repository, so it has no "
                      "worktrees.\"",
                      "error \"Remove this project's sessions before unlinking its repository.\"",
                      "ok null", "error \"Session no longer exists\"", "ok null", "ok []",
                      // Without a desktop the chooser is cancelled.
                      "ok null", "error \"There is no pending quit request\""}));
}

// A session one driver runs: another driver's removal of its record is
// refused as the runner's own would be, and the record stays while the
// agent runs.
TEST_F(VelorinCmdSessions, ASessionAnotherProcessRunsKeepsItsRecord) {
  write_file(dir / "scenario", "when claude ...\nstdout started\\n\nwait-forever\n");
  CmdRun removal;
  std::string listed;
  const CmdRun runner =
      run({"spaces_add", R"({"path":)" + quoted(project) + "}", "sessions_create",
           R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
           "sessions_start", kStart},
          [&](pid_t driver) {
            const bool runs = testing::eventually(
                [&] { return testing::read_fake_runs(dir / "record").size() == 1; });
            if (runs) {
              removal = run({"sessions_remove", R"({"recordId":"session-2"})"});
              listed = read_file(sessions_file());
            }
            ::kill(driver, runs ? SIGTERM : SIGKILL);
          });
  EXPECT_EQ(runner.status, 128 + SIGTERM) << runner.out << runner.err;
  EXPECT_EQ(removal.lines(),
            std::vector<std::string>{"error \"Session process has not finished stopping\""})
      << removal.err;
  EXPECT_NE(listed.find("\"session-2\""), std::string::npos) << listed;

  // Once the runner has ended it, the record goes.
  const CmdRun later = run({"sessions_remove", R"({"recordId":"session-2"})"});
  EXPECT_EQ(later.lines(), std::vector<std::string>{"ok null"}) << later.err;
}

// sessions.json vanishes while a run's session runs: the run records the
// session again, so that no other process hands out its id or takes the
// record for another.
TEST_F(VelorinCmdSessions, ARecordThatVanishedWhileItsSessionRunsIsRecordedAgain) {
  write_file(dir / "scenario", "when claude ...\nstdout started\\n\nwait-forever\n");
  bool restored = false;
  const CmdRun runner =
      run({"spaces_add", R"({"path":)" + quoted(project) + "}", "sessions_create",
           R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
           "sessions_start", kStart},
          [&](pid_t driver) {
            const bool runs = testing::eventually(
                [&] { return testing::read_fake_runs(dir / "record").size() == 1; });
            if (runs) {
              std::filesystem::remove(sessions_file());
              restored = testing::eventually([&] {
                return std::filesystem::exists(sessions_file()) &&
                       read_file(sessions_file()).find("\"session-2\"") != std::string::npos;
              });
            }
            ::kill(driver, runs ? SIGTERM : SIGKILL);
          });
  EXPECT_EQ(runner.status, 128 + SIGTERM) << runner.out << runner.err;
  EXPECT_TRUE(restored) << "the running session's record stayed away";
}

// Whatever is deleted under a running session (the sessions folder, its
// running folder, the whole data folder), the run that runs it keeps the
// session's mark on the file at its path, and a start of the session from
// another process is refused: one agent, never two on one transcript.
TEST_F(VelorinCmdSessions, ASessionRunsOnceWhateverIsDeletedUnderIt) {
  write_file(dir / "scenario", "when claude ...\nstdout started\\n\nwait-forever\n");
  const std::string id = "7f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6";
  const auto transcript = dir / "transcript.jsonl";
  write_file(transcript, "{}\n");
  const auto canonical = std::filesystem::canonical(project).string();
  const std::filesystem::path data = dir / "data" / VELORIN_BUILD_IDENTIFIER;
  struct Case {
    const char* what;
    std::filesystem::path deleted;
  };
  for (const Case& c :
       {Case{"the sessions folder", data / "sessions"},
        Case{"the running folder", data / "sessions" / "running"}, Case{"the data folder", data}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "data");
    std::filesystem::remove(dir / "record");
    std::filesystem::create_directories(sessions_file().parent_path());
    write_file(sessions_file(),
               R"({"version":1,"nextId":3,"spaces":{"space-1":{"id":"space-1","name":"project",)"
               R"("path":)" +
                   quoted(canonical) +
                   R"(}},"sessions":{"session-2":{"id":"session-2",)"
                   R"("spaceId":"space-1","agent":"claude","cwd":)" +
                   quoted(canonical) + R"(,"sessionId":")" + id + R"(","sessionFile":)" +
                   quoted(transcript) +
                   R"(,"createdAt":"2026-01-02T03:04:05+00:00","started":true}}})");
    CmdRun second;
    const CmdRun runner = run({"sessions_start", kStart}, [&](pid_t driver) {
      const bool runs =
          testing::eventually([&] { return testing::read_fake_runs(dir / "record").size() == 1; });
      if (runs) {
        std::filesystem::remove_all(c.deleted);
        // Another process starts the session once the record is there
        // again: at once when only the running folder went.
        testing::eventually([&] {
          return std::filesystem::exists(sessions_file()) &&
                 read_file(sessions_file()).find("\"session-2\"") != std::string::npos;
        });
        second = run({"--wait", "60", "sessions_start", kStart});
      }
      ::kill(driver, runs ? SIGTERM : SIGKILL);
    });
    EXPECT_EQ(runner.status, 128 + SIGTERM) << runner.out << runner.err;
    EXPECT_EQ(
        second.lines(),
        std::vector<std::string>{"error \"This session is already running or changing state\""})
        << second.out << second.err;
    EXPECT_EQ(testing::read_fake_runs(dir / "record").size(), 1u) << "two agents ran the session";
  }
}

// A run's session holds the home's instance lock, as a desktop instance
// does: the clean-up refuses beside it, exit 1, and changes nothing.
TEST_F(VelorinCmdSessions, TheCleanUpChangesNothingBesideARunsSession) {
  write_file(dir / "scenario", "when claude ...\nstdout started\\n\nwait-forever\n");
  CmdRun cleanup;
  std::string before;
  std::string after;
  const CmdRun runner =
      run({"spaces_add", R"({"path":)" + quoted(project) + "}", "sessions_create",
           R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
           "sessions_start", kStart},
          [&](pid_t driver) {
            const bool runs = testing::eventually(
                [&] { return testing::read_fake_runs(dir / "record").size() == 1; });
            if (runs) {
              before = read_file(sessions_file());
              other_program = std::string(VELORIN_BINARY_DIR) + "/velorin";
              cleanup = run({"--cleanup"});
              other_program.clear();
              after = std::filesystem::exists(sessions_file()) ? read_file(sessions_file()) : "";
            }
            ::kill(driver, runs ? SIGTERM : SIGKILL);
          });
  EXPECT_EQ(runner.status, 128 + SIGTERM) << runner.out << runner.err;
  EXPECT_EQ(cleanup.status, 1) << cleanup.out << cleanup.err;
  EXPECT_EQ(cleanup.out, "");
  EXPECT_NE(cleanup.err.find("the clean-up changed nothing"), std::string::npos) << cleanup.err;
  EXPECT_NE(cleanup.err.find("end that velorin-cmd run"), std::string::npos) << cleanup.err;
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before) << "the clean-up deleted the running session's data";
}

// Another process holds sessions.json's lock and does not let go (stopped,
// or hung): a change waits for it only so long and says why it failed,
// and a driver asked to end does not wait for it to end its session.
TEST_F(VelorinCmdSessions, ALockAnotherProcessHoldsNeitherHangsAChangeNorTheEnd) {
  write_file(dir / "scenario", "when claude ...\nstdout started\\n\nwait-forever\n");
  ASSERT_EQ(run({"spaces_add", R"({"path":)" + quoted(project) + "}"}).status, 0);
  const std::string before = read_file(sessions_file());
  std::optional<FileLock> held;
  {
    auto taken = lock_file_for_update(sessions_file());
    ASSERT_TRUE(taken.ok()) << taken.error().message();
    held.emplace(std::move(*taken));
  }
  // Should the change wait for the lock, it is let go after a while so the
  // test ends; the change then counts as waiting.
  bool waited = false;
  const CmdRun change = run(
      {"sessions_create", R"({"spaceId":"space-1","agent":"codex","cwd":)" + quoted(project) + "}"},
      [&](pid_t driver) {
        if (!testing::eventually([&] { return !testing::process_runs(driver); },
                                 std::chrono::seconds(60))) {
          waited = true;
          held.reset();
        }
      });
  EXPECT_FALSE(waited) << "the change waited until the lock was let go";
  EXPECT_EQ(change.status, 1);
  EXPECT_EQ(
      change.lines(),
      std::vector<std::string>{
          "error " + json::encode_compact("Cannot save Velorin projects and sessions to " +
                                          sessions_file().string() + ": another process has held " +
                                          sessions_file().string() + ".lock for more than 5 s")});
  EXPECT_EQ(read_file(sessions_file()), before);

  // A session that started before the lock was taken: its end on SIGTERM
  // saves what it can and does not wait for the holder.
  held.reset();
  std::atomic<bool> still_held{false};
  const CmdRun runner = run(
      {"sessions_create", R"({"spaceId":"space-1","agent":"claude","cwd":)" + quoted(project) + "}",
       "sessions_start", kStart},
      [&](pid_t driver) {
        const bool runs = testing::eventually(
            [&] { return testing::read_fake_runs(dir / "record").size() == 1; });
        if (auto taken = lock_file_for_update(sessions_file()); taken.ok()) {
          held.emplace(std::move(*taken));
        }
        still_held = held.has_value();
        ::kill(driver, runs ? SIGTERM : SIGKILL);
        // Should the driver wait for the lock, it is let go after a while
        // so the test ends; the run then counts as waiting.
        if (!testing::eventually([&] { return !testing::process_runs(driver); },
                                 std::chrono::seconds(60))) {
          still_held = false;
          held.reset();
        }
      });
  EXPECT_EQ(runner.status, 128 + SIGTERM) << runner.out << runner.err;
  EXPECT_TRUE(still_held.load()) << "the driver ended only once the lock was let go";
  const auto runs = testing::read_fake_runs(dir / "record");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_runs(runs[0].pid); },
                                  std::chrono::seconds(5)));
  held.reset();
}

TEST_F(VelorinCmdSessions, TheSizeRuleComesBeforeTheTerminalLookup) {
  const CmdRun r = run({"sessions_resize", R"({"connectionId":"9","cols":0,"rows":5})",
                        "sessions_resize", R"({"connectionId":"9","cols":80,"rows":24})",
                        "sessions_input", R"({"connectionId":"9","data":"aGk="})"});
  EXPECT_EQ(r.lines(),
            (std::vector<std::string>{"error \"Terminal dimensions must be between 1 and 32767\"",
                                      "error \"Terminal is disconnected\"",
                                      "error \"Terminal is disconnected\""}));
}

}  // namespace
}  // namespace velorin
