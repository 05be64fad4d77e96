/*
 * Checks how usage limits printed by the command-line tool become quota windows, and how the
 * signed-in account is read from a settings file. The parser and the account reader are tested
 * alone on fixed text and files. The fixture then joins them: a fake tool prints a chosen
 * scenario, and the reader runs it, parses its output and adds the account. Either half can fail
 * the whole reading, and the error is a text for the user.
 */
#include "quota/claude_quota.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "quota/print.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"
#include "support/tool_home.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolHome;
using testing::TempDir;
using testing::write_file;

// These texts are compared in full, so a change of wording in the reader has to be made here too.
const std::string kNoReport =
    "Claude Code did not return a structured usage report. Sign in with a subscription and "
    "update Claude Code.";
const std::string kNoLimits =
    "Claude Code returned no current limits. Anthropic's usage service is probably "
    "rate-limiting this account; Velorin tries again every 5 minutes.";
const std::string kStale =
    "Claude Code is showing last-known usage because its usage request failed. Try again later.";
const std::string kBadUsage = "Claude Code returned invalid quota usage";
const std::string kBadReset = "Claude Code returned an invalid reset time";

// One usage record holding these limits.
std::string report(const std::string& limits) {
  // The record ends in a newline because the output is read line by line, with one JSON value on
  // each.
  return R"({"type":"result","usage_report":{"rate_limits":{"limits":[)" + limits + "]}}}\n";
}

