// The clean-up commands through the command driver, run as a child over a
// fixture home whose XDG folders and Trash lie inside it.

#include "commands/cleanup_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "harness/harness_template.h"
#include "harness/wiring.h"
#include "platform/proc.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The build's identifier names the settings folder, the desktop entry and the icons, so the tests
// follow whatever the build was configured with.
const std::string kId = VELORIN_BUILD_IDENTIFIER;

// Each test gets its own home with a settings file that has the harness switched on. The commands
// run in a separate process, so state passes between two runs through files in that home, and each
// run can have a different environment.
class CleanupCommands : public ::testing::Test {
 protected:
  // The paths that the program prints are compared as text. Resolving the temporary folder first
  // keeps a symbolic link in its path from making equal places look different.
  CleanupCommands() : root_(fs::canonical(dir_.path())) {
    fs::create_directories(home());
    write_file(config() / "settings.json",
               "{\"velorinCode\": true, \"harnessPath\": \"~/harness\"}");
  }

  fs::path home() const { return root_ / "home"; }
  fs::path config() const { return home() / ".config" / kId; }

  // Wires the harness directly through the library, not through a command. CLAUDE.md is written
  // beforehand so that there is user text around which the block is added and which the clean-up
  // has to give back. A failed ASSERT here leaves this helper, not the test that called it.
  void wire() {
    write_file(home() / ".claude/CLAUDE.md", "mine\n");
    ASSERT_TRUE(create_harness_folder(home() / "harness").ok());
    std::vector<fs::path> codex{home() / ".codex"};
    ASSERT_TRUE(wire_harness(home() / "harness", home(), codex, true).ok());
  }

  RunOutput run(const fs::path& program, std::vector<std::string> args, EnvPairs extra = {}) {
    // The XDG folders are given outright, so values set on the machine do not lead out of the
    // fixture. GIO_USE_VFS keeps GIO on its local file system code, PATH names a folder that
    // nothing here creates, SHELL is a program that fails at once, and LANG keeps system messages
    // such as "Not a directory" in English.
    EnvPairs env = {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", (home() / ".config").string()},
        {"XDG_DATA_HOME", (home() / ".local/share").string()},
        {"XDG_CACHE_HOME", (home() / ".cache").string()},
        {"GIO_USE_VFS", "local"},
        {"PATH", (root_ / "bin").string()},
        {testing::kSystemToolFoldersVariable, (root_ / "system-tools").string()},
        {"SHELL", "/bin/false"},
        {"LANG", "C"},
    };
    // The test's own pairs follow the fixed ones.
    env.insert(env.end(), extra.begin(), extra.end());
    auto out =
        run_with_timeout(program.string(), args, std::nullopt, env, std::chrono::seconds(60));
    // A run that fails altogether is reported here and gives an empty output; a command that ran
    // and ended with an error code still counts as a run, and its code is left to the caller.
    EXPECT_TRUE(out.ok()) << out.error().text;
    return out.ok() ? *out : RunOutput{};
  }
  // Uses the driver in the build folder, which does not count as an installation; the last test
  // calls run with an installed copy instead.
  RunOutput cmd(std::vector<std::string> args, EnvPairs extra = {}) {
    return run(fs::path(VELORIN_BINARY_DIR) / "velorin-cmd", std::move(args), std::move(extra));
  }

  // Declared before root_, because the constructor computes root_ from it and members are
  // initialised in this order.
  TempDir dir_;
  fs::path root_;
};

// Takes the text after the last "ok " as the JSON reply; the 3 skips that marker, so "ok {}" is
// parsed from the brace on. The exit code is not looked at, since a run with a failed step ends
// with 1 and still prints such a reply.
json::Value reply_of(const RunOutput& out) {
  const auto at = out.stdout_text.rfind("ok ");
  EXPECT_NE(at, std::string::npos) << out.stdout_text << out.stderr_text;
  if (at == std::string::npos) return {};
  auto value = json::parse(out.stdout_text.substr(at + 3));
  EXPECT_TRUE(value.ok());
  return value.ok() ? *value : json::Value{};
}

