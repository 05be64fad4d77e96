/*
 * Pins down the exact text, error messages and positions that the JSON writer, reader and decoders
 * produce. Writer tests build a Value tree and compare its compact and indented forms, while
 * reader tests parse text and look at the tree or the error. Decoding tests go through one record
 * type and two routes: straight from text, where an error ends with a line and column, and from a
 * Value parsed beforehand, where it has no position. The two routes also treat repeated fields and
 * some malformed enum values differently, so they have separate tables of expected messages.
 */
#include "base/json/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velorin::json {
namespace {

std::string compact(const Value& v) {
  return to_compact(v);
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\tb", R"("a\tb")"},
      {std::string("x\x01y"), R"("x\u0001y")"},
      {"é", "\"é\""},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\x1f", R"("\b\f\n\r\u001f")"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(JsonWriter, EmptyContainersStayOnTheirLineInBothForms) {
  Value v = Value::object();
  v.add("list", Value::array());
  v.add("map", Value::object());
  EXPECT_EQ(to_compact(v), R"({"list":[],"map":{}})");
  EXPECT_EQ(to_pretty(v), "{\n  \"list\": [],\n  \"map\": {}\n}");
  EXPECT_EQ(to_pretty(Value::array()), "[]");
  EXPECT_EQ(to_pretty(Value::object()), "{}");
}

TEST(JsonWriter, IndentedFormNestsByTwoSpacesWithoutTrailingBlanks) {
  Value inner = Value::object();
  inner.add("findings", Value::boolean(true));
  inner.add("quota", Value::boolean(false));
  Value v = Value::object();
  v.add("roots", Value::array({Value::string("~/code"), Value::string("/srv")}));
  v.add("notify", inner);
  v.add("n", Value::integer(-3));
  // A default-constructed Value is written as null.
  v.add("none", Value());
  const std::string expected =
      "{\n"
      "  \"roots\": [\n"
      "    \"~/code\",\n"
      "    \"/srv\"\n"
      "  ],\n"
      "  \"notify\": {\n"
      "    \"findings\": true,\n"
      "    \"quota\": false\n"
      "  },\n"
      "  \"n\": -3,\n"
      "  \"none\": null\n"
      "}";
  std::string pretty = to_pretty(v);
  EXPECT_EQ(pretty, expected);
  // A container opens on the same line as its key, and a comma ends a line directly, so a blank
  // before a line break would mean a separator was written too early.
  EXPECT_EQ(pretty.find(" \n"), std::string::npos);
  EXPECT_EQ(
      compact(v),
      R"({"roots":["~/code","/srv"],"notify":{"findings":true,"quota":false},"n":-3,"none":null})");
}

// A whole number keeps its ".0", so that reading it back gives a float again and not an integer.
// Small and large magnitudes switch to an exponent without a plus sign or padding: 0.00012 stays
// plain, 1.5e-7 and 1e21 do not.
TEST(JsonWriter, FloatsUseTheShortestFormThatReadsBack) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {{1.0, "1.0"},         {7.5, "7.5"},       {0.1, "0.1"},
               {1e21, "1e21"},       {1.5e-7, "1.5e-7"}, {123456.789, "123456.789"},
               {0.00012, "0.00012"}, {-2.5, "-2.5"},     {0.0, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(format_double(c.d), c.text) << c.d;
}

TEST(JsonReader, KeepsMemberOrderAndDuplicates) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].key, "b");
  EXPECT_EQ(v->members()[1].key, "a");
  // Lookup by key gives the last duplicate, here 3, although the member list still holds both and
  // writes both back.
  EXPECT_EQ(v->find("b")->as_u64(), 3u);
  EXPECT_EQ(compact(*v), R"({"b":1,"a":2,"b":3})");
}

TEST(JsonReader, ReadsEscapesAndSurrogatePairs) {
  // The raw literal leaves the escapes for the parser to decode. The pair d83d, de00 combines as
  // 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, which is the four UTF-8 bytes expected below.
  auto v = parse(R"(["\u00e9\ud83d\ude00\/\n"])");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->items()[0].text(), "é\xF0\x9F\x98\x80/\n");
}

// The first two numbers are the largest unsigned and the smallest signed 64-bit integers. One past
// the unsigned maximum falls back to a float instead of failing, and a fraction or an exponent
// makes a float even when the value is whole.
TEST(JsonReader, ClassifiesNumbers) {
  auto v =
      parse("[18446744073709551615, -9223372036854775808, 18446744073709551616, 1.0, 1e1, -0]");
  ASSERT_TRUE(v.ok());
  const auto& items = v->items();
  EXPECT_EQ(items[0].number_kind(), Value::NumberKind::Unsigned);
  EXPECT_EQ(items[1].number_kind(), Value::NumberKind::Signed);
  EXPECT_EQ(items[2].number_kind(), Value::NumberKind::Float);
  EXPECT_EQ(items[3].number_kind(), Value::NumberKind::Float);
  EXPECT_EQ(describe(items[4]), "floating point `10.0`");
  // An integer has no negative zero, so -0 is held as a float to keep its sign.
  EXPECT_EQ(describe(items[5]), "floating point `-0.0`");
}