TEST(ClaudeUsageTest, LimitsBecomeWindows) {
  // The first record has no usage report and is passed over, even with its "\r\n" ending. Reading
  // stops at the first report, so the broken line after it does no harm.
  const std::string output =
      R"({"type":"system","subtype":"init"})"
      "\r\n" +
      report(
          R"({"kind":"session","group":"g","percent":42},)"
          R"({"kind":"weekly_all","group":"all","percent":100,"resets_at":"2025-01-01T00:00:00+01:00"},)"
          R"({"kind":"weekly_scoped","group":"g","percent":0.5,"scope":{"model":{"display_name":"Alpha"}}},)"
          R"({"kind":"weekly_scoped","group":"g","percent":1,"scope":{"model":{"display_name":"Alpha"},"surface":{"display_name":"Beta"}}},)"
          R"({"kind":"weekly_scoped","group":"h","percent":2,"resets_at":"2025-03-01T08:30:00.900Z"},)"
          R"({"kind":"custom_pool_kind","group":"g","percent":3,"resets_at":null},)"
          R"({"kind":"custom_pool_kind","group":"g","percent":4,"scope":{"surface":{"display_name":"Alpha"},"model":{"display_name":7}}},)"
          R"({"kind":"other","group":"g","percent":5,"scope":{"model":{"display_name":""}}})") +
      "this line is never read\n";
  auto windows = parse_claude_usage(output);
  ASSERT_TRUE(windows.ok()) << windows.error();
  // The second text is kind, group and scope joined by colons, which keeps two limits of one kind
  // apart when only their scope differs. The last two values are the reset time in Unix seconds
  // and the window's length in minutes: 300 is 5 hours and 10080 is 7 days. Kinds without a known
  // length have none. An unknown kind shows its underscores as blanks when it stands alone, but
  // keeps them when a scope follows. A display name that is not text, such as 7, is skipped.
  const std::vector<QuotaWindow> expected = {
      {"claude", "session:g:", "5-hour", 42, std::nullopt, 300},
      // 2024-12-31T23:00:00Z
      {"claude", "weekly_all:all:", "Weekly", 100, 1735686000, 10080},
      {"claude", "weekly_scoped:g:Alpha", "Weekly · Alpha", 0.5, std::nullopt, 10080},
      {"claude", "weekly_scoped:g:Alpha / Beta", "Weekly · Alpha / Beta", 1, std::nullopt, 10080},
      // 2025-03-01T08:30:00Z, the fraction dropped
      {"claude", "weekly_scoped:h:", "weekly scoped", 2, 1740817800, 10080},
      {"claude", "custom_pool_kind:g:", "custom pool kind", 3, std::nullopt, std::nullopt},
      {"claude", "custom_pool_kind:g:Alpha", "custom_pool_kind · Alpha", 4, std::nullopt,
       std::nullopt},
      // An empty display name is present but leaves the scope text empty.
      {"claude", "other:g:", "other", 5, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(*windows, expected);

  // An empty list of limits is a valid reading with no windows; only a missing or mistyped list is
  // an error.
  auto none = parse_claude_usage(report(""));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ClaudeUsageTest, Failures) {
  struct Case {
    const char* what;
    std::string output;
    std::string error;
  };
  // Each line up to the report must be JSON, so even an empty line fails, while a null report
  // counts as none. The stale case carries a valid empty list that would otherwise pass, so it
  // shows that the message text is searched too, without regard to case and past entries that are
  // not text. Percentages outside 0 to 100 are refused, not clamped. Two limits with the same
  // kind, group and scope are duplicates even if their percentages differ.
  const std::vector<Case> cases = {
      {"empty output", "", kNoReport},
      {"no usage record", "{\"type\":\"result\"}\n{\"usage_report\":null}\n", kNoReport},
      {"a non-JSON line before the report", "Welcome!\n" + report(""),
       "Invalid Claude Code usage response"},
      {"an empty line before the report", "{}\n\n" + report(""),
       "Invalid Claude Code usage response"},
      {"stale figures",
       R"({"message":{"content":[5,{"text":7},{"text":"Showing LAST-KNOWN USAGE from earlier"}]},)"
       R"("usage_report":{"rate_limits":{"limits":[]}}})",
       kStale},
      {"no rate limits", R"({"usage_report":{}})", kNoLimits},
      {"limits not a list", R"({"usage_report":{"rate_limits":{"limits":{}}}})", kNoLimits},
      {"no kind", report(R"({"group":"g","percent":1})"),
       "Claude Code returned a window without a kind"},
      {"kind not text", report(R"({"kind":1,"group":"g","percent":1})"),
       "Claude Code returned a window without a kind"},
      {"no group", report(R"({"kind":"session","percent":1})"),
       "Claude Code returned a window without a group"},
      {"no percent", report(R"({"kind":"session","group":"g"})"), kBadUsage},
      {"percent above 100", report(R"({"kind":"session","group":"g","percent":100.5})"), kBadUsage},
      {"negative percent", report(R"({"kind":"session","group":"g","percent":-1})"), kBadUsage},
      {"percent as text", report(R"({"kind":"session","group":"g","percent":"50"})"), kBadUsage},
      {"reset time as a number",
       report(R"({"kind":"session","group":"g","percent":1,"resets_at":1735686000})"), kBadReset},
      {"reset time not a date",
       report(R"({"kind":"session","group":"g","percent":1,"resets_at":"tomorrow"})"), kBadReset},
      {"the same limit twice",
       report(
           R"({"kind":"session","group":"g","percent":1},{"kind":"session","group":"g","percent":2})"),
       "Claude Code returned duplicate quota windows"},
      {"a later limit fails the reading",
       report(R"({"kind":"session","group":"g","percent":1},{"kind":"session","percent":2})"),
       "Claude Code returned a window without a group"},
  };
  for (const Case& c : cases) {
    auto windows = parse_claude_usage(c.output);
    ASSERT_FALSE(windows.ok()) << c.what;
    EXPECT_EQ(windows.error(), c.error) << c.what;
  }
}

TEST(ClaudeAccountTest, FromTheSettingsFile) {
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file
    std::optional<QuotaAccount> account;
  };
  // An absent file, a null account and a top level that is not an object all mean no account,
  // without an error. Once there is an account object, each member stands alone: a missing or
  // mistyped one is left empty, while an empty text is kept as it is.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt},
      {"both members",
       R"({"oauthAccount":{"emailAddress":"me@example.com","organizationType":"claude_max"}})",
       QuotaAccount{"claude", "me@example.com", "claude_max"}},
      {"no email, empty plan", R"({"oauthAccount":{"organizationType":""}})",
       QuotaAccount{"claude", std::nullopt, ""}},
      {"members of other types", R"({"oauthAccount":{"emailAddress":1,"organizationType":null}})",
       QuotaAccount{"claude", std::nullopt, std::nullopt}},
      {"account null", R"({"oauthAccount":null})", std::nullopt},
      {"not an object", "[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir home;
    if (c.content) write_file(home / ".claude.json", *c.content);
    auto account = read_claude_account(home.path());
    ASSERT_TRUE(account.ok()) << c.what << ": " << account.error();
    EXPECT_EQ(*account, c.account) << c.what;
  }

  TempDir home;
  const std::string path = (home / ".claude.json").string();
  // The JSON breaks off after the colon. Unlike valid JSON of an unexpected shape, this is an
  // error.
  write_file(home / ".claude.json", "{\"oauthAccount\":");
  auto broken = read_claude_account(home.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), path + " is not valid JSON");

  // The file has to go before a folder can take its name. A path that exists but cannot be read is
  // an error, not the same as having no file.
  fs::remove(home / ".claude.json");
  fs::create_directory(home / ".claude.json");
  auto folder = read_claude_account(home.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Cannot read " + path + ": Is a directory (os error 21)");
}

TEST(ClaudeAccountTest, AnEndlessSettingsFileIsUnreadableAtOnceWithLittleMemory) {
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    TempDir home;
    file.make(home / ".claude.json");
    // The peak is taken after the file is made, so the difference covers only the growth caused by
    // reading it.
    const long peak = testing::peak_memory_kib();
    auto account = read_claude_account(home.path());
    EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
    ASSERT_FALSE(account.ok());
    EXPECT_TRUE(account.error().starts_with("Cannot read " + (home / ".claude.json").string() +
                                            ": " + std::string(file.reason)))
        << account.error();
  }
}

