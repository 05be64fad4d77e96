/*
 * Checks the text, the time stamps and the file names of the logs kept for tool installs and
 * updates. Tests that compare times fix both the moment and the time zone, so the machine's own
 * zone does not matter. The layout is spelled out once, in the text test; the writing test
 * compares files with what tool_log_text returns for the same arguments. Files are written in
 * temporary folders.
 */
#include "agents/install_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "quota/fixed_zone.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::FixedZone;
using testing::read_file;
using testing::TempDir;

// Dereferences the parse result unchecked, so the argument must be a valid RFC 3339 time.
std::chrono::system_clock::time_point at(const char* rfc3339) {
  return *parse_rfc3339(rfc3339);
}

TEST(ToolLogTime, LocalTimeWithItsOffset) {
  struct Case {
    const char* zone;
    const char* stamp;
    const char* name_time;
  };
  // In these zone strings the sign counts westwards, the reverse of an RFC 3339 offset: "CET-1"
  // turns 08:15Z into 09:15+01:00, and "NST+3:30" turns it into 04:45-03:30. UTC is expected as
  // "+00:00", not as "Z".
  const Case cases[] = {
      {"CET-1", "2025-01-31T09:15:00+01:00", "20250131-091500"},
      {"UTC0", "2025-01-31T08:15:00+00:00", "20250131-081500"},
      {"NST+3:30", "2025-01-31T04:45:00-03:30", "20250131-044500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    FixedZone zone(c.zone);
    EXPECT_EQ(local_rfc3339(at("2025-01-31T08:15:00Z")), c.stamp);
    EXPECT_EQ(log_name_time(at("2025-01-31T08:15:00Z")), c.name_time);
  }
}

TEST(ToolLogText, HeaderCommandThenTheOutcome) {
  FixedZone zone("CET-1");
  const auto time = at("2025-01-31T08:15:00Z");
  struct Case {
    const char* what;
    ToolAction action;
    Host host;
    Result<RunOutput, RunError> outcome;
    std::string text;
  };
  // The first case keeps the two leading spaces of the output but replaces the mixed line ends and
  // blanks after the text with one line feed. Empty outputs still get their headings. A command
  // that could not run has neither an exit code nor output sections.
  const Case cases[] = {
      {"failed, outputs trimmed at the end only", ToolAction::Update, Host::Codex,
       RunOutput{"  added 1 package\n\n", "npm ERR! code E404\r\n \n", 1},
       "Codex update, 2025-01-31T09:15:00+01:00\nCommand: CMD\nExit code: 1\n\n"
       "--- stdout ---\n  added 1 package\n\n--- stderr ---\nnpm ERR! code E404\n"},
      {"ended by a signal, empty outputs", ToolAction::Install, Host::Omp,
       RunOutput{"", "", std::nullopt},
       "OMP install, 2025-01-31T09:15:00+01:00\nCommand: CMD\n"
       "Exit code: none (stopped by a signal)\n\n--- stdout ---\n\n\n--- stderr ---\n\n"},
      {"could not run", ToolAction::Install, Host::Claude,
       Err{RunError{RunErrorKind::TimedOut, 0, "/bin/bash did not finish within 600 s"}},
       "Claude Code install, 2025-01-31T09:15:00+01:00\nCommand: CMD\n"
       "The command could not run: /bin/bash did not finish within 600 s\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_log_text(c.action, c.host, "CMD", c.outcome, time), c.text) << c.what;
  }
}

TEST(WriteToolLog, TwoLogsInOneSecondKeepTheirOwnNames) {
  FixedZone zone("CET-1");
  TempDir dir;
  const fs::path folder = dir / "config/logs";  // created on the way
  const auto time = at("2025-01-31T08:15:00Z");
  // The two outcomes differ in output and exit code, so an overwritten or swapped log would show
  // when the files are read back.
  const Result<RunOutput, RunError> first = RunOutput{"first", "", 1};
  const Result<RunOutput, RunError> second = RunOutput{"second", "", 2};

  auto a = write_tool_log_at(folder, ToolAction::Update, Host::Codex, "codex update", first, time);
  // Same tool, action and second as the call before, so the plain name is taken and "-2" is
  // expected at its end.
  auto b = write_tool_log_at(folder, ToolAction::Update, Host::Codex, "codex update", second, time);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, folder / "update-codex-20250131-091500.log");
  EXPECT_EQ(*b, folder / "update-codex-20250131-091500-2.log");
  EXPECT_EQ(read_file(*a),
            tool_log_text(ToolAction::Update, Host::Codex, "codex update", first, time));
  EXPECT_EQ(read_file(*b),
            tool_log_text(ToolAction::Update, Host::Codex, "codex update", second, time));
  // Only the two logs: no temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(WriteToolLog, AFolderThatCannotBeMadeIsTheError) {
  TempDir dir;
  // A plain file in the folder's place makes creation fail even for root, which missing
  // permissions would not.
  testing::write_file(dir / "logs", "a file where the folder belongs");
  const Result<RunOutput, RunError> outcome = RunOutput{"", "", 0};
  auto written = write_tool_log(dir / "logs", ToolAction::Install, Host::Claude, "x", outcome);
  ASSERT_FALSE(written);
  // Looks just for the marker of a system error, as the number and wording depend on the platform.
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_EQ(read_file(dir / "logs"), "a file where the folder belongs");
}

}  // namespace
}  // namespace velorin
