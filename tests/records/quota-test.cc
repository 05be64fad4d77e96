/*
 * Checks how quota snapshots are written and how the history is read back, down to exact texts and
 * error positions. The history makes a full round trip through parse_quota_history and
 * encode_quota_history, while the snapshot is only encoded. The last test sets a large valid
 * history against junk of about the same size to show that the parser's memory bound refuses one
 * and not the other.
 */
#include "records/quota.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(QuotaRecordsTest, SnapshotWritesEveryKeyInOrderWithNulls) {
  EXPECT_EQ(json::encode_compact(QuotaSnapshot{}),
            R"({"windows":[],"accounts":[],"history":[],"codexError":null,"claudeError":null,)"
            R"("missing":[],"historyError":null,"refreshedAt":null})");

  QuotaSnapshot s;
  // The used share is a floating point number, so 42 is written as 42.0. Times and durations are
  // integers and stay without a fraction; a negative reset time is written as it is.
  s.windows = {{"codex", "codex:300m", "codex · 5 hours", 42, 1700000000, 300},
               {"claude", "weekly_all:g:", "Weekly", 7.5, std::nullopt, std::nullopt}};
  s.accounts = {{"codex", "a@b.c", std::nullopt}};
  s.history = {{"claude", "session:g:", 1700000000, 100, -5}};
  s.codex_error = "boom";
  s.missing = {"claude"};
  s.refreshed_at = 1700000001;
  EXPECT_EQ(json::encode_compact(s),
            R"({"windows":[{"provider":"codex","id":"codex:300m","label":"codex · 5 hours",)"
            R"("usedPercent":42.0,"resetsAt":1700000000,"durationMinutes":300},)"
            R"({"provider":"claude","id":"weekly_all:g:","label":"Weekly","usedPercent":7.5,)"
            R"("resetsAt":null,"durationMinutes":null}],)"
            R"("accounts":[{"provider":"codex","email":"a@b.c","plan":null}],)"
            R"("history":[{"provider":"claude","id":"session:g:","observedAt":1700000000,)"
            R"("usedPercent":100.0,"resetsAt":-5}],)"
            R"("codexError":"boom","claudeError":null,"missing":["claude"],"historyError":null,)"
            R"("refreshedAt":1700000001})");
}

TEST(QuotaRecordsTest, HistoryRoundTripDropsUnknownKeysAndDefaultsResetsAt) {
  // The first point has no resetsAt and the second has it as null; both read as unset. Keys may
  // come in any order, and blanks and line breaks around the list are allowed.
  const std::string text =
      "\n[\n {\"provider\": \"codex\", \"id\": \"codex:300m\", \"observedAt\": 10,"
      " \"usedPercent\": 5, \"extra\": [1, 2]},\n"
      " {\"resetsAt\": null, \"provider\": \"claude\", \"id\": \"session:g:\","
      " \"observedAt\": 11, \"usedPercent\": 12.25}\n]\r\n";
  auto history = parse_quota_history(text);
  ASSERT_TRUE(history.ok()) << history.error().to_string();
  const std::vector<QuotaPoint> expected = {{"codex", "codex:300m", 10, 5, std::nullopt},
                                            {"claude", "session:g:", 11, 12.25, std::nullopt}};
  EXPECT_EQ(*history, expected);
  // Writing puts the keys in their fixed order, leaves out the unknown one and gives the missing
  // reset time as null.
  const std::string written = encode_quota_history(*history);
  EXPECT_EQ(written, R"([{"provider":"codex","id":"codex:300m","observedAt":10,"usedPercent":5.0,)"
                     R"("resetsAt":null},{"provider":"claude","id":"session:g:","observedAt":11,)"
                     R"("usedPercent":12.25,"resetsAt":null}])");
  auto again = parse_quota_history(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, expected);

  auto empty = parse_quota_history("\n[]\n");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(QuotaRecordsTest, HistoryDecodingFailuresNameTheirPlace) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count from 1 and name the last character read: the second "id" ends at column 34, and
  // 1.5 ends at column 46. A wrong outermost kind is reported at column 0, before any character is
  // taken.
  const std::vector<Case> cases = {
      {"[]x", "trailing characters at line 1 column 3"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[\n{\"provider\":\"codex\",\"id\":\"a\",\"observedAt\":1}\n]",
       "missing field `usedPercent` at line 2 column 44"},
      {"[{\"provider\":\"codex\",\"id\":\"a\",\"observedAt\":1.5,\"usedPercent\":1}]",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 46"},
      {"[{\"provider\":\"codex\",\"id\":\"a\",\"id\":\"b\",\"observedAt\":1,\"usedPercent\":1}]",
       "duplicate field `id` at line 1 column 34"},
      {"[{\"provider\":\"codex\",\"id\":\"a\",\"observedAt\":1,\"usedPercent\":\"1\"}]",
       "invalid type: string \"1\", expected f64 at line 1 column 62"},
      {"[{\"provider\":7,\"id\":\"a\",\"observedAt\":1,\"usedPercent\":1}]",
       "invalid type: integer `7`, expected a string at line 1 column 14"},
  };
  for (const Case& c : cases) {
    auto history = parse_quota_history(c.text);
    ASSERT_FALSE(history.ok()) << c.text;
    EXPECT_EQ(history.error().to_string(), c.error) << c.text;
  }
}

// The history file is parsed within a memory bound that every history the
// program writes fits, even of the densest points (one-letter ids, no reset
// time); junk of the same size in its place, a value in every second byte,
// ends early with the limit's text.
TEST(QuotaRecordsTest, HistoryIsParsedWithinAMemoryBoundItsOwnFilesFit) {
  const QuotaPoint dense{"codex", "c", 1700000000, 5, std::nullopt};
  // In the list a point takes its text and a comma.
  const std::size_t each = encode_quota_history({dense}).size() - 1;
  // Rounding down and adding one takes the text just past 4 MiB: 4194304 / 88 gives 47662, and
  // 47663 points make 47663 * 88 + 1 = 4194345 characters.
  const std::size_t count = (4u << 20) / each + 1;
  const std::vector<QuotaPoint> history(count, dense);
  const std::string written = encode_quota_history(history);
  ASSERT_GT(written.size(), 4u << 20);
  auto again = parse_quota_history(written);
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  EXPECT_EQ(again->size(), history.size());

  // The size is made odd so that the last index is even, where a comma stands that the closing
  // bracket can replace. A size of 7 would give [0,0,0].
  std::string junk(written.size() | 1, ',');
  junk.front() = '[';
  for (std::size_t i = 1; i < junk.size(); i += 2) junk[i] = '0';
  junk.back() = ']';
  // The junk is well-formed JSON, so it is not refused for its syntax. The expected text is the
  // limit's and not a complaint about the kind of an element, so the bound takes effect first.
  auto refused = parse_quota_history(junk);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().to_string().starts_with(
      "the file takes more memory to read than the limit of "))
      << refused.error().to_string();
}

}  // namespace
}  // namespace velorin
