#include "harness/short_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/i18n.h"
#include "harness/blocks.h"

namespace velorin {
namespace {

std::string repeat_text(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ShortenText, CountsCharactersAndEndsWithAnEllipsis) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {repeat_text("a", 300), 300, repeat_text("a", 300)},
      {repeat_text("a", 301), 300, repeat_text("a", 299) + "…"},
      // Characters, not bytes: 300 two-byte letters fit.
      {repeat_text("é", 300), 300, repeat_text("é", 300)},
      {repeat_text("é", 301), 300, repeat_text("é", 299) + "…"},
      // White space where the cut falls goes.
      {repeat_text("a", 297) + "  \t" + "bbbb", 300, repeat_text("a", 297) + "…"},
      {"  " + repeat_text("a", 10), 5, "  aa…"},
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
      {"# " + repeat_text("x", 200), repeat_text("x", 159) + "…"},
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
