/*
 * Checks how the newest version of a tool is found out: from the npm registry for Claude Code and
 * Codex, and from the installed program itself for OMP. A local HTTP server plays the registry and
 * a fake omp follows a scenario, so nothing outside the machine is needed. The results arrive in a
 * LatestCheck, whose version and error text are compared in full where the wording is fixed.
 * Recorded requests and program runs show what was asked, and that a missing tool causes no
 * request.
 */
#include "agents/latest_versions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using testing::FakeToolHome;
using testing::HttpServer;
using testing::ScopedEnv;

// Expected when no usable text arrives: an error status, a body that is not UTF-8, a time-out or a
// refused connection. It names the tool, so the Codex test has its own wording.
constexpr std::string_view kUnreachableClaude =
    "Velorin could not reach the npm registry to look for a new Claude Code version. Check the "
    "internet connection.";
// Expected when a good status brings text without a version string in it, be it HTML, a list or an
// object whose version is a number.
constexpr std::string_view kUnreadable = "The npm registry sent an answer Velorin could not read.";

// Loopback requests never go through a proxy the machine may name.
struct NoProxy {
  // Both spellings are set because HTTP clients differ in which one they read.
  ScopedEnv lower{"no_proxy", "127.0.0.1,localhost"};
  ScopedEnv upper{"NO_PROXY", "127.0.0.1,localhost"};
};

