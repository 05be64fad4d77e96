#include "base/toml.h"
#include "support/repeated_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

namespace velorin {
namespace {

using testing::repeated;

// Malformed documents are errors with their place in every build type;
// the first one made a header-only parser with assertions abort.
TEST(Toml, MalformedTextIsAnErrorWithItsPlace) {
  struct Case {
    const char* text;
    std::uint32_t line;
    std::uint32_t column;
  } cases[] = {
      {"k = [1, }", 1, 9},      {"a = 1\nk = [1, }\n", 2, 9}, {"k = {a = 1,,}", 1, 12},
      {"[a\n", 1, 3},           {"k = \"open\n", 1, 10},      {"= 1\n", 1, 1},
      {"a = 1\na = 2\n", 2, 5}, {"\xc3\xa9 = [\n", 1, 1},     {"k = 1979-13-45\n", 1, 12},
  };
  for (const auto& c : cases) {
    auto parsed = parse_toml(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_FALSE(parsed.error().description.empty()) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    if (c.column > 0) {
      EXPECT_EQ(parsed.error().column, c.column) << c.text;
    }
  }
  auto parsed = parse_toml("k = [1, }");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(),
            "Error while parsing value: could not determine value type (line 1, column 9)");
  // The text never quotes the document (a line end in a message, or a
  // character of a secret).
  auto quoted = parse_toml("token = \"s3cret\nx");
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().description.find("saw"), std::string::npos)
      << quoted.error().description;
  EXPECT_EQ(quoted.error().description.find('\n'), std::string::npos) << quoted.error().description;
}

// Codex reads its config as TOML 1.1: each form 1.1 adds reads as the
// value Codex sees, and the forms 1.0 already had keep their meaning.
TEST(Toml, TheFormsOfToml11ReadAsCodexReadsThem) {
  struct Case {
    const char* text;
    const char* same_as;
  } cases[] = {
      {"a = { b = 1, }\n", "a = { b = 1 }\n"},
      {"x = \"\\e\"\n", "x = \"\\u001B\"\n"},
      {"x = \"\\x41\\x7f\"\n", "x = \"A\\u007F\"\n"},
      {"x = \"\"\"\n\\x41\\e\"\"\"\n", "x = \"A\\u001B\"\n"},
      {"t = 07:32\n", "t = 07:32:00\n"},
      {"t = 1979-05-27T07:32Z\n", "t = 1979-05-27T07:32:00Z\n"},
      {"t = 1979-05-27 07:32+01:00\n", "t = 1979-05-27 07:32:00+01:00\n"},
      {"t = [07:32, 08:15:30]\n", "t = [07:32:00, 08:15:30]\n"},
      {"tui = {\n  status_line = [\"model\"], # mine\n  colors = true,\n}\nafter = 1\n",
       "tui = { status_line = [\"model\"], colors = true }\nafter = 1\n"},
      {"a = { b = { c = 1, }, d = [1,\n 2], }\n", "a = { b = { c = 1 }, d = [1, 2] }\n"},
      // Untouched: literal strings, comments and keys that look alike.
      {"x = '\\e,}'\n# t = 07:32\n\"k\\x41\" = \"07:32\"\n", "x = '\\e,}'\n\"kA\" = \"07:32\"\n"},
      {"[\"07:32\"]\nt = 10:11:12.5\n", "[\"07:32\"]\nt = 10:11:12.5\n"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_toml(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
    auto expected = parse_toml(c.same_as);
    ASSERT_TRUE(expected.ok()) << c.same_as;
    EXPECT_TRUE(toml_values_equal(*parsed, *expected)) << c.text;
  }
  // A problem after a rewritten form is placed in the text as written.
  auto late = parse_toml("a = {\n  b = \"\\e\",\n}\nt = 07:32\nk = [1, }\n");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().line, 5u);
  EXPECT_EQ(late.error().column, 9u);
  // What 1.1 does not allow stays refused.
  for (const char* refused : {"a = { b = 1,, }\n", "x = \"\\x4\"\n", "t = 07\n", "a = {,}\n"}) {
    EXPECT_FALSE(parse_toml(refused).ok()) << refused;
  }
}

TEST(Toml, ValuesCompareByKindAndValue) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"v = 'medium'  # c", "v = \"medium\"", true},
      {"v = 1", "v = 1.0", false},
      {"v = 0x10", "v = 16", true},
      {"v = nan", "v = nan", true},
      {"v = 0.0", "v = -0.0", true},
      {"v = [1, [2]]", "v = [ 1, [ 2 ] ]", true},
      {"v = [1, 2]", "v = [2, 1]", false},
      {"v = { a = 1, b = 2 }", "[v]\nb = 2\na = 1", true},
      {"v = { a = 1 }", "v = { a = 1, b = 2 }", false},
      {"v = 1979-05-27T07:32:00Z", "v = 1979-05-27 07:32:00Z", true},
      {"v = 1979-05-27T07:32:00Z", "v = 1979-05-27T07:32:00+01:00", false},
      {"v = true", "v = 'true'", false},
  };
  for (const auto& c : cases) {
    auto a = parse_toml(c.a);
    auto b = parse_toml(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " / " << c.b;
    EXPECT_EQ(toml_values_equal(*a, *b), c.equal) << c.a << " / " << c.b;
  }
}

