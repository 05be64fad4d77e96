/*
 * Decodes maps of approvals from JSON and writes them back, and checks the values, the exact
 * output and the error texts. Two fixture files hold the input as found and the same map as
 * written. Decoding either gives the whole map or fails with one error that carries a message and
 * a position.
 */
#include "records/approval.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velorin {
namespace {

// The folder comes from a macro set at build time, so the tests do not depend on the working
// directory.
std::string fixture(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(VELORIN_TEST_FIXTURES) / "settings" / name;
  return testing::read_file(path);
}

TEST(ApprovalTest, MapIsWrittenInByteOrderWithTheLaterOfRepeatedIds) {
  auto decoded = decode_validations(fixture("validations-as-found.json"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  ASSERT_EQ(decoded->size(), 3u);
  EXPECT_EQ(decoded->at("f10"), (Approval{"h10", "2025-03-03T11:00:00Z", std::nullopt}));
  // A list of two texts is a hash and a time without a note.
  EXPECT_EQ(decoded->at("F1"), (Approval{"h1", "2025-03-02T10:00:00Z", std::nullopt}));

  // In byte order capitals come first, so "F1" stands before "f10".
  std::string written = encode_validations(*decoded);
  EXPECT_EQ(written, fixture("validations-as-written.json"));

  // Reading the written text and writing it once more must change nothing, so repeated saves leave
  // the file as it is.
  auto again = decode_validations(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *decoded);
  EXPECT_EQ(encode_validations(*again), written);
}

TEST(ApprovalTest, EmptyMap) {
  auto decoded = decode_validations(" {}\n");
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded->empty());
  EXPECT_EQ(encode_validations(Validations{}), "{}");
}

TEST(ApprovalTest, AbsentAndNullNotesAreTheSame) {
  auto decoded = decode_validations(
      R"({"a": {"hash": "x", "validatedAt": "t"}, "b": {"note": null, "hash": "x", "validatedAt": "t"}})");
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_EQ(decoded->at("a"), decoded->at("b"));
  EXPECT_EQ(decoded->at("a").note, std::nullopt);
  // Whether the note was absent or null, the output has the key with null.
  EXPECT_EQ(json::encode_compact(decoded->at("a")),
            R"({"hash":"x","validatedAt":"t","note":null})");
}

TEST(ApprovalTest, OneBadApprovalFailsTheWholeMap) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The positions point at where decoding stopped: a missing field at the closing brace of its
  // approval (column 20 in the second case), a repeated one at the end of its second key (column
  // 27). In list form the note may be left out but the hash and the time may not, so one element
  // is too few.
  const std::vector<Case> cases = {
      {"{\n  \"ok\": {\"hash\": \"h\", \"validatedAt\": \"t\"},\n  \"f1\": {\n    \"hash\": "
       "\"h\"\n  }\n}",
       "missing field `validatedAt` at line 5 column 3"},
      {R"({"f1": {"note": "n"}})", "missing field `hash` at line 1 column 20"},
      {R"({"f1": {"hash": 5, "validatedAt": "t"}})",
       "invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"({"f1": {"hash": "h", "hash": "h", "validatedAt": "t"}})",
       "duplicate field `hash` at line 1 column 27"},
      {R"({"f1": ["h"]})",
       "invalid length 1, expected struct Approval with 3 elements at line 1 column 12"},
      {R"({"f1": []})",
       "invalid length 0, expected struct Approval with 3 elements at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_validations(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().to_string(), c.error) << c.text;
  }
}

TEST(ApprovalTest, WrongKindsName) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Only the message is compared here, without the position. The last list has a fourth element,
  // one more than an approval can hold, and is refused as trailing characters.
  const std::vector<Case> cases = {
      {"[]", "invalid type: sequence, expected a map"},
      {R"({"f1": "h"})", "invalid type: string \"h\", expected struct Approval"},
      {R"({"f1": ["h", "t", null, 4]})", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_validations(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace velorin