// The fake agent plays claude with recorded stream-json outputs.
class ClaudeReaderTest : public ::testing::Test {
 protected:
  // Each test starts with its own copy of the fake tool. The path is kept because the time-out
  // message names it.
  void SetUp() override { program_ = tools_.install_copy("claude", ".local/bin"); }

  // A scenario answering the usage command with these actions.
  void answer(const std::string& actions) {
    // The actions follow the command line they answer, one to a line, so the text passed in has to
    // end each action with a newline.
    tools_.scenario(
        "when claude -p /usage --output-format stream-json --verbose "
        "--no-session-persistence --setting-sources ...\n" +
        actions);
  }

  FakeToolHome tools_;
  fs::path program_;
};

TEST_F(ClaudeReaderTest, SignedInReportWithTheAccount) {
  answer(
      "stdout {\"type\":\"system\",\"subtype\":\"init\"}\\n\n"
      "stdout "
      "{\"type\":\"result\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Usage\"}]},"
      "\"usage_report\":{\"rate_limits\":{\"limits\":["
      "{\"kind\":\"session\",\"group\":\"five_hour\",\"percent\":12,\"resets_at\":\"2026-12-14T18:"
      "00:00Z\"},"
      "{\"kind\":\"weekly_all\",\"group\":\"seven_day\",\"percent\":55.5,\"resets_at\":null},"
      "{\"kind\":\"weekly_scoped\",\"group\":\"seven_day\",\"percent\":3,"
      "\"scope\":{\"model\":{\"display_name\":\"Opus\"}}}]}}}\\n\n"
      "exit 0\n");
  // The extra numStartups member shows that settings unrelated to the account are ignored.
  write_file(
      tools_.home() / ".claude.json",
      R"({"numStartups":3,"oauthAccount":{"emailAddress":"me@example.com","organizationType":"claude_pro"}})");

  auto reading = read_claude_quota();
  ASSERT_TRUE(reading.ok()) << reading.error();
  // 2026-12-14T18:00:00Z is 1797271200 in Unix seconds. The null reset time and the missing one
  // both give no value.
  const std::vector<QuotaWindow> expected = {
      {"claude", "session:five_hour:", "5-hour", 12, 1797271200, 300},
      {"claude", "weekly_all:seven_day:", "Weekly", 55.5, std::nullopt, 10080},
      {"claude", "weekly_scoped:seven_day:Opus", "Weekly · Opus", 3, std::nullopt, 10080},
  };
  EXPECT_EQ(reading->windows, expected);
  EXPECT_EQ(reading->account, (QuotaAccount{"claude", "me@example.com", "claude_pro"}));

  // Eight arguments, the last one empty, run in the temporary folder.
  auto runs = tools_.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The fake tool records the arguments it was started with, so this also proves that the empty
  // one at the end is really passed on.
  EXPECT_EQ(runs[0].args, claude_usage_arguments());
  ASSERT_EQ(runs[0].args.size(), 8u);
  EXPECT_EQ(runs[0].args.back(), "");
  // Comparing the folders themselves, not their path texts, still works when the temporary folder
  // is reached through a symbolic link.
  EXPECT_TRUE(fs::equivalent(runs[0].cwd, fs::temp_directory_path()));
}