// Columns count from 1 and point at the offending byte: in "[1,]" that is the bracket, column 4.
// When the input ends early, the place is that of the last byte read, so "[\"abc" gives column 5.
// Column 0 means nothing has been read on that line yet.
TEST(JsonReader, SyntaxErrorsCarryTheirPlace) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[01]", "invalid number at line 1 column 3"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"abc", "EOF while parsing a string at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"?", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    // Stops the test here if the text parsed, since the next line needs an error to read.
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonReader, AcceptsOnlyWhiteSpaceAfterTheValue) {
  EXPECT_TRUE(parse("{}\n \t\r\n").ok());
  EXPECT_FALSE(parse("{}\n}").ok());
  // A form feed is not JSON white space, although C's isspace accepts it.
  EXPECT_FALSE(parse("{}\f").ok());
}

TEST(JsonReader, NestingDepthIsLimitedTo128) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)).ok());
  auto deep = parse(nested(129));
  ASSERT_FALSE(deep.ok());
  // Column 129 is the bracket that opens the level past the limit, so the error comes before any
  // closing bracket is read.
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 129");

  // The document tells the nesting limit's error from every other one.
  EXPECT_TRUE(read_document(nested(129)).too_deep);
  EXPECT_TRUE(read_document("{\"a\": " + nested(200)).too_deep);
  // These are the deepest accepted nesting and three texts that are broken for other reasons: a
  // trailing comma, an unclosed array and a surplus closing bracket.
  for (const std::string& text :
       {nested(128), std::string("[1,]"), "[" + nested(100), nested(100) + "]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_document(text).too_deep);
  }
}

// A small record exercising the shared decoding rules.
enum class Color { Red, DarkBlue };
}  // namespace

// A specialization cannot be declared inside the unnamed namespace, which is why that namespace is
// closed above and reopened below.
template <>
struct EnumNames<Color> {
  // The names stand in the order of the enumerators, and messages list them in this order too.
  // Matching is case-sensitive: "Red" is rejected as an unknown variant.
  static constexpr std::array<std::string_view, 2> names = {"red", "darkBlue"};
};

namespace {

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  Color color = Color::Red;
  std::vector<std::string> tags;
};

}  // namespace

// The order of these calls is also the order of elements when the record is given as an array, so
// ["a",1,null,"red"] fills name, count, note and color. Moving a line changes that form. The calls
// before run see no input, they only tie a name to a field of s; run is what receives the value.
Outcome decode(const Value& v, Sample& s, const Context& ctx) {
  StructDecoder d("struct Sample");
  d.required("name", s.name);
  d.required("count", s.count);
  d.optional("note", s.note);
  d.required("color", s.color);
  // The one field that may be left off the end of the array form: four elements decode, three give
  // "invalid length 3".
  d.defaulted("tags", s.tags);
  return d.run(v, ctx);
}

