/*
 * Pins down two readings of the same instruction text. The first is parse_blocks, which splits a
 * text into managed, section and unknown blocks and counts lines from 1. The second is the pair of
 * searches over lines_with_ends, which give indexes counted from 0 and accept marker lines more
 * strictly. The table of cases compares whole blocks, and the last test shows texts on which the
 * two readings differ.
 */
#include "harness/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
// Shown by failing expectations.
void PrintTo(const InstructionBlock& b, std::ostream* os) {
  *os << "{";
  // section() gives null for a block that is not a section, so the last branch is left with
  // unknown text.
  if (b.kind.is_managed()) {
    *os << "Managed";
  } else if (const auto* s = b.kind.section()) {
    *os << "Section " << s->name << ":" << s->kind;
  } else {
    *os << "Unknown";
  }
  *os << " " << b.first_line << "-" << b.last_line << (b.closed ? "" : " open") << " \"" << b.text
      << "\"}";
}

namespace {

const std::string kBegin(kManagedBeginMarker);
const std::string kEnd(kManagedEndMarker);

// An expected managed block. The text leaves out the marker lines, but first and last count them;
// closed is false when the text ends before an end marker.
InstructionBlock managed(std::string text, std::size_t first, std::size_t last,
                         bool closed = true) {
  return {std::move(text), BlockKind::managed(), first, last, closed};
}
InstructionBlock section(std::string name, std::string kind, std::string text, std::size_t first,
                         std::size_t last, bool closed = true) {
  return {std::move(text), BlockKind::section(std::move(name), std::move(kind)), first, last,
          closed};
}
// Unknown text has no markers of its own and so counts as closed.
InstructionBlock unknown(std::string text, std::size_t first, std::size_t last) {
  return {std::move(text), BlockKind::unknown(), first, last, true};
}

struct BlocksCase {
  std::string name;
  std::string text;
  std::vector<InstructionBlock> blocks;
};

class ParseBlocks : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(ParseBlocks, SplitsTheTextInFileOrder) {
  const BlocksCase& c = GetParam();
  std::vector<InstructionBlock> got = parse_blocks(c.text);
  // Stops the test on a different count, because the loop below uses one index for both vectors.
  ASSERT_EQ(got.size(), c.blocks.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], c.blocks[i]) << "block " << i << ": " << ::testing::PrintToString(got[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBlocks,
    ::testing::Values(
        BlocksCase{"Empty", "", {}}, BlocksCase{"BlankLinesOnly", "\n  \n\t\n", {}},
        BlocksCase{"ManagedBetweenUnknownText",
                   "intro\n\n" + kBegin + "\nA\n\nB\n" + kEnd + "\n\ntail\n",
                   {unknown("intro", 1, 1), managed("A\n\nB", 3, 7), unknown("tail", 9, 9)}},
        // The same text with CR LF line ends: same blocks, no CR anywhere.
        BlocksCase{"CrLfLineEnds",
                   "intro\r\n\r\n" + kBegin + "\r\nA\r\n\r\nB\r\n" + kEnd + "\r\n\r\ntail\r\n",
                   {unknown("intro", 1, 1), managed("A\n\nB", 3, 7), unknown("tail", 9, 9)}},
        // A CR that does not stand before an LF is part of the line.
        BlocksCase{"LoneCrKept", "a\rb\nc\r", {unknown("a\rb\nc\r", 1, 2)}},
        BlocksCase{"UnclosedManagedBlock",
                   "x\n" + kBegin + "\none\n\ntwo",
                   {unknown("x", 1, 1), managed("one\n\ntwo", 2, 5, false)}},
        BlocksCase{"StartMarkerOnLastLine",
                   "x\n" + kBegin + "\n",
                   {unknown("x", 1, 1), managed("", 2, 2, false)}},
        // The parser trims before it compares; padding is no obstacle.
        BlocksCase{"PaddedManagedMarkers",
                   "  " + kBegin + " \t\nbody\n\xE3\x80\x80" + kEnd + "\n",
                   {managed("body", 1, 3)}},
        BlocksCase{"LowerCaseMarkerIsText",
                   "<!-- begin velorin managed instructions -->\nx",
                   {unknown("<!-- begin velorin managed instructions -->\nx", 1, 2)}},
        BlocksCase{"EndMarkersWithoutBlockAreText",
                   kEnd + "\n<!-- tool:rules:end -->",
                   {unknown(kEnd + "\n<!-- tool:rules:end -->", 1, 2)}},
        BlocksCase{"SectionEndsOnlyAtItsOwnEndMarker",
                   "<!-- a:b:start -->\n<!-- a:c:end -->\n<!-- x:b:end -->\nin\n<!-- a:b:end -->",
                   {section("a", "b", "<!-- a:c:end -->\n<!-- x:b:end -->\nin", 1, 5)}},
        BlocksCase{"SectionInsideSectionIsContent",
                   "<!-- a:b:start -->\n<!-- c:d:start -->\ninner\n<!-- c:d:end -->\n"
                   "<!-- a:b:end -->\nafter",
                   {section("a", "b", "<!-- c:d:start -->\ninner\n<!-- c:d:end -->", 1, 5),
                    unknown("after", 6, 6)}},
        BlocksCase{"MarkersInsideManagedBlockAreContent",
                   kBegin + "\n<!-- a:b:start -->\n" + kBegin + "\n" + kEnd,
                   {managed("<!-- a:b:start -->\n" + kBegin, 1, 4)}},
        BlocksCase{"TwoManagedBlocks",
                   kBegin + "\none\n" + kEnd + "\n" + kBegin + "\ntwo\n" + kEnd + "\n",
                   {managed("one", 1, 3), managed("two", 4, 6)}},
        BlocksCase{"UnclosedSection",
                   "<!--tool.x:rules-1:start-->\nbody\n",
                   {section("tool.x", "rules-1", "body", 1, 2, false)}},
        BlocksCase{"UnknownTextKeepsInnerBlankLinesAndIndent",
                   "\n\n  x\n\n y \n\n\n",
                   {unknown("  x\n\n y ", 3, 5)}}),
    [](const ::testing::TestParamInfo<BlocksCase>& info) { return info.param.name; });

// White space, also beyond ASCII, may stand between the dashes and the name, in any amount or not
// at all.
TEST(SectionMarkers, MatchOnlyTheExactForm) {
  struct Case {
    std::string_view line;
    bool start;
  } matching[] = {
      {"<!--a:b:start-->", true},
      {"<!--   a:b:start     -->", true},
      {"<!--\xC2\xA0tool_1.x:kind-2:start\xE2\x80\x83-->", true},
      {"<!-- a:b:end -->", false},
  };
  for (const auto& c : matching) {
    auto m = c.start ? match_section_start(c.line) : match_section_end(c.line);
    ASSERT_TRUE(m) << c.line;
  }
  // The two parts come back without the padding.
  EXPECT_EQ(match_section_start("<!-- tool_1.x:kind-2:start -->"),
            (BlockKind::Section{"tool_1.x", "kind-2"}));

  // Each line but the last breaks the form in one place or more, such as a space inside the
  // marker, an upper case word, text after the comment, a part too many or an empty part. The last
  // is well formed, but is an end marker.
  const std::string_view not_matching[] = {
      "<!-- a : b:start -->",
      "<!-- a:b :start -->",
      "<!-- a:b:START -->",
      "<!-- a:b:start --> x",
      "<!-- a:b:c:start -->",
      "<!-- :b:start -->",
      "<!-- a::start -->",
      "<!-- a b:c:start -->",
      "<!-- é:b:start -->",
      "<!-- a:b:start--->",
      "<!-->",
      "<!-- a:b:end -->",
  };
  for (auto line : not_matching) EXPECT_FALSE(match_section_start(line)) << line;
}

TEST(ManagedMarkerLines, TheEditorsAcceptOnlyExactMarkerLines) {
  // Gives seven lines. Index 1 is a start marker with CR LF, and 2 an end marker with two CRs
  // before the LF; both count. Index 3 has a space in front, 4 a space behind and 5 an extra
  // letter, so these do not. Index 6 is an end marker without a line end. The views in lines point
  // into text, which must outlive them.
  const std::string text = "x\n" + kBegin + "\r\n" + kEnd + "\r\r\n" + " " + kBegin + "\n" +
                           kBegin + " \n" + kEnd + "x\n" + kEnd;
  const std::vector<std::string_view> lines = lines_with_ends(text);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "x\n");
  EXPECT_EQ(lines[6], kEnd);  // the last line has no line end
  EXPECT_EQ(find_begin_marker_lines(lines, 0, lines.size()), std::vector<std::size_t>{1});
  EXPECT_EQ(find_end_marker_lines(lines, 0, lines.size()), (std::vector<std::size_t>{2, 6}));
  // Only the given range is searched, and a range past the end is clamped.
  EXPECT_EQ(find_end_marker_lines(lines, 3, 100), std::vector<std::size_t>{6});
  // The start marker at index 1 lies before the range.
  EXPECT_EQ(find_begin_marker_lines(lines, 2, 7), std::vector<std::size_t>{});
}

// A managed block from parse_blocks is therefore no proof that the editors will find exactly one
// pair of marker lines; code that goes on to edit has to ask the line searches.
TEST(ManagedMarkerLines, ParserAndEditorsDisagreeOnPaddedAndDoubledBlocks) {
  // A padded marker: a block for the scan, no marker line for the editors.
  const std::string padded = "  " + kBegin + "\nx\n" + kEnd + "\n";
  ASSERT_EQ(parse_blocks(padded).size(), 1u);
  EXPECT_TRUE(parse_blocks(padded)[0].kind.is_managed());
  auto padded_lines = lines_with_ends(padded);
  EXPECT_TRUE(find_begin_marker_lines(padded_lines, 0, padded_lines.size()).empty());

  // Two blocks: two Managed blocks for the scan, two start lines (malformed)
  // for the editors.
  const std::string twice = kBegin + "\na\n" + kEnd + "\n" + kBegin + "\nb\n" + kEnd + "\n";
  EXPECT_EQ(parse_blocks(twice).size(), 2u);
  auto twice_lines = lines_with_ends(twice);
  EXPECT_EQ(find_begin_marker_lines(twice_lines, 0, twice_lines.size()).size(), 2u);
}

}  // namespace
}  // namespace velorin
