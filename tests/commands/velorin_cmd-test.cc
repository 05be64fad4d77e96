// The command driver run as a child process over a fixture home.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velorin {
namespace {

using testing::read_file;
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

  CmdRun run(std::vector<std::string> args) {
    const std::string program = std::string(VELORIN_BINARY_DIR) + "/velorin-cmd";
    std::vector<std::string> env = {
        "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(),
        "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(),
        // No agent tools anywhere, and a login shell that answers at once.
        "PATH=" + (dir / "bin").string(),
        "SHELL=/bin/false",
        "LANG=C",
    };
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    CmdRun r;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program;
      ::close(out[0]);
      ::close(err[0]);
      return r;
    }
    // Standard error is small; read it after standard output ends.
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  TempDir dir;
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
  EXPECT_EQ(r.out, "ok " + stored + "\n");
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
       R"(error "command save_setting not found; the commands are: app_info, )"
       R"(app_update_status, check_app_update, check_updates, cleanup_plan, clear_notifications, )"
       R"(get_settings, get_settings_error, get_snapshot, harness_clean, harness_create, )"
       R"(harness_disable, harness_enable, harness_folder_ready, install_app_update, install_tool, )"
       R"(pick_folder, plan_removal, quota_refresh, quota_snapshot, read_text, remove, reveal, )"
       R"(save_settings, scan, sessions_confirm_exit, sessions_create, sessions_input, )"
       R"(sessions_remove, sessions_resize, sessions_snapshot, sessions_start, sessions_stop, )"
       R"(spaces_add, spaces_list, spaces_remove, spaces_worktrees, test_notification, )"
       R"(uninstall_app, unvalidate, update_tool, validate")"},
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
  EXPECT_EQ(r.lines().back(),
            R"(error "The Velorin code is already on. Turn it off first to create a new harness folder.")");
  EXPECT_FALSE(std::filesystem::exists(home() / "h3"));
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
  EXPECT_EQ(r.out, R"(ok {"version":"0.18.0","configDir":)" +
                       json::encode_compact(config().string()) + R"(,"testing":)" +
                       (testing ? "true" : "false") + "}\n");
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
  const CmdRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("usage: velorin-cmd [--wait SECONDS] [--scan-first] COMMAND "))
      << r.out;
  EXPECT_NE(r.out.find("sessions_confirm_exit, sessions_create"), std::string::npos) << r.out;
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
  const CmdRun r = run({"save_settings", R"({"settings":[false,[],"",20,[true,true,true],)"
                                         R"("dark","warm","geist",[],"en",true]})",
                        "get_setting"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(
      R"(error "command get_setting not found; the commands are: app_info, )"))
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(config() / "settings.json"));
}

TEST_F(VelorinCmd, BadInvocations) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--wait"}, {"{}"}, {"scan", "--now"}, {"app_info", "{}", "{}"}}) {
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
  EXPECT_EQ(refused.out, "error \"Spaces and sessions is not built yet\"\n");
}

}  // namespace
}  // namespace velorin