// What is rendered reads back as the same value.
TEST(Toml, RenderedValuesReadBackEqual) {
  const char* values[] = {
      "'C:\\path\\no escapes'",
      R"("tab\t quote\" backslash\\ bell\u0007 del\u007F é 😀")",
      "'''multi\nline'''",
      "0",
      "-9223372036854775808",
      "1.0",
      "-0.0",
      "1e300",
      "5e-324",
      "0.1",
      "inf",
      "-inf",
      "nan",
      "true",
      "1979-05-27",
      "07:32:00.999",
      "1979-05-27T07:32:00",
      "1979-05-27T07:32:00-07:30",
      "[]",
      "[1, 'a', [true], { x = 1 }]",
      "{}",
      R"({ "odd key" = 1, "" = 2, 'dot.ted' = { a = [] } })",
  };
  for (const char* text : values) {
    auto original = parse_toml(std::string("v = ") + text);
    ASSERT_TRUE(original.ok()) << text;
    std::string rendered = render_toml_value(*original->get("v"));
    EXPECT_EQ(rendered.find('\n'), std::string::npos) << rendered;
    auto again = parse_toml("v = " + rendered);
    ASSERT_TRUE(again.ok()) << text << " -> " << rendered << ": " << again.error().message();
    EXPECT_TRUE(toml_values_equal(*original, *again)) << text << " -> " << rendered;
  }
}

// Every node a parse builds, the top-level table included.
std::size_t node_count(const toml::node& node) {
  std::size_t count = 1;
  if (const toml::table* table = node.as_table()) {
    for (const auto& [key, value] : *table) count += node_count(value);
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& item : *array) count += node_count(item);
  }
  return count;
}