namespace {

std::string text_error(const std::string& text) {
  auto r = decode_text<Sample>(text);
  return r.ok() ? "ok" : r.error().to_string();
}

// Parses first and decodes the finished tree, so a syntax error shows up as "unparsable" and
// cannot be mistaken for a decoding message.
std::string value_error(const std::string& text) {
  auto v = parse(text);
  if (!v.ok()) return "unparsable";
  auto r = decode_value<Sample>(*v);
  return r.ok() ? "ok" : r.error().to_string();
}

TEST(JsonDecode, MessagesFromTextCarryTheirPosition) {
  struct Case {
    std::string text;
    // The column depends on the kind of problem. A wrong scalar is reported at its last byte, so
    // 4294967296 starting at column 21 gives 30. A wrong container is reported just before it
    // opens, a duplicate at the closing quote of the second key, and a missing field at the
    // closing brace.
    std::string error;
  } cases[] = {
      {R"({"name":"a","count":1,"color":"red"})", "ok"},
      {R"({"name":"a","count":1,"color":"red","extra":[1,{"x":null}]})", "ok"},
      {"{\n  \"name\": \"a\",\n  \"count\": 1\n}", "missing field `color` at line 4 column 1"},
      {R"({"name":"a","name":"b","count":1,"color":"red"})",
       "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","count":1,"color":"Red"})",
       "unknown variant `Red`, expected `red` or `darkBlue` at line 1 column 35"},
      {R"({"name":"a","count":1,"color":{"darkBlue":null}})", "ok"},
      {R"({"name":"a","count":1,"color":1})", "expected value at line 1 column 31"},
      {R"({"name":"a","count":1,"color":null})", "expected value at line 1 column 31"},
      {R"({"name":5,"count":1,"color":"red"})",
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":[],"count":1,"color":"red"})",
       "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":"a","count":-1,"color":"red"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":4294967296,"color":"red"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":1.0,"color":"red"})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"(["a",1,null,"red"])", "ok"},
      {R"(["a",1,null])",
       "invalid length 3, expected struct Sample with 5 elements at line 1 column 12"},
      {R"(["a",1,null,"red",[],"extra"])", "trailing characters at line 1 column 22"},
      // A problem with a value comes before a syntax error further on, as a
      // reader that stops at the first problem would see it.
      {R"({"name":5,"count":)", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","count":1,"color":"red",)",
       "EOF while parsing an object at line 1 column 36"},
      {R"({"name":"a","count":1,"color":"red","x":[1,}, "y")",
       "expected value at line 1 column 44"},
      {R"({"name":"a","count":1,"color":"red"} x)", "trailing characters at line 1 column 38"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

// Unlike the text route, a repeated field is accepted here, a null enum is described as a wrong
// type, and surplus array elements are counted: six give "invalid length 6".
TEST(JsonDecode, MessagesFromFrontEndValuesHaveNoPosition) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"name":"a","count":1})", "missing field `color`"},
      {R"({"name":"a","count":1,"color":null})", "invalid type: null, expected string or map"},
      {R"({"name":"a","count":1,"color":{"red":null,"darkBlue":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","count":1,"color":{"blue":null}})",
       "unknown variant `blue`, expected `red` or `darkBlue`"},
      {R"(["a",1,null,"red",[],"extra"])", "invalid length 6, expected fewer elements in array"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 5 elements"},
      {R"({"name":"a","name":"b","count":1,"color":"red"})", "ok"},
      {R"(true)", "invalid type: boolean `true`, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST(JsonDecode, AFrontEndObjectOfManyKeysKeepsTheLaterOfRepeatedKeys) {
  // 80,000 unknown keys around a repeated one: decoded in one pass (the
  // decode benchmark shows the time staying a small multiple of reading).
  std::string text = R"({"name":"first","count":1,"color":"red")";
  // The keys k0 to k79999 are distinct, so name is the sole repeated key, once before and once
  // after them. The text is left without its closing brace until the next line.
  for (int i = 0; i < 80000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  text += R"(,"name":"later"})";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  auto decoded = decode_value<Sample>(*v);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_EQ(decoded->name, "later");
  // The first 22 characters are exactly the message without its position. Decoding the same text
  // directly rejects the repeat that the tree route resolves.
  EXPECT_EQ(decode_text<Sample>(text).error().to_string().substr(0, 22), "duplicate field `name`");
}

TEST(JsonDecode, OptionalNullAndAbsentMeanNone) {
  auto a = decode_text<Sample>(R"({"name":"a","count":1,"color":"red","note":null})");
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(a->note.has_value());
  auto b =
      decode_text<Sample>(R"({"name":"a","count":1,"color":"darkBlue","note":"n","tags":["x"]})");
  ASSERT_TRUE(b.ok());
  // An empty optional never equals a string, so this also checks that the note is present.
  EXPECT_EQ(b->note, "n");
  EXPECT_EQ(b->color, Color::DarkBlue);
  EXPECT_EQ(b->tags, std::vector<std::string>{"x"});
}

TEST(JsonDecode, TextKeyedMapsKeepTheLaterValueInByteOrder) {
  auto m =
      decode_text<std::map<std::string, std::string>>(R"({"f9":"a","f10":"b","F1":"c","f9":"d"})");
  ASSERT_TRUE(m.ok());
  // Order is by byte, not by number or letter: 'F' (0x46) comes before 'f' (0x66), and "f10"
  // before "f9" because '1' is less than '9'. A repeated map key is no error even when read from
  // text, unlike a repeated struct field.
  EXPECT_EQ(encode_compact(*m), R"({"F1":"c","f10":"b","f9":"d"})");
  auto bad = decode_text<std::map<std::string, std::string>>("[1]");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(), "invalid type: sequence, expected a map at line 1 column 0");
  auto value = decode_text<std::map<std::string, std::string>>(R"({"a":5})");
  EXPECT_EQ(value.error().to_string(),
            "invalid type: integer `5`, expected a string at line 1 column 6");
}

TEST(JsonDecode, StringsInMessagesAreQuotedAndEscaped) {
  EXPECT_EQ(describe(Value::string("a\"b\n")), "string \"a\\\"b\\n\"");
}

// The messages' quoting differs from a JSON literal exactly in the control
// characters: NUL, backspace, form feed, DEL and the rest.
TEST(JsonDecode, MessagesQuoteControlCharactersInTheirOwnForm) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\b\f\x1b", R"("\u{8}\u{c}\u{1b}")"},
      {"\x7f", R"("\u{7f}")"},
      {"\t\r\\é", R"("\t\r\\é")"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(debug_quoted(text), shown);
}

}  // namespace
}  // namespace velorin::json