// A plan has to name what each part would touch without touching it: the entries are searched for
// in the output, and the instruction file is compared with its state before the run.
TEST_F(CleanupCommands, ThePlanListsTheEntriesOfEachChosenPart) {
  wire();
  // This list of Codex homes holds a comment and no home, yet the file itself is app data and must
  // be listed. It lies in a folder named velorin, apart from the one named after the identifier.
  write_file(home() / ".config/velorin/codex-homes", "# none\n");
  const std::string before = read_file(home() / ".claude/CLAUDE.md");
  RunOutput out =
      cmd({"cleanup_plan", R"({"harness":true,"codexSettings":true,"instructionFiles":true,)"
                           R"("trashFolder":true,"registrations":true,"appData":true})"});
  ASSERT_EQ(out.code, 0) << out.stdout_text << out.stderr_text;
  const std::string text = out.stdout_text;
  // CLAUDE.md is expected twice because two parts concern it: the harness part takes out the
  // block, the instruction files part takes the whole file.
  for (const std::string& entry :
       {R"({"kind":"block","path":")" + (home() / ".claude/CLAUDE.md").string() + "\"}",
        R"({"kind":"link","path":")" + (home() / ".claude/skills/using-velorin").string() + "\"}",
        R"({"kind":"codexSettings","path":")" + (home() / ".codex/config.toml").string() + "\"}",
        R"({"kind":"instructionFile","path":")" + (home() / ".claude/CLAUDE.md").string() + "\"}",
        R"({"kind":"folder","path":")" + (home() / "harness").string() + "\"}",
        R"({"kind":"appData","path":")" + config().string() + "\"}",
        R"({"kind":"appData","path":")" + (home() / ".config/velorin/codex-homes").string() +
            "\"}"}) {
    EXPECT_NE(text.find(entry), std::string::npos) << entry << "\n" << text;
  }
  EXPECT_EQ(text.find("autostart"), std::string::npos) << "start at login is off";
  EXPECT_EQ(read_file(home() / ".claude/CLAUDE.md"), before);
}

TEST_F(CleanupCommands, ARegistryProblemStopsEveryCommandBeforeAnythingIsCleaned) {
  wire();
  // A home has to be an absolute path, so this line makes the registry unusable, and the error
  // must quote it.
  write_file(home() / ".config/velorin/codex-homes", "relative/codex\n");
  const std::string before = read_file(home() / ".claude/CLAUDE.md");
  // The plan and the real clean-up must both stop. Had the second begun its work before reading
  // the registry, the block would be gone from CLAUDE.md and the comparison at the end would fail.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cleanup_plan",
                                 R"({"harness":true,"codexSettings":true,"instructionFiles":false,)"
                                 R"("trashFolder":false,"registrations":false,"appData":false})"},
        std::vector<std::string>{
            "harness_clean",
            R"({"codexSettings":true,"instructionFiles":false,"trashFolder":false})"}}) {
    RunOutput out = cmd(args);
    EXPECT_EQ(out.code, 1) << args[0];
    EXPECT_NE(out.stdout_text.find("error "), std::string::npos) << out.stdout_text;
    EXPECT_NE(out.stdout_text.find("relative/codex"), std::string::npos) << out.stdout_text;
  }
  EXPECT_EQ(read_file(home() / ".claude/CLAUDE.md"), before);
}

TEST_F(CleanupCommands, HarnessCleanTurnsTheCodeOffAndForgetsATrashedFolder) {
  wire();
  RunOutput out = cmd(
      {"harness_clean", R"({"codexSettings":true,"instructionFiles":false,"trashFolder":true})"});
  ASSERT_EQ(out.code, 0) << out.stdout_text << out.stderr_text;
  json::Value reply = reply_of(out);
  const std::string reply_text = json::encode_compact(reply);
  EXPECT_NE(reply_text.find("Moved the harness folder " + (home() / "harness").string() +
                            " to the Trash."),
            std::string::npos)
      << reply_text;
  EXPECT_NE(reply_text.find("\"failed\":[]"), std::string::npos) << reply_text;
  EXPECT_NE(reply_text.find("\"velorinCode\":false"), std::string::npos) << reply_text;
  // The path is emptied because the folder went to the Trash; otherwise the settings would point
  // at a folder that is no longer there.
  EXPECT_NE(reply_text.find("\"harnessPath\":\"\""), std::string::npos) << reply_text;
  // Byte for byte the text from before the wiring, with no marker or blank line left behind.
  EXPECT_EQ(read_file(home() / ".claude/CLAUDE.md"), "mine\n");
  EXPECT_FALSE(fs::exists(home() / "harness"));
  const std::string stored = read_file(config() / "settings.json");
  // The file on disk has a space after the colon while the reply is compact, hence the two
  // spellings of the same key.
  EXPECT_NE(stored.find("\"velorinCode\": false"), std::string::npos) << stored;
}