TEST_F(ClaudeReaderTest, ToolRunFailures) {
  struct Case {
    const char* what;
    std::string actions;
    std::string error;
  };
  // The failing exit prints a report that would parse as an empty reading, so the exit status is
  // shown to win over the output. An end by a signal gives the same text as a non-zero exit code.
  const std::vector<Case> cases = {
      {"signed out: no usage report",
       "stdout {\"type\":\"result\",\"is_error\":false}\\n\nexit 0\n", kNoReport},
      {"failing exit before the output is looked at",
       "stdout {\"usage_report\":{\"rate_limits\":{\"limits\":[]}}}\\n\nexit 1\n",
       "Claude Code could not retrieve usage. Check that it is signed in to your subscription."},
      {"ended by a signal", "signal 15\n",
       "Claude Code could not retrieve usage. Check that it is signed in to your subscription."},
      {"a line that is not JSON first",
       "stdout Loading...\\n{\"usage_report\":{\"rate_limits\":{\"limits\":[]}}}\\n\nexit 0\n",
       "Invalid Claude Code usage response"},
  };
  for (const Case& c : cases) {
    answer(c.actions);
    auto reading = read_claude_quota();
    ASSERT_FALSE(reading.ok()) << c.what;
    EXPECT_EQ(reading.error(), c.error) << c.what;
  }
}

TEST_F(ClaudeReaderTest, NullResetTimeAndNoSettingsFile) {
  answer(
      "stdout {\"usage_report\":{\"rate_limits\":{\"limits\":["
      "{\"kind\":\"session\",\"group\":\"g\",\"percent\":0,\"resets_at\":null}]}}}\n"
      "exit 0\n");
  auto reading = read_claude_quota();
  ASSERT_TRUE(reading.ok()) << reading.error();
  // A percentage of 0 is still a window, and the missing settings file only leaves the account
  // empty.
  EXPECT_EQ(reading->windows,
            (std::vector<QuotaWindow>{{"claude", "session:g:", "5-hour", 0, std::nullopt, 300}}));
  EXPECT_EQ(reading->account, std::nullopt);

  // A settings file that is not JSON discards the windows.
  write_file(tools_.home() / ".claude.json", "not json");
  // The tool's output is unchanged and still valid, so the broken settings file alone makes this
  // second reading fail.
  auto broken = read_claude_quota();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), (tools_.home() / ".claude.json").string() + " is not valid JSON");
}

TEST_F(ClaudeReaderTest, ATimeOutKillsTheTool) {
  // The tool would sleep for 30 seconds, so returning in under 20 proves that the reader did not
  // wait for it to finish. The gap between the 1 second limit and the 20 leaves room for a slow
  // machine.
  answer("sleep 30\nexit 0\n");
  const auto started = std::chrono::steady_clock::now();
  auto reading = read_claude_quota(std::chrono::seconds(1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_FALSE(reading.ok());
  EXPECT_EQ(reading.error(),
            "Cannot check Claude Code usage: " + program_.string() + " did not finish within 1 s");
  auto runs = tools_.runs();
  ASSERT_EQ(runs.size(), 1u);
  // Signal 0 sends nothing and only asks whether the pid exists. A killed process that nobody has
  // reaped would still be found, so a failure here shows both steps were done.
  EXPECT_NE(::kill(runs[0].pid, 0), 0);  // killed and reaped
}

TEST(ClaudeReaderNotFoundTest, NoTool) {
  // The home is set up as in the fixture but no tool is copied into it, so the search finds
  // nothing to run.
  FakeToolHome tools;
  auto reading = read_claude_quota();
  ASSERT_FALSE(reading.ok());
  EXPECT_EQ(reading.error(), "Claude Code is not installed or cannot be found");
}

}  // namespace
}  // namespace velorin