// The cost, counted without parsing, is never below what a parse builds,
// however the values are written.
TEST(Toml, TheCountedValuesAreNeverBelowTheValuesBuilt) {
  const char* documents[] = {
      "",
      "a = 1",
      "a.b.c.d = 1\n",
      "[x.y.z]\nk = 'v'\n[[list]]\n[[list]]\nn = 2\n",
      "t = {a = {b = [1, [2, 3], {c = 4}]}}\n",
      "m = \"\"\"\nline\n\"\"\"\nd = 1979-05-27T07:32:00Z\nf = -0.5\n",
      "[a]\n[a.b]\n[a.c]\nx = [ ]\n",
      "\"q.k\" . 'l.m' = { n.o = [ { p = 1 }, ], r = '''x\ny''' } # c.d\n",
      "[[t]]\na.b = 1\na.c = 2\n[t.d]\ne = 3\n[[t]]\na.b = 1\n[[t.f]]\n[[t.f]]\ng.h = 4\n",
  };
  for (const char* text : documents) {
    auto parsed = parse_toml(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message();
    EXPECT_GE(toml_cost(text).values, node_count(*parsed)) << text;
  }
}

std::string dotted_tables_then(std::string_view reused) {
  std::string text;
  for (int n = 0; n < 6000; ++n) text += "a" + std::to_string(n) + ".b = 1\n";
  for (int n = 0; n < 6000; ++n) text += std::string(reused) + ".c" + std::to_string(n) + " = 1\n";
  return text;
}

// `count` elements of an array of tables, each with two dotted keys of
// 100 parts that share all but the last: the parser makes the tables of
// each element anew and searches them among every element's before.
std::string elements_with_dotted_keys(std::size_t count) {
  std::string prefix = "k0";
  for (int n = 1; n < 99; ++n) prefix += ".k" + std::to_string(n);
  const std::string element = "[[t]]\n" + prefix + ".k99 = 1\n" + prefix + ".z = 1\n";
  return repeated(element, count);
}

// `lines` keys, each holding empty arrays nested 120 deep.
std::string nested_empty_arrays(std::size_t lines) {
  std::string text;
  for (std::size_t n = 0; n < lines; ++n) {
    text += "k" + std::to_string(n) + " = " + repeated("[", 120) + repeated("]", 120) + "\n";
  }
  return text;
}

// Every limit of the cost refuses a text before the parser builds any of
// it, with words for people that name the limit; just within each, the text
// parses. Dots, brackets and braces inside strings, quoted keys and
// comments are no levels.
TEST(Toml, TextsPastALimitAreRefusedUnparsed) {
  const std::size_t deep = kTomlDepthLimit;
  const std::size_t values = kParseMemoryLimit / kTomlValueCost;
  // The longest string that fits, written plainly: the parser's buffers
  // grow by doubling around it.
  const std::size_t longest = kParseMemoryLimit / (kTomlByteCost + kTomlGrowthCost) - 1024;
  using enum TomlRefusal;
  const struct {
    std::string text;
    TomlRefusal refused;
  } cases[] = {
      // A table name and a key of 32,000 parts made the parser recurse
      // once per part, past the end of a scan worker's stack.
      {"[" + repeated("a.", 32'000) + "a]\n", Depth},
      {repeated("a.", 32'000) + "a = 1\n", Depth},
      {"[" + repeated("a.", deep - 1) + "a]\n", None},
      {"[" + repeated("a.", deep) + "a]\n", Depth},
      {"[[" + repeated("a.", deep - 2) + "a]]\n", None},
      {"[[" + repeated("a.", deep - 1) + "a]]\n", Depth},
      {repeated("a.", deep - 1) + "a = 1\n", None},
      {repeated("a.", deep) + "a = 1\n", Depth},
      {"[" + repeated("a.", deep / 2 - 1) + "a]\n" + repeated("b.", deep / 2 - 1) + "b = 1\n",
       None},
      {"[" + repeated("a.", deep / 2 - 1) + "a]\n" + repeated("b.", deep / 2) + "b = 1\n", Depth},
      {"k = " + repeated("[", deep) + repeated("]", deep) + "\n", None},
      {"k = " + repeated("[", deep + 1) + repeated("]", deep + 1) + "\n", Depth},
      {"k = " + repeated("{a = ", deep - 1) + "1" + repeated("}", deep - 1) + "\n", None},
      {"k = " + repeated("{a = ", deep) + "1" + repeated("}", deep) + "\n", Depth},
      {"k = " + repeated("[{a.b = ", 60) + "1" + repeated("}]", 60) + "\n", Depth},
      {"\"" + repeated("a.", 32'000) + "\" = '" + repeated("[{.", 32'000) + "'\n", None},
      {"k = \"\"\"" + repeated("a.[{", 32'000) + "\"\"\" # " + repeated(".[", 100) + "\n", None},
      // Malformed text: the rest counts as levels; the parser would stop
      // there, but the count never relies on that.
      {"k = \"open\n" + repeated("[", deep), Depth},
      // The memory: values, then the bytes of strings and keys.
      {"a = [0" + repeated(",0", values - 4) + "]\n", None},
      {"a = [0" + repeated(",0", values - 1) + "]\n", Memory},
      {"a = \"" + std::string(kParseMemoryLimit / kTomlByteCost, 'z') + "\"\n", Memory},
      // Empty arrays nested 120 deep: a value in every second byte.
      {nested_empty_arrays(values / 121 - 1), None},
      {nested_empty_arrays(values / 120 + 1), Memory},
      {"a = \"" + std::string(longest, 'z') + "\"\n", None},
      {"a = '" + std::string(longest, 'z') + "'\n", None},
      // A tab, a line break or a quote written as itself takes two
      // characters in the JSON text.
      {"a = \"" + std::string(longest, '\t') + "\"\n", Memory},
      {"a = '''" + std::string(longest, '\n') + "'''\n", Memory},
      {"a = '" + std::string(longest, '"') + "'\n", Memory},
      // A quoted key counts as a string does.
      {"\"" + std::string(longest, 'k') + "\" = 1\n", None},
      {"\"" + std::string(longest, '\t') + "\" = 1\n", Memory},
      // Dotted keys that reuse the last of many tables the parser made: it
      // searches them all each time, from the first.
      {dotted_tables_then("a5999"), Searches},
      {dotted_tables_then("a0"), None},
      {repeated("[[a]]\n", 20'000), None},
      {[] {
         std::string text;
         for (int n = 0; n < 6000; ++n) text += "[[a" + std::to_string(n) + "]]\n";
         return text + repeated("[[a5999]]\n", 6000);
       }(),
       Searches},
      // Each element of an array of tables makes its tables anew; the
      // parser searches every element's before them.
      {elements_with_dotted_keys(30), None},
      {elements_with_dotted_keys(600), Searches},
  };
  for (const auto& c : cases) {
    const std::string shown = c.text.substr(0, 60);
    auto parsed = parse_toml(c.text);
    if (c.refused == None) {
      EXPECT_TRUE(parsed.ok()) << shown << ": " << parsed.error().message();
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << shown;
    EXPECT_TRUE(parsed.error().too_large) << shown;
    EXPECT_EQ(parsed.error().refused, c.refused) << shown;
    switch (c.refused) {
      case Depth:
        EXPECT_EQ(parsed.error().message(),
                  "the file is nested too deeply to read (more than 128 levels)");
        break;
      case Searches:
        EXPECT_EQ(parsed.error().message(),
                  "the file has too many repeated keys to read (dotted keys and table names that "
                  "reach tables named before)");
        break;
      default:
        EXPECT_EQ(parsed.error().message(),
                  "the file takes more memory to read than the limit of 64 MiB");
    }
  }
}

}  // namespace
}  // namespace velorin