// A Codex home the wiring reached through CODEX_HOME is cleaned from an
// environment without it (the launcher's Uninstall is one); one that can no
// longer be reached is a failed step, never a success.
TEST_F(CleanupCommands, AHomeWiredThroughCodexHomeIsCleanedFromAnyEnvironment) {
  ASSERT_TRUE(create_harness_folder(home() / "harness").ok());
  const fs::path alt = home() / "alt";
  // The user's own value and the comment after it must survive: the wiring changes low to medium,
  // and the clean-up has to bring back the whole line.
  write_file(alt / "config.toml", "model_verbosity = \"low\"   # my own choice\n");
  write_file(alt / "AGENTS.md", "my notes\n");
  // The tilde is passed on literally, so the program has to resolve it against HOME to arrive at
  // alt.
  const EnvPairs with_codex_home = {{"CODEX_HOME", "~/alt"}};
  RunOutput enabled = cmd({"harness_enable", "{}"}, with_codex_home);
  ASSERT_EQ(enabled.code, 0) << enabled.stdout_text << enabled.stderr_text;
  ASSERT_NE(read_file(alt / "AGENTS.md").find("BEGIN VELORIN"), std::string::npos);
  ASSERT_NE(read_file(alt / "config.toml").find("\"medium\""), std::string::npos);

  // The plan from the same environment names that home too.
  RunOutput plan = cmd({"cleanup_plan", R"({"harness":true,"codexSettings":true,)"
                                        R"("instructionFiles":false,"trashFolder":false,)"
                                        R"("registrations":false,"appData":false})"});
  ASSERT_EQ(plan.code, 0) << plan.stdout_text << plan.stderr_text;
  // This run was given no CODEX_HOME, and neither is the clean-up below, so alt is known here
  // because the earlier harness_enable run recorded it.
  EXPECT_NE(plan.stdout_text.find((alt / "config.toml").string()), std::string::npos)
      << plan.stdout_text;

  RunOutput out = cmd(
      {"harness_clean", R"({"codexSettings":true,"instructionFiles":false,"trashFolder":false})"});
  ASSERT_EQ(out.code, 0) << out.stdout_text << out.stderr_text;
  EXPECT_EQ(read_file(alt / "AGENTS.md"), "my notes\n");
  EXPECT_EQ(read_file(alt / "config.toml"), "model_verbosity = \"low\"   # my own choice\n");
  EXPECT_FALSE(fs::exists(alt / "agents")) << "made by the wiring, empty once unlinked";

  // Wired again, then the home is replaced by a file: the clean-up cannot
  // reach it and says so.
  ASSERT_EQ(cmd({"harness_enable", "{}"}, with_codex_home).code, 0);
  // With a plain file at the path, looking up anything beneath it fails as "Not a directory". That
  // differs from a home that is simply gone, and it is the reason quoted in the message.
  fs::remove_all(alt);
  write_file(alt, "not a folder");
  RunOutput unreachable = cmd(
      {"harness_clean", R"({"codexSettings":true,"instructionFiles":false,"trashFolder":false})"});
  EXPECT_EQ(unreachable.code, 1) << unreachable.stdout_text << unreachable.stderr_text;
  EXPECT_NE(unreachable.stdout_text.find("Cannot reach the Codex home " + alt.string() +
                                         " that Velorin wired: Not a directory"),
            std::string::npos)
      << unreachable.stdout_text;
}

TEST_F(CleanupCommands, HarnessCleanKeepsThePathWhenTheFolderStays) {
  // The folder is at the configured path but was not made by create_harness_folder, so the request
  // to trash it has to be refused, or a mistyped path could cost the user a folder.
  write_file(home() / "harness/notes.md", "not a harness folder");
  RunOutput out = cmd(
      {"harness_clean", R"({"codexSettings":false,"instructionFiles":false,"trashFolder":true})"});
  // The reply lists the step that failed, which fails the run.
  ASSERT_EQ(out.code, 1) << out.stdout_text << out.stderr_text;
  const std::string reply_text = json::encode_compact(reply_of(out));
  EXPECT_NE(reply_text.find("so Velorin leaves it alone."), std::string::npos) << reply_text;
  // The setting keeps its spelling with the tilde, since the folder it names is still in place.
  EXPECT_NE(reply_text.find("\"harnessPath\":\"~/harness\""), std::string::npos) << reply_text;
  EXPECT_TRUE(fs::exists(home() / "harness/notes.md"));
}

