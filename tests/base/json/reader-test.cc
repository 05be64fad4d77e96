#include "base/json/reader.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "base/json/decoders.h"
#include "base/json/writer.h"
#include "support/user_locale.h"

namespace velorin::json {
namespace {

// Plain runs, escapes and multi-byte letters in every order, at both ends.
TEST(JsonStrings, DecodeWhateverSurroundsAnEscape) {
  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("")", ""},
      {R"("\n")", "\n"},
      {R"("plain run\tafter")", "plain run\tafter"},
      {R"("\u00e9t\u00e9 \"quoted\" path\\to\/x")", "été \"quoted\" path\\to/x"},
      {"\"caf\xC3\xA9\\n\xF0\x9F\x98\x80" "end\"", "caf\xC3\xA9\n\xF0\x9F\x98\x80" "end"},
      {"\"\xE2\x86\x92\"", "\xE2\x86\x92"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->text(), c.value) << c.text;
  }
}

// The byte that breaks a string is reported where it stands, on the next
// line when it is a line break.
TEST(JsonStrings, ReportTheBreakingByte) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[\"ab\ncd\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"abc\xFFz\"", "invalid unicode code point at line 1 column 5"},
      {"\"ab\xC3\"", "invalid unicode code point at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\q\"", "invalid escape at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().to_string(), c.error) << c.text;
  }
}

// A desktop toolkit puts the process in the user's locale, where the decimal
// mark may be a comma: numbers must read and write as in the C locale.
TEST(JsonNumbers, ReadAndWriteTheSameInEveryUserLocale) {
  for (const char* name : {"es_ES.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    testing::UserLocale locale(name);
    ASSERT_EQ(locale.error(), "") << name;
    ASSERT_STREQ(localeconv()->decimal_point, ",") << name << " is not in force";

    auto v = parse("[7.5, 1e-3, -2.25E2, 1e-400, 0.1]");
    ASSERT_TRUE(v.ok()) << name << ": " << v.error().to_string();
    const auto& items = v->items();
    EXPECT_EQ(items[0].as_double(), 7.5) << name;
    EXPECT_EQ(items[1].as_double(), 0.001) << name;
    EXPECT_EQ(items[2].as_double(), -225.0) << name;
    EXPECT_EQ(items[3].as_double(), 0.0) << name;  // below the smallest double
    EXPECT_EQ(to_compact(*v), "[7.5,0.001,-225.0,0.0,0.1]") << name;

    auto list = decode_text<std::vector<double>>("[2.5, 1E+2]");
    ASSERT_TRUE(list.ok()) << name;
    EXPECT_EQ(*list, (std::vector<double>{2.5, 100.0})) << name;

    auto huge = parse("1e400");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().to_string(), "number out of range at line 1 column 5") << name;
  }
}

}  // namespace
}  // namespace velorin::json
