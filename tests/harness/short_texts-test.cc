#include "harness/short_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/i18n.h"
#include "harness/blocks.h"
#include "support/repeated_text.h"

namespace velorin {
namespace {

using testing::repeated;

TEST(ShortenText, CountsCharactersAndEndsWithAnEllipsis) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {repeated("a", 300), 300, repeated("a", 300)},
      {repeated("a", 301), 300, repeated("a", 299) + "…"},
      // Characters, not bytes: 300 two-byte letters fit.
      {repeated("é", 300), 300, repeated("é", 300)},
      {repeated("é", 301), 300, repeated("é", 299) + "…"},
      // White space where the cut falls goes.
      {repeated("a", 297) + "  \t" + "bbbb", 300, repeated("a", 297) + "…"},
      {"  " + repeated("a", 10), 5, "  aa…"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_text(c.in, c.max), c.out) << c.in;
}

TEST(FirstTextLine, SkipsBlankAndCommentLines) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"<!-- note -->\n\n## \tTitle  \nmore", "Title"},
      {"<!-- comment --> followed by text", std::nullopt},
      {"###", ""},
      {"", std::nullopt},
      {"\r\n  \r\n plain line \r\n", "plain line"},
      {"# " + repeated("x", 200), repeated("x", 159) + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_text_line(c.in), c.out) << c.in;
}

TEST(BlockLineLabels, NamesOneLineOrASpan) {
  set_current_language(MessageLanguage::English);
  std::vector<InstructionBlock> blocks = {
      {"x", BlockKind::unknown(), 4, 4, true},
      {"y", BlockKind::unknown(), 2, 9, true},
  };
  EXPECT_EQ(block_line_labels(blocks), (std::vector<std::string>{"line 4", "lines 2\u20139"}));

  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(block_line_labels(blocks), (std::vector<std::string>{"línea 4", "líneas 2\u20139"}));
  set_current_language(MessageLanguage::English);
}

}  // namespace
}  // namespace velorin
