/*
 * Checks the building blocks of a tool's status and then their combination. The pure functions
 * come first, in tables of inputs and expected values: the install method from a path, the version
 * and sign-in from a tool's output, the order of two versions, and the update command.
 * apply_latest_version and finish_tool_status then merge a detection with a registry answer into a
 * ToolStatus. The DetectTool tests run detect_tool against fake programs in a temporary home,
 * where each recorded call shows what was asked.
 */
#include "agents/tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/lib/fake_agent.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;
using testing::write_file;

TEST(InstallMethod, FirstMatchingRuleWins) {
  struct Case {
    const char* what;
    fs::path found;
    // Where the found path leads once links are resolved; nullopt stands for a path without a
    // resolved form.
    std::optional<fs::path> canonical;
    bool node_modules_beside;
    InstallMethod method;
  };
  // The order of the rules shows where several fit. A .bun path stays Bun although its target lies
  // in node_modules, node_modules makes a path under /opt/homebrew Npm and not Brew, and
  // node_modules beside the program outranks the native folder .claude/local.
  const Case cases[] = {
      {"native installer", "/home/u/.local/bin/claude",
       fs::path("/home/u/.local/share/claude/versions/2.1.3"), false, InstallMethod::Native},
      {"Homebrew link into the Cellar", "/opt/homebrew/bin/codex",
       fs::path("/opt/homebrew/Cellar/codex/0.46.0/bin/codex"), false, InstallMethod::Brew},
      {"npm package under a Homebrew prefix", "/opt/homebrew/bin/claude",
       fs::path("/opt/homebrew/lib/node_modules/@anthropic-ai/claude-code/cli.js"), false,
       InstallMethod::Npm},
      {"plain Homebrew prefix", "/home/linuxbrew/.linuxbrew/bin/omp", std::nullopt, false,
       InstallMethod::Brew},
      {"bun", "/home/u/.bun/bin/codex", std::nullopt, false, InstallMethod::Bun},
      {"node_modules beside wins over a native folder", "/home/u/.claude/local/claude",
       std::nullopt, true, InstallMethod::Npm},
      {"without it, that folder is native", "/home/u/.claude/local/claude", std::nullopt, false,
       InstallMethod::Native},
      {"letter case is ignored", "/usr/local/bin/codex",
       fs::path("/usr/local/CELLAR/codex/1/bin/codex"), false, InstallMethod::Brew},
      {"npm global prefix", "/home/u/.npm-global/bin/codex", std::nullopt, false,
       InstallMethod::Npm},
      {"bun wins over everything", "/home/u/.bun/bin/claude",
       fs::path("/home/u/.bun/install/global/node_modules/x/cli.js"), true, InstallMethod::Bun},
      {"nothing known", "/usr/bin/claude", fs::path("/usr/lib/claude/claude"), false,
       InstallMethod::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_install_method(c.found, c.canonical, c.node_modules_beside), c.method)
        << c.what;
  }
}

TEST(VersionOutput, FirstNonBlankLineAndThePattern) {
  struct Case {
    std::string output;
    std::optional<std::string> version;
  };
  // Only the first non-blank line counts, so "second 9.9.9" is ignored. The pattern takes three
  // numeric parts with an optional suffix and may start inside the line: "v10.20.30" gives
  // "10.20.30", and "20251215.1.2.3" stops after the third part. A line without a match is
  // returned whole.
  const Case cases[] = {
      {"2.1.3 (Claude Code)\n", "2.1.3"},
      {"\r\n  \ncodex-cli 0.46.0-alpha.4+build.7 extra\r\nsecond 9.9.9\n",
       "0.46.0-alpha.4+build.7"},
      {"OMP version 12\n1.2.3\n", "OMP version 12"},  // no three-part version: the whole line
      {"  \n\t\n", std::nullopt},
      {"", std::nullopt},
      {"v10.20.30\n", "10.20.30"},
      {"build 20251215.1.2.3\n", "20251215.1.2"},
      {"1234.5\n", "1234.5"},  // two parts only: the whole line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_from_output(c.output), c.version) << c.output;
  }
}