TEST_F(CleanupCommands, UninstallFromTheBuildRefusesAndCleansNothing) {
  wire();
  RunOutput out =
      cmd({"uninstall_app", R"({"harness":true,"codexSettings":true,)"
                            R"("instructionFiles":true,"trashFolder":true,"appData":true})"});
  EXPECT_EQ(out.code, 1);
  EXPECT_NE(
      out.stdout_text.find(
          "error \"Velorin is not running from an installation, so it cannot uninstall itself.\""),
      std::string::npos)
      << out.stdout_text;
  // Nearly every part was asked for, so these checks sample three of them: the harness folder, the
  // app data and the block in the instruction file. The refusal has to come before the first step.
  EXPECT_TRUE(fs::exists(home() / "harness/velorin.toml"));
  EXPECT_TRUE(fs::exists(config() / "settings.json"));
  EXPECT_NE(read_file(home() / ".claude/CLAUDE.md").find("BEGIN VELORIN"), std::string::npos);
}

// `make install` into a fixture prefix, then the command driver run from
// that installed copy uninstalls it.
TEST_F(CleanupCommands, AnInstalledCopyUninstallsItselfAndTheData) {
  const fs::path prefix = root_ / "prefix";
  // The install needs the machine's own cmake, so this run bypasses the fixture's environment, and
  // it gets twice the time of a command.
  auto installed = run_with_timeout(testing::system_program("cmake").native(),
                                    {"--install", VELORIN_BINARY_DIR, "--prefix", prefix.string()},
                                    std::nullopt, {}, std::chrono::seconds(120));
  ASSERT_TRUE(installed.ok()) << installed.error().text;
  ASSERT_EQ(installed->code, 0) << installed->stdout_text << installed->stderr_text;

  const fs::path folder = prefix / "lib/velorin";
  const fs::path entry = prefix / "share/applications" / (kId + ".desktop");
  ASSERT_TRUE(fs::is_regular_file(folder / "velorin-install.json"));
  ASSERT_TRUE(fs::is_regular_file(folder / "velorin"));
  const std::string launcher = read_file(entry);
  // The newlines at both ends make the search match a whole line, so a longer Exec value would not
  // pass. The path is expected in quotes.
  EXPECT_NE(launcher.find("\nExec=\"" + (folder / "velorin").string() + "\"\n"), std::string::npos)
      << launcher;
  EXPECT_NE(launcher.find("\nIcon=" + kId + "\n"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("\nStartupWMClass=Velorin\n"), std::string::npos) << launcher;
  for (const char* size : {"32x32", "128x128", "256x256"}) {
    EXPECT_TRUE(
        fs::is_regular_file(prefix / "share/icons/hicolor" / size / "apps" / (kId + ".png")))
        << size;
  }

  wire();
  // The driver is put beside the installed program so that it counts as running from the
  // installation. copy_file throws if the target exists, so this step relies on the install not
  // bringing the driver along.
  fs::copy_file(fs::path(VELORIN_BINARY_DIR) / "velorin-cmd", folder / "velorin-cmd");
  RunOutput out =
      run(folder / "velorin-cmd",
          {"uninstall_app", R"({"harness":true,"codexSettings":true,)"
                            R"("instructionFiles":false,"trashFolder":false,"appData":true})"});
  EXPECT_EQ(out.code, 0) << out.stdout_text << out.stderr_text;
  // On success the program removes itself and exits, so unlike the other commands it prints no
  // reply to parse.
  EXPECT_EQ(out.stdout_text.find("ok "), std::string::npos) << "the program ends without a reply";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(config()));
  // The folder was moved, not deleted: under XDG_DATA_HOME, Trash/files holds trashed items by
  // their own name, here velorin.
  EXPECT_TRUE(
      fs::is_regular_file(home() / ".local/share/Trash/files/velorin/velorin-install.json"));
  EXPECT_EQ(read_file(home() / ".claude/CLAUDE.md"), "mine\n");
  // The harness was unwired, which gave CLAUDE.md back its text, but trashFolder was false, so the
  // folder itself stays.
  EXPECT_TRUE(fs::exists(home() / "harness/velorin.toml"));
}

}  // namespace
}  // namespace velorin
