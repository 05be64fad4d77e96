/*
 * Pins how a status report is read from JSON text: the shapes that are accepted, the wording and
 * position of each refusal, and the optional demand for an absolute cwd. The first two tests run
 * tables of input and expected result through the decoder; the third passes the stricter mode as
 * second argument. Refusals are compared literally, so recount the columns when an input changes.
 */
#include "records/status_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(StatusReportTest, Decodes) {
  struct Case {
    std::string_view text;
    StatusReport expected;
  };
  // Keys may come in another order, an unknown key such as model is skipped, and null or a missing
  // key both leave an optional empty. The state may also be an object with the variant as its key.
  // The array form takes the six fields by position, in the order of the struct.
  const std::vector<Case> cases = {
      {R"({"state": "working", "cwd": "/w", "updatedAt": "2025-03-01T08:30:00Z"})",
       {SessionState::Working, std::nullopt, std::nullopt, std::nullopt, "/w",
        "2025-03-01T08:30:00Z"}},
      {R"({"model": {"name": "fast"}, "updatedAt": "t", "title": null, "cwd": "/w",
           "sessionFile": "/w/s.jsonl", "sessionId": "abc", "state": {"waiting": null}})",
       {SessionState::Waiting, "abc", "/w/s.jsonl", std::nullopt, "/w", "t"}},
      {R"(["ended", null, null, "Done", "relative/dir", "t"])",
       {SessionState::Ended, std::nullopt, std::nullopt, "Done", "relative/dir", "t"}},
  };
  for (const auto& c : cases) {
    auto report = decode_status_report(c.text);
    ASSERT_TRUE(report.ok()) << c.text << ": " << report.error().to_string();
    EXPECT_EQ(*report, c.expected) << c.text;
  }
}

TEST(StatusReportTest, Refusals) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1. A missing field is reported at the closing brace, character 30 in the
  // first case, and "busy" at its closing quote, character 16. With two fields missing, cwd is
  // named before updatedAt.
  const std::vector<Case> cases = {
      {R"({"state": "idle", "cwd": "/w"})", "missing field `updatedAt` at line 1 column 30"},
      {R"({"state": "idle"})", "missing field `cwd` at line 1 column 17"},
      {R"({"cwd": "/w", "updatedAt": "t"})", "missing field `state` at line 1 column 31"},
      {R"({"state": "busy", "cwd": "/w", "updatedAt": "t"})",
       "unknown variant `busy`, expected one of `unknown`, `idle`, `working`, `waiting`, "
       "`running`, `ended` at line 1 column 16"},
      {R"({"state": 1, "cwd": "/w", "updatedAt": "t"})", "expected value at line 1 column 11"},
      {R"({"state": "idle", "cwd": 1, "updatedAt": "t"})",
       "invalid type: integer `1`, expected a string at line 1 column 26"},
      {R"({"state": "idle", "state": "idle", "cwd": "/w", "updatedAt": "t"})",
       "duplicate field `state` at line 1 column 25"},
      {R"(["idle", null, null, null, "/w"])",
       "invalid length 5, expected struct StatusReport with 6 elements at line 1 column 32"},
      {"true", "invalid type: boolean `true`, expected struct StatusReport at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto report = decode_status_report(c.text);
    ASSERT_FALSE(report.ok()) << c.text;
    EXPECT_EQ(report.error().to_string(), c.error) << c.text;
  }
}

TEST(StatusReportTest, ReaderCanInsistOnAnAbsoluteCwd) {
  const std::string relative = R"({"state": "idle", "cwd": "../elsewhere", "updatedAt": "t"})";
  EXPECT_TRUE(decode_status_report(relative).ok());
  auto refused = decode_status_report(relative, StatusCwd::Absolute);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "cwd is not an absolute path");

  // A leading tilde is refused like a relative path, not expanded.
  for (std::string_view cwd : {"", "~/project", "project"}) {
    std::string text = R"({"state": "idle", "updatedAt": "t", "cwd": ")" + std::string(cwd) + "\"}";
    EXPECT_FALSE(decode_status_report(text, StatusCwd::Absolute).ok()) << cwd;
  }
  auto absolute = decode_status_report(R"({"state": "idle", "cwd": "/w", "updatedAt": "t"})",
                                       StatusCwd::Absolute);
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute->cwd, "/w");
}

}  // namespace
}  // namespace velorin