TEST(RegistryVersion, AnswersOfTheRegistry) {
  NoProxy no_proxy;
  struct Case {
    const char* name;
    testing::HttpReply reply;
    std::optional<std::string> latest;
    std::optional<std::string_view> error;
  };
  // The version is taken as it was sent, so "nightly" passes although it cannot be compared as a
  // number. The byte 0xff never occurs in UTF-8, which makes that body fail as text before its
  // JSON matters.
  const std::vector<Case> cases = {
      {"the version as sent, other members ignored",
       {200, R"({"name":"@anthropic-ai/claude-code","version":"2.2.0-beta.1","dist":{}})"},
       "2.2.0-beta.1",
       std::nullopt},
      {"a version that is no semantic version is still the latest",
       {200, R"({"version":"nightly"})"},
       "nightly",
       std::nullopt},
      {"404", {404, R"({"error":"Not found"})"}, std::nullopt, kUnreachableClaude},
      {"server error", {503, "busy"}, std::nullopt, kUnreachableClaude},
      {"a body that is not text",
       {200, "{\"version\":\"1.0.0\xff\"}"},
       std::nullopt,
       kUnreachableClaude},
      {"not JSON", {200, "<html>npm</html>"}, std::nullopt, kUnreadable},
      {"a version that is a number", {200, R"({"version":2})"}, std::nullopt, kUnreadable},
      {"no version", {200, R"({"name":"x"})"}, std::nullopt, kUnreadable},
      {"a list", {200, R"(["1.0.0"])"}, std::nullopt, kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that the request list below holds this case's request alone.
    HttpServer server;
    server.reply("/@anthropic-ai/claude-code/latest", c.reply);
    LatestCheck check;
    fetch_registry_version(Host::Claude, server.base_url(), 5s, check);
    EXPECT_EQ(check.latest, c.latest);
    EXPECT_EQ(check.error, c.error ? std::optional<std::string>(*c.error) : std::nullopt);
    // Exactly one request is expected for failures too, so a 503 must not lead to a second try.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/@anthropic-ai/claude-code/latest"});
  }
}

TEST(RegistryVersion, TimeOutAndRefusedConnectionCannotReachTheRegistry) {
  NoProxy no_proxy;
  const std::string unreachable_codex =
      "Velorin could not reach the npm registry to look for a new Codex version. Check the "
      "internet connection.";
  {
    HttpServer server;
    server.reply("/@openai/codex/latest", testing::HttpReply{200, "", true});
    LatestCheck check;
    auto started = std::chrono::steady_clock::now();
    fetch_registry_version(Host::Codex, server.base_url(), 300ms, check);
    // The bound is 100 times the 300 ms limit: loose enough for a slow machine, yet it still fails
    // a call that waits far beyond its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(check.latest, std::nullopt);
    EXPECT_EQ(check.error, unreachable_codex);
  }
  // A port nobody listens on any more.
  std::string closed;
  {
    // The address is copied out before the server goes away at the end of the block, which leaves
    // a port that was valid a moment ago.
    HttpServer gone;
    closed = gone.base_url();
  }
  LatestCheck check;
  fetch_registry_version(Host::Codex, closed, 5s, check);
  EXPECT_EQ(check.error, unreachable_codex);
}

TEST(LatestVersion, RegistryFromTheEnvironmentAndNothingAskedForAMissingTool) {
  NoProxy no_proxy;
  HttpServer server;
  server.reply("/@openai/codex/latest", testing::HttpReply{200, R"({"version":"0.50.0"})"});
  // The slash at the end is there to be removed: the base must come back without it, or joining it
  // with "/@openai/codex/latest" would double the slash.
  ScopedEnv registry("VELORIN_NPM_REGISTRY", server.base_url() + "/");
  EXPECT_EQ(npm_registry_base(), server.base_url());

  // A detection without an executable means the tool is not installed. That is no error: version
  // and message stay empty, but the time of the check is still filled in.
  ToolDetection missing;
  LatestCheck nothing = fetch_latest_version(Host::Codex, missing);
  EXPECT_EQ(nothing.latest, std::nullopt);
  EXPECT_EQ(nothing.error, std::nullopt);
  EXPECT_TRUE(parse_rfc3339(nothing.checked_at).has_value()) << nothing.checked_at;
  EXPECT_TRUE(server.requests().empty());

  ToolDetection installed;
  installed.executable = "/nonexistent/codex";  // the registry is asked, not the tool
  // The stamp has no fraction, so it can lie before the call that made it. For a call at
  // 10:00:05.7 the stamp reads 10:00:05, while this bound is 10:00:04.7 and is rounded down to
  // 10:00:04 below.
  auto before = std::chrono::system_clock::now() - 1s;
  LatestCheck check = fetch_latest_version(Host::Codex, installed);
  EXPECT_EQ(check.latest, "0.50.0");
  EXPECT_EQ(check.error, std::nullopt);
  // Whole seconds in UTC with "Z".
  ASSERT_EQ(check.checked_at.size(), 20u) << check.checked_at;
  EXPECT_EQ(check.checked_at.back(), 'Z');
  auto at = parse_rfc3339(check.checked_at);
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(*at, std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/@openai/codex/latest"});
}

TEST(OmpAnswer, ReadingTheVersions) {
  struct Case {
    const char* name;
    std::string out, err;
    std::optional<std::string> installed;
    std::optional<std::string> latest;
    bool unreadable;
  };
  // The answer is the first version that differs from the reference, not the highest one. In the
  // second case the current line makes 12.4.1 the reference, so 12.4.0 is taken although 13.0.0
  // follows; with the detected 12.4.0 as reference it would have been 12.4.1. In the last case the
  // bare current line leaves no reference, so 1.2.3 is taken; had the second line supplied one,
  // the result would be 4.5.6.
  const std::vector<Case> cases = {
      {"a newer version after the current one", "Current version: 12.4.1\nLatest version: 12.5.0\n",
       "", "12.4.1", "12.5.0", false},
      {"the current line names the reference, not the detection",
       "  Current version: v12.4.1\r\n12.4.0 was before, 12.4.1 is here, 13.0.0 is new\n", "",
       "12.4.0", "12.4.0", false},
      {"up to date in any case", "Current version: 12.4.1\nOMP is UP TO DATE.\n", "", "12.4.1",
       "12.4.1", false},
      {"only the current version, no words", "Current version: 12.4.1\n", "", "12.4.1",
       std::nullopt, true},
      {"the versions on standard error", "", "Current version: 12.4.1\nNew: 12.6.0\n", "12.4.1",
       "12.6.0", false},
      {"no own version, no current line: the first version",
       "checking...\n13.0.0 is out (was 12.0.0)\n", "", std::nullopt, "13.0.0", false},
      {"no own version and up to date words only", "Already up to date\n", "", std::nullopt,
       std::nullopt, true},
      {"a current line without a version ends the walk, leaving no reference",
       "Current version:\nCurrent version: 1.2.3\n4.5.6\n", "", std::nullopt, "1.2.3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatestCheck check;
    read_omp_answer(c.out, c.err, c.installed, check);
    EXPECT_EQ(check.latest, c.latest);
    // Without a differing version, words such as "up to date" help only when a reference is known
    // to repeat as the latest; otherwise the answer counts as unreadable.
    if (c.unreadable) {
      EXPECT_EQ(check.error, "Velorin could not read the latest version from OMP's answer.");
    } else {
      EXPECT_EQ(check.error, std::nullopt);
    }
  }
}

TEST(OmpAnswer, TheInstalledOmpIsAskedWithUpdateCheck) {
  struct Case {
    const char* name;
    const char* scenario;
    std::optional<std::string> latest;
    std::optional<std::string> error;
  };
  // An exit code of 3 and a death by signal give the same message, and what omp printed
  // ("offline") does not appear in it.
  const std::vector<Case> cases = {
      {"newer on standard output",
       "when omp update --check\nstdout "
       "Current\\sversion:\\s12.4.1\\nUpdate\\savailable:\\s12.5.0\\n\n",
       "12.5.0", std::nullopt},
      {"up to date on standard error",
       "when omp update --check\nstderr Current\\sversion:\\s12.4.1\\nUp\\sto\\sdate\\n\n",
       "12.4.1", std::nullopt},
      {"a failing check", "when omp update --check\nstderr offline\\n\nexit 3\n", std::nullopt,
       "OMP could not check for a new version."},
      {"killed by a signal", "when omp update --check\nsignal 9\n", std::nullopt,
       "OMP could not check for a new version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps the recorded runs apart, so the count of one below covers
    // this case alone.
    FakeToolHome tools;
    auto omp = tools.install_copy("omp", ".omp/bin");
    tools.scenario(c.scenario);
    ToolDetection detection;
    detection.executable = omp;
    detection.version = "12.4.1";
    LatestCheck check = fetch_latest_version(Host::Omp, detection);
    EXPECT_EQ(check.latest, c.latest);
    EXPECT_EQ(check.error, c.error);
    auto runs = tools.runs();
    // Stops the test before the first run is indexed when none was recorded.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"update", "--check"}));
  }

  FakeToolHome tools;
  // This file cannot be started at all, which is told apart from a program that ran and failed:
  // the message has another beginning. Its end carries the reason and is left unchecked.
  testing::write_file(tools.home() / ".omp/bin/omp", "not a program");
  ToolDetection detection;
  detection.executable = tools.home() / ".omp/bin/omp";
  LatestCheck check = fetch_latest_version(Host::Omp, detection);
  ASSERT_TRUE(check.error.has_value());
  EXPECT_TRUE(check.error->starts_with("Velorin could not ask OMP for its latest version: "))
      << *check.error;
}

}  // namespace
}  // namespace velorin
