#include "base/json/reader.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/decode_within.h"
#include "base/json/decoders.h"
#include "base/json/writer.h"
#include "support/oversized_files.h"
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
      {"\"caf\xC3\xA9\\n\xF0\x9F\x98\x80"
       "end\"",
       "caf\xC3\xA9\n\xF0\x9F\x98\x80"
       "end"},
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

// What a tree read from text really holds: every item and member, and the
// texts kept outside their string.
std::size_t tree_bytes(const Value& v) {
  const std::size_t in_place = std::string().capacity();
  auto text_bytes = [&](const std::string& s) {
    return s.capacity() > in_place ? s.capacity() + 1 : 0;
  };
  std::size_t bytes = v.is_string() ? text_bytes(v.text()) : 0;
  for (const Value& item : v.items()) bytes += sizeof(Value) + tree_bytes(item);
  for (const Member& m : v.members()) {
    bytes += sizeof(Member) + text_bytes(m.key) + tree_bytes(m.value);
  }
  return bytes;
}

// `piece` `count` times, doubled up: quick in a sanitizer build.
std::string repeated_text(std::string_view piece, std::size_t count) {
  std::string text(piece);
  while (text.size() < piece.size() * count) text += text;
  text.resize(piece.size() * count);
  return text;
}

std::string repeated(std::string_view piece, std::size_t count, char open, char close) {
  std::string text(1, open);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += piece;
  }
  return text + close;
}

// Whatever shape spends the memory, a read within the limit gives a tree
// that fits it, and a limit of half that tree ends the read with the
// too-large error.
TEST(JsonLimits, TheMemoryLimitBoundsTheTree) {
  const std::string long_text = "\"" + std::string(300, 'x') + "\"";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"numbers", repeated("0", 4000, '[', ']')},
      {"members", "{\"list\": " + repeated("\"k\":null", 4000, '{', '}') + "}"},
      {"nested arrays", repeated("[0,[1,2],{}]", 1000, '[', ']')},
      {"long texts and keys",
       repeated("\"" + std::string(40, 'k') + "\":" + long_text, 400, '{', '}')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Document whole = read_document(c.text);
    ASSERT_FALSE(whole.syntax_error);
    const std::size_t bytes = tree_bytes(whole.root);

    const Document within = read_document(c.text, {bytes, {}});
    EXPECT_FALSE(within.syntax_error);
    EXPECT_FALSE(within.too_large);
    EXPECT_EQ(to_compact(within.root), to_compact(whole.root));

    const Document past = read_document(c.text, {bytes / 2, {}});
    ASSERT_TRUE(past.syntax_error);
    EXPECT_TRUE(past.too_large);
    EXPECT_EQ(past.syntax_error->message, kTooLargeMessage);
    EXPECT_LE(tree_bytes(past.root), bytes / 2);

    auto parsed = parse(c.text, {bytes / 2, {}});
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, kTooLargeMessage);
  }
}

// The members asked for are kept as a whole read keeps them (duplicates,
// order, positions); everything else is gone.
TEST(JsonLimits, OnlyTheMembersAskedForAreKept) {
  const std::string text =
      "{\"history\": [{\"display\": \"fix \\u00e9\"}, 1, \"x\"],\n"
      " \"mcpServers\": {\"a\": {\"command\": \"npx\"}},\n"
      " \"other\": {\"mcpServers\": 2}, \"oauthAccount\": {\"emailAddress\": \"a@b\"},\n"
      " \"mcpServers\": {\"b\": 2}}";
  const Document whole = read_document(text);
  const Document some = read_document(text, {4096, {"mcpServers", "oauthAccount"}});
  ASSERT_FALSE(some.syntax_error);
  EXPECT_EQ(to_compact(some.root),
            R"({"mcpServers":{"a":{"command":"npx"}},"oauthAccount":{"emailAddress":"a@b"},)"
            R"("mcpServers":{"b":2}})");
  const auto& kept = some.root.members();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].value.start, whole.root.members()[1].value.start);
  EXPECT_EQ(kept[2].value.end, whole.root.members()[4].value.end);
  EXPECT_EQ(kept[2].key_end, whole.root.members()[4].key_end);
}

