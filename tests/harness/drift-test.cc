/*
 * Turns the short drift texts of the wiring code into sentences for the user. `drift_texts` takes
 * the drift out of each change, and `describe_drift_lines` words each of those texts as
 * `describe_drift` words a single one.
 */
#include "harness/drift.h"

#include <gtest/gtest.h>

#include <string>

namespace velorin {
namespace {

TEST(DescribeDrift, MatchesEachBeginningExactly) {
  struct Case {
    const char* drift;
    const char* sentence;
  };
  // A missing link loses its target from " -> " on, and spaces around the path are trimmed.
  // Beginnings match by case, so "Missing link" gets the general "Velorin drift: " wording with
  // its text whole.
  const Case cases[] = {
      {"missing link /h/.agents/skills/a -> /x/skills/a",
       "Velorin link missing: /h/.agents/skills/a"},
      {"missing link  /odd path ", "Velorin link missing: /odd path"},
      {"stale Velorin link /h/.claude/skills/old",
       "Old Velorin link still there: /h/.claude/skills/old"},
      {"Velorin instructions differ in /h/.claude/CLAUDE.md",
       "Velorin instructions are out of date in /h/.claude/CLAUDE.md"},
      {"Codex managed settings differ in /h/.codex/config.toml",
       "Velorin's Codex settings are out of date in /h/.codex/config.toml"},
      {"Missing link /a -> /b", "Velorin drift: Missing link /a -> /b"},
      {"", "Velorin drift: "},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_drift(c.drift), c.sentence) << c.drift;
}

TEST(DriftTexts, KeepsEveryChangesDriftInOrder) {
  // The second change has an empty drift and still yields an entry, so texts and changes keep the
  // same positions.
  const std::vector<WiringChange> changes = {{"linked a -> b", "missing link a -> b"},
                                             {"removed Velorin link c", ""}};
  EXPECT_EQ(drift_texts(changes), (std::vector<std::string>{"missing link a -> b", ""}));
  EXPECT_EQ(describe_drift_lines(drift_texts(changes)),
            (std::vector<std::string>{"Velorin link missing: a", "Velorin drift: "}));
}

}  // namespace
}  // namespace velorin