TEST(VersionOutput, ALineOfMillionsOfDigitsIsReadInOnePass) {
  // A match tried at every digit would read to the end of the run each
  // time: hours for this line, where one pass takes a moment.
  const std::string digits(2'000'000, '7');
  const std::string line = digits + "." + digits + "\n";
  // Two parts are no version, so the whole line comes back, but only after the search has looked
  // at every digit. The next line adds a third part, ".1", and the match ends before " x".
  EXPECT_EQ(version_from_output(line), digits + "." + digits);
  EXPECT_EQ(version_from_output(digits + "." + digits + ".1 x\n"), digits + "." + digits + ".1");
}

TEST(SignIn, ClaudeAuthStatus) {
  struct Case {
    std::string output;
    SignIn sign_in;
  };
  // loggedIn must be a JSON boolean: "yes" or a missing field gives unknown, not signed out. An
  // email of the wrong type is dropped without touching the sign-in, while an empty one is kept as
  // an empty string. When signed out, the email is ignored.
  const Case cases[] = {
      {R"({"loggedIn": true, "email": "ana@example.com"})", SignIn::signed_in("ana@example.com")},
      {"\n  {\"loggedIn\": true}\n", SignIn::signed_in(std::nullopt)},
      {R"({"loggedIn": true, "email": 7})", SignIn::signed_in(std::nullopt)},
      {R"({"loggedIn": true, "email": ""})", SignIn::signed_in("")},
      {R"({"loggedIn": false, "email": "ana@example.com"})", SignIn::signed_out()},
      {R"({"loggedIn": "yes"})", SignIn::unknown()},
      {R"({"email": "ana@example.com"})", SignIn::unknown()},
      {"Not logged in", SignIn::unknown()},
      {"", SignIn::unknown()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claude_sign_in(c.output), c.sign_in) << c.output;
  }
}

TEST(SignIn, CodexLoginStatus) {
  struct Case {
    std::string out, err;
    SignIn sign_in;
  };
  // Standard output is searched before standard error, and a line counts only if it begins with
  // the phrase after leading blanks. So "WARNING: something" is skipped, "Not logged in" on
  // standard output beats the other stream, and "You are Logged in" is no match. For an API key
  // the article and the key text after the dash are left out.
  const Case cases[] = {
      {"Logged in using ChatGPT\n", "", SignIn::signed_in("ChatGPT")},
      {"", "  Logged in using an API key - sk-***\r\n", SignIn::signed_in("API key")},
      {"Logged in\n", "", SignIn::signed_in(std::nullopt)},
      {"", "Not logged in\n", SignIn::signed_out()},
      {"WARNING: something\nNot logged in\n", "Logged in using ChatGPT", SignIn::signed_out()},
      {"Checking...\n", "error: no config\n", SignIn::unknown()},
      {"You are Logged in\n", "", SignIn::unknown()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_sign_in(c.out, c.err), c.sign_in) << c.out << "|" << c.err;
  }
}