// A value that is not kept takes no memory, however large, but its syntax
// is checked all the same: the error is the one a whole read reports.
TEST(JsonLimits, DroppedValuesAreCheckedButNotKept) {
  const std::string big =
      repeated("{\"display\": \"" + std::string(100, 'p') + "\", \"n\": [1.5, -2, true, null]}",
               4000, '[', ']');
  const Document skimmed =
      read_document("{\"history\": " + big + ", \"mcpServers\": {}}", {1024, {"mcpServers"}});
  EXPECT_FALSE(skimmed.syntax_error);
  EXPECT_EQ(to_compact(skimmed.root), R"({"mcpServers":{}})");

  const char* broken[] = {
      "{\"history\": [1, 2,], \"mcpServers\": {}}",
      "{\"history\": \"a\\u12\"}",
      "{\"history\": {\"k\" 1}}",
      "{\"history\": [1}",
      "{\"mcpServers\": {}, \"history\": tru}",
      "{\"history\": \"ab\ncd\"}",
      "{\"history\": {\"\xFF\": 1}}",
      "{\"history\": 01}",
      "{\"mcpServers\": {}} x",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    const Document whole = read_document(text);
    const Document some = read_document(text, {1024, {"mcpServers"}});
    ASSERT_TRUE(whole.syntax_error || whole.trailing_error);
    EXPECT_EQ(some.syntax_error ? some.syntax_error->to_string() : "",
              whole.syntax_error ? whole.syntax_error->to_string() : "");
    EXPECT_EQ(some.trailing_error ? some.trailing_error->to_string() : "",
              whole.trailing_error ? whole.trailing_error->to_string() : "");
  }
}

// Asked for members, a document that is no object keeps nothing of its
// contents: it has no members to give.
TEST(JsonLimits, ATopLevelValueThatIsNoObjectIsKeptEmpty) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"[1, {\"mcpServers\": 2}]", "[]"},
      {"\"mcpServers\"", "\"\""},
      {"12", "12"},
  };
  for (const auto& c : cases) {
    const Document doc = read_document(c.text, {1024, {"mcpServers"}});
    EXPECT_FALSE(doc.syntax_error) << c.text;
    EXPECT_EQ(to_compact(doc.root), c.kept) << c.text;
  }
}

// A long text is charged as it grows: the read ends where the text passes
// the limit, before the whole text is built. A top-level key longer than
// every key asked for is never built at all, and the members after it are
// still kept.
TEST(JsonLimits, LongTextsAreChargedWhileTheyAreRead) {
  constexpr std::size_t kLimit = 1 << 20;
  constexpr std::size_t kLong = 24 << 20;
  // Far less than any of the texts built whole.
  constexpr long kGrowthKib = 8 << 10;
  const struct {
    const char* what;
    std::string text;
    ReadLimits limits;
    bool too_large;
  } cases[] = {
      {"plain", "[\"" + std::string(kLong, 'z') + "\"]", {kLimit, {}}, true},
      {"escapes", "[\"" + repeated_text("\\n", kLong / 2) + "\"]", {kLimit, {}}, true},
      {"an unkept key",
       "{\"" + std::string(kLong, 'k') + "\": 1, \"mcpServers\": {\"a\": 2}}",
       {kLimit, {"mcpServers"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long peak = testing::peak_memory_kib();
    const Document doc = read_document(c.text, c.limits);
    EXPECT_LT(testing::peak_memory_kib() - peak, kGrowthKib);
    EXPECT_EQ(doc.too_large, c.too_large);
    if (!c.too_large) {
      EXPECT_FALSE(doc.syntax_error);
      EXPECT_EQ(to_compact(doc.root), R"({"mcpServers":{"a":2}})");
    }
  }
}

// A decoder reading past its limit ends with the reader's too-large error,
// without a place; decoding a file's text within a limit says so in words.
TEST(JsonLimits, ADecoderPastTheLimitGivesTheLimitText) {
  const std::string text = repeated("0", 5000, '[', ']');
  auto list = decode_text<std::vector<std::int64_t>>(text, {64 * 1024, {}});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().to_string(), kTooLargeMessage);
  auto within = decode_within<std::vector<std::int64_t>>(text, 64 * 1024);
  ASSERT_FALSE(within.ok());
  EXPECT_EQ(within.error().to_string(),
            "the file takes more memory to read than the limit of 64 KiB");
}

}  // namespace
}  // namespace velorin::json
