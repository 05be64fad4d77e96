#include "base/text.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include "base/os_error.h"
#include "support/user_locale.h"

namespace velorin {
namespace {

TEST(TextLines, SplitsAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(text_lines(""), Lines{});
  EXPECT_EQ(text_lines("\n"), Lines{""});
  EXPECT_EQ(text_lines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(text_lines("a\r\r\n"), (Lines{"a\r"}));
}

TEST(AppendUtf8, EncodesEachLengthAtItsBoundaries) {
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, cp);
    EXPECT_EQ(out, "x" + std::string(bytes)) << cp;
  }
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequenceOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"é", "é"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE2\x82"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

// Each case lower-cases the same in every locale.
struct LowerCase {
  std::string in, out;
};
const LowerCase kLowerCases[] = {
    {"/Users/Me/Code", "/users/me/code"},
    {"ÀÉÎÕÜ ÇÑ", "àéîõü çñ"},
    // A capital I is a dotted i whatever the user's language; the capital I
    // with dot above keeps its dot as a combining mark.
    {"DIŞ İSTANBUL", "diş i\xCC\x87stanbul"},
    {"ẞ", "ß"},
    {"ǅ", "ǆ"},
    // A capital sigma ends a word as the final sigma, also before a full stop.
    {"ΆΝΘΡΩΠΟΣ", "άνθρωπος"},
    {"ΟΔΟΣ ΣΟΦΟΣ.", "οδος σοφος."},
    {"Σ", "σ"},
    {"ΑΣΑ", "ασα"},
    {"Α Σ", "α σ"},
    {"ДОМ", "дом"},
    // Bytes that are no UTF-8 become U+FFFD first.
    {"A\xFF"
     "B",
     "a\xEF\xBF\xBD"
     "b"},
};

TEST(LowerUnicode, AppliesTheFullMappingWithTheFinalSigma) {
  for (const auto& c : kLowerCases) EXPECT_EQ(lower_unicode(c.in), c.out) << c.in;
}

TEST(LowerUnicode, IsTheSameInEveryUserLocale) {
  for (const char* name : {"tr_TR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8"}) {
    testing::UserLocale locale(name);
    ASSERT_EQ(locale.error(), "") << name;
    if (std::string(name) == "tr_TR.UTF-8") {
      // The locale is really in force: its own mapping has the dotless i.
      ASSERT_EQ(towlower(L'I'), 0x131u);
    }
    for (const auto& c : kLowerCases) EXPECT_EQ(lower_unicode(c.in), c.out) << name << ": " << c.in;
  }
}

TEST(TrimUnicode, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  EXPECT_EQ(trim_unicode(" \t\n~/code\xE3\x80\x80\xC2\xA0"), "~/code");
  EXPECT_EQ(trim_unicode("\xE2\x80\x83"
                         "a b"
                         "\xC2\x85"),
            "a b");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                         "x"),
            "\xE2\x80\x8B"
            "x");  // zero width space is not white
  EXPECT_EQ(trim_unicode("   "), "");
}

TEST(Rfc3339, WritesWholeSecondsInUtc) {
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1740817800250));
  EXPECT_EQ(rfc3339_utc(t), "2025-03-01T08:30:00Z");
}

TEST(Rfc3339, WritesEachFormAndReadsBackAsTheSameTime) {
  using namespace std::chrono;
  const auto base = *parse_rfc3339("2025-01-31T23:30:05Z");
  struct Case {
    nanoseconds extra;
    Rfc3339Form form;
    const char* text;
  } cases[] = {
      {nanoseconds(1500), {}, "2025-01-31T23:30:05Z"},
      {milliseconds(250), {.fraction = true}, "2025-01-31T23:30:05.250Z"},
      {nanoseconds(7),
       {.utc_as_z = false, .fraction = true},
       "2025-01-31T23:30:05.000000007+00:00"},
      {microseconds(40),
       {.offset = hours(2), .fraction = true},
       "2025-02-01T01:30:05.000040+02:00"},
      {{}, {.offset = -minutes(570)}, "2025-01-31T14:00:05-09:30"},
  };
  for (const Case& c : cases) {
    const std::string text = rfc3339_text(base + c.extra, c.form);
    EXPECT_EQ(text, c.text);
    const auto kept = c.form.fraction ? c.extra : nanoseconds(0);
    EXPECT_EQ(parse_rfc3339(text), base + duration_cast<system_clock::duration>(kept)) << text;
  }
}

TEST(Rfc3339, ParsesOffsetsAndFractions) {
  auto a = parse_rfc3339("2025-03-01T09:30:00.250+01:00");
  auto b = parse_rfc3339("2025-03-01T08:30:00.25Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  for (const char* bad : {"2025-02-30T00:00:00Z", "2025-03-01T08:30:00", "2025-03-01 8:30:00Z",
                          "2025-03-01T08:30:00+0100", "yesterday", ""}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(Rfc3339, DatesTheClockCannotHoldDoNotParse) {
  // Converted anyway, they wrapped round: 584 years ahead came out as now.
  for (const char* far : {"2262-04-12T00:00:00Z", "2611-07-06T13:43:50Z", "9999-12-31T23:59:59Z",
                          "0001-01-01T00:00:00Z", "1677-09-21T00:12:43Z"}) {
    EXPECT_FALSE(parse_rfc3339(far)) << far;
  }
  auto latest = parse_rfc3339("2262-04-11T23:47:15.5Z");
  ASSERT_TRUE(latest);
  EXPECT_EQ(rfc3339_utc(*latest), "2262-04-11T23:47:15Z");
  auto earliest = parse_rfc3339("1677-09-21T00:12:45Z");
  ASSERT_TRUE(earliest);
  EXPECT_EQ(rfc3339_utc(*earliest), "1677-09-21T00:12:45Z");
}

TEST(OsErrorText, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(21), "Is a directory (os error 21)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velorin