TEST(SemVer, StrictPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // Numeric parts compare as numbers, so beta.2 comes before beta.11. Build metadata takes part in
  // the order as well: 1.0.0 is below 1.0.0+build, and build.2 below build.10. The largest
  // accepted number is 2^64 - 1; one more no longer parses and gives nullopt, as does a leading v,
  // blank or zero.
  const Case cases[] = {
      {"1.2.3", "1.2.4", -1},
      {"1.10.0", "1.9.0", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.2", "1.0.0+build.10", -1},
      {"1.0.0", "1.0.0+build", -1},
      {"2.0.0", "2.0.0", 0},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
      {"v1.0.0", "1.0.0", std::nullopt},
      {" 1.0.0", "1.0.0", std::nullopt},
      {"01.0.0", "1.0.0", std::nullopt},
      {"1.0.0-01", "1.0.0", std::nullopt},
      {"1.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
      {"1.0.0+", "1.0.0", std::nullopt},
      {"1.0.0-a..b", "1.0.0", std::nullopt},
      {"18446744073709551616.0.0", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_semver(c.a, c.b), c.order) << c.a << " vs " << c.b;
  }
}

TEST(ApplyLatestVersion, UpdateAvailableOnlyForANewerSemanticVersion) {
  struct Case {
    std::optional<std::string> version;
    std::optional<std::string> latest;
    bool update;
  };
  // Without two strict versions there is no order and so no update: "v1.0.1" and "OMP version 12"
  // both end as false, although a reader would see something newer.
  const Case cases[] = {
      {"1.0.0-rc.1", "1.0.0", true},  {"1.0.0", "1.0.0-rc.1", false},
      {"1.0.0", "v1.0.1", false},     {"OMP version 12", "13.0.0", false},
      {std::nullopt, "1.0.0", false}, {"1.0.0", std::nullopt, false},
      {"1.0.0", "1.0.0", false},
  };
  for (const auto& c : cases) {
    ToolStatus status;
    status.version = c.version;
    // A leftover from an earlier check. It must be overwritten even when the new check has no
    // latest version, or a stale number would stay visible.
    status.latest = "9.9.9";
    apply_latest_version(status, LatestCheck{"2025-01-31T08:15:00Z", c.latest, std::nullopt});
    EXPECT_EQ(status.update_available, c.update)
        << c.version.value_or("-") << " -> " << c.latest.value_or("-");
    EXPECT_EQ(status.latest, c.latest);
    EXPECT_EQ(status.checked_at, "2025-01-31T08:15:00Z");
  }
}

TEST(ApplyLatestVersion, DetectionErrorIsNeverReplaced) {
  ToolStatus status;
  status.error = "Codex did not report its version.";
  // The detection's error says more about the tool than a failed lookup does, so the lookup's
  // error fills the field only when it is empty, as in the second half.
  apply_latest_version(status, LatestCheck{"t", std::nullopt, "no network"});
  EXPECT_EQ(status.error, "Codex did not report its version.");

  ToolStatus clean;
  apply_latest_version(clean, LatestCheck{"t", std::nullopt, "no network"});
  EXPECT_EQ(clean.error, "no network");
}

TEST(FinishToolStatus, InstallCommandOnlyWhenMissingAndUpdateByMethod) {
  // A default ToolDetection has no executable, which is what marks a tool as missing.
  ToolDetection missing;
  ToolStatus absent = finish_tool_status(Host::Claude, missing, std::nullopt);
  EXPECT_FALSE(absent.executable.has_value());
  EXPECT_EQ(absent.install_command, installer_text(Host::Claude));
  EXPECT_FALSE(absent.can_update);
  EXPECT_EQ(absent.sign_in, SignIn::unknown());

  struct Case {
    Host host;
    InstallMethod method;
    bool can_update;
  };
  // An unknown method rules out an update for Claude and Codex, whose command depends on it. OMP
  // updates itself in every case, so its method does not matter.
  const Case cases[] = {
      {Host::Claude, InstallMethod::Native, true}, {Host::Claude, InstallMethod::Unknown, false},
      {Host::Codex, InstallMethod::Brew, true},    {Host::Codex, InstallMethod::Unknown, false},
      {Host::Omp, InstallMethod::Unknown, true},
  };
  for (const auto& c : cases) {
    ToolDetection found;
    found.executable = fs::path("/home/u/.local/bin") / tool_command(c.host);
    found.install_method = c.method;
    found.version = "1.0.0";
    ToolStatus status = finish_tool_status(c.host, found, LatestCheck{"t", "1.0.1", std::nullopt});
    EXPECT_EQ(status.can_update, c.can_update) << tool_command(c.host);
    EXPECT_FALSE(status.install_command.has_value());
    EXPECT_EQ(status.executable, "/home/u/.local/bin/" + std::string(tool_command(c.host)));
    // True even for the rows with can_update false: that a newer version exists is reported
    // independently of whether it can be installed from here.
    EXPECT_TRUE(status.update_available);
  }
}

TEST(UpdateCommand, ByHostAndMethod) {
  EXPECT_EQ(update_command(Host::Codex, InstallMethod::Brew),
            (ToolCommand{"brew", {"upgrade", "codex"}}));
  EXPECT_EQ(update_command(Host::Claude, InstallMethod::Native),
            (ToolCommand{"claude", {"update"}}));
  EXPECT_EQ(update_command(Host::Claude, InstallMethod::Npm),
            (ToolCommand{"npm", {"install", "-g", "@anthropic-ai/claude-code@latest"}}));
  EXPECT_EQ(update_command(Host::Codex, InstallMethod::Bun),
            (ToolCommand{"bun", {"add", "-g", "@openai/codex@latest"}}));
  EXPECT_EQ(update_command(Host::Claude, InstallMethod::Unknown), std::nullopt);
  // OMP runs its own updater even when it came from Homebrew, unlike Codex above.
  EXPECT_EQ(update_command(Host::Omp, InstallMethod::Brew), (ToolCommand{"omp", {"update"}}));
  EXPECT_TRUE(installer_text(Host::Claude).starts_with("curl -fsSL "));
  // The installers are fed to different shells, bash for Claude and sh for Codex, so the ending
  // has to follow the host.
  EXPECT_TRUE(installer_text(Host::Claude).ends_with(" | bash"));
  EXPECT_TRUE(installer_text(Host::Codex).ends_with(" | sh"));
}

// The three tools as the fake agent plays them, laid out as each install
// method leaves them.
TEST(DetectTool, FakeToolsGiveMethodVersionAndSignIn) {
  FakeToolHome tools;
  tools.install_linked("claude", ".local/bin", ".local/share/claude/versions/2.1.3");
  tools.install_copy("codex", ".bun/bin");
  tools.install_copy("omp", ".npm-global/bin");
  // Codex answers the sign-in question on standard error here, which covers the second stream in a
  // real run as well as in the table above.
  tools.scenario(R"(when claude --version
stdout 2.1.3 (Claude Code)\n
when claude auth status
stdout {"loggedIn": true, "email": "ana@example.com", "authMethod": "claude.ai"}\n
when codex --version
stdout codex-cli 0.46.0\n
when codex login status
stderr Logged in using ChatGPT\n
when omp --version
stdout omp/12.4.1 linux-x64\n
)");

  ToolDetection claude = detect_tool(Host::Claude, tools.home());
  EXPECT_EQ(claude.executable, tools.home() / ".local/bin/claude");
  EXPECT_EQ(claude.install_method, InstallMethod::Native);
  EXPECT_EQ(claude.version, "2.1.3");
  EXPECT_EQ(claude.error, std::nullopt);
  EXPECT_EQ(claude.sign_in, SignIn::signed_in("ana@example.com"));

  ToolDetection codex = detect_tool(Host::Codex, tools.home());
  EXPECT_EQ(codex.executable, tools.home() / ".bun/bin/codex");
  EXPECT_EQ(codex.install_method, InstallMethod::Bun);
  EXPECT_EQ(codex.version, "0.46.0");
  EXPECT_EQ(codex.sign_in, SignIn::signed_in("ChatGPT"));

  ToolDetection omp = detect_tool(Host::Omp, tools.home());
  EXPECT_EQ(omp.install_method, InstallMethod::Npm);
  // Taken out of "omp/12.4.1 linux-x64": the version may follow a slash directly and ends at the
  // blank.
  EXPECT_EQ(omp.version, "12.4.1");
  EXPECT_EQ(omp.sign_in, SignIn::unknown());

  // OMP is never asked about its sign-in.
  std::vector<std::string> omp_calls;
  for (const auto& run : tools.runs()) {
    if (run.name == "omp") {
      std::string call;
      for (const auto& a : run.args) call += (call.empty() ? "" : " ") + a;
      omp_calls.push_back(call);
    }
  }
  // Comparing the whole list also shows that the version was asked only once.
  EXPECT_EQ(omp_calls, std::vector<std::string>{"--version"});
}

TEST(DetectTool, FailedVersionStillReadsTheSignIn) {
  FakeToolHome tools;
  tools.install_copy("codex", ".local/bin");
  tools.install_copy("claude", ".local/bin");
  // The exit code is treated differently for the two questions: code 2 costs Codex its version,
  // but the sign-in text is read despite code 1.
  tools.scenario(R"(when codex --version
stderr unexpected argument\n
exit 2
when codex login status
stdout Not logged in\n
exit 1
when claude --version
stdout \n\s\s\n
when claude auth status
stdout not json\n
)");

  ToolDetection codex = detect_tool(Host::Codex, tools.home());
  EXPECT_EQ(codex.version, std::nullopt);
  EXPECT_EQ(codex.error, "Codex did not report its version.");
  EXPECT_EQ(codex.sign_in, SignIn::signed_out());
  // The install method comes from the path, so it is known even when the tool fails to answer.
  EXPECT_EQ(codex.install_method, InstallMethod::Native);

  // Blank output with exit code 0: neither a version nor an error.
  ToolDetection claude = detect_tool(Host::Claude, tools.home());
  EXPECT_EQ(claude.version, std::nullopt);
  EXPECT_EQ(claude.error, std::nullopt);
  // Text that is not JSON leaves the sign-in open; it is not taken as signed out.
  EXPECT_EQ(claude.sign_in, SignIn::unknown());
}

// A check past its time-out ends with everything the tool started in the
// meantime (a helper holding the output open), not with the tool alone.
TEST(DetectTool, ACheckPastItsTimeOutEndsWithWhatTheToolStarted) {
  FakeToolHome tools;
  tools.install_copy("codex", ".local/bin");
  // Only the version question hangs. The sleeper outlives its parent unless it is stopped too, and
  // 600 seconds is far longer than the test should take.
  tools.scenario(R"(when codex --version
spawn-sleeper 600
wait-forever
when codex login status
stdout Not logged in\n
exit 1
)");
  ToolDetection codex = detect_tool(Host::Codex, tools.home());
  EXPECT_EQ(codex.version, std::nullopt);
  EXPECT_TRUE(codex.error.has_value());
  const auto runs = tools.runs();
  ASSERT_FALSE(runs.empty());
  // The version is asked first, so the hanging call is runs[0], and its process and sleeper are
  // the ones to look at.
  ASSERT_EQ(runs[0].args, std::vector<std::string>{"--version"});
  ASSERT_EQ(runs[0].sleepers.size(), 1u);
  // The tool itself has to be gone as soon as detect_tool has returned.
  EXPECT_FALSE(testing::process_runs(runs[0].pid));
  EXPECT_TRUE(testing::process_ends(runs[0].sleepers[0]));
}

TEST(DetectTool, ToolThatCannotStartAndToolThatIsMissing) {
  FakeToolHome tools;
  // Found by the search (a regular file) but not executable.
  write_file(tools.home() / ".local/bin/claude", "not a program");
  ToolDetection claude = detect_tool(Host::Claude, tools.home());
  ASSERT_TRUE(claude.error.has_value());
  // Only the start is compared; what follows the colon is the reason the start failed.
  EXPECT_TRUE(claude.error->starts_with("Velorin could not start " +
                                        (tools.home() / ".local/bin/claude").string() + ": "))
      << *claude.error;
  EXPECT_EQ(claude.sign_in, SignIn::unknown());

  // Returns the finished status rather than the bare detection, which is why the install command
  // can be checked here.
  ToolStatus codex = probe_tool_thread(Host::Codex, tools.home());
  EXPECT_EQ(codex.executable, std::nullopt);
  EXPECT_EQ(codex.install_method, InstallMethod::Unknown);
  EXPECT_EQ(codex.install_command, installer_text(Host::Codex));
  // Neither tool ran: one could not be started and the other was not found, so the fake agent has
  // nothing recorded.
  EXPECT_TRUE(tools.runs().empty());
}

}  // namespace
}  // namespace velorin
