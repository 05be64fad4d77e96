/*
 * Checks that one line of installer output is cut down to what a terminal would still show, and
 * that trimming touches only the end of a string.
 */
#include "agents/output_cleaning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velorin {
namespace {

// Carriage returns split the line into redraws, and the last one with visible text wins:
// "Fetching\r 40%\r100%\n" gives "100%", while the blank last redraw after "Downloaded" is passed
// over. With no visible text the result is nullopt, not an empty string.
TEST(ShownOutputLine, KeepsWhatAProgressDisplayLeftVisible) {
  struct Case {
    const char* what;
    std::string line;  // as the streaming runner hands it over
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"a plain line", "Installing Claude Code\n", "Installing Claude Code"},
      {"the last line without a line feed", "done", "done"},
      {"progress redrawn", "Fetching\r 40%\r100%\n", "100%"},
      {"a final carriage return", "Fetching\r100%\r\n", "100%"},
      {"a blank redraw after the text", "Downloaded\r     \r\n", "Downloaded"},
      {"trailing blanks and tabs", "ok \t \n", "ok"},
      {"trailing no-break space (Unicode white space)", "ok\xC2\xA0\n", "ok"},
      {"indentation stays", "   step 2\n", "   step 2"},
      {"blank", "   \n", std::nullopt},
      {"only carriage returns", "\r\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_output_line(c.line), c.shown) << c.what;
  }
}

TEST(TrimEndUnicode, RemovesOnlyTheEnd) {
  EXPECT_EQ(trim_end_unicode("  a b \r\n\n"), "  a b");
  EXPECT_EQ(trim_end_unicode(" \n\t"), "");
  EXPECT_EQ(trim_end_unicode("x"), "x");
}

}  // namespace
}  // namespace velorin
