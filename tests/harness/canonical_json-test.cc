/*
 * Checks that canonical_json_text gives equal JSON values the same compact text, whatever their
 * key order and spacing.
 */
#include "harness/canonical_json.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// A failed parse is reported here and gives a default value, so the caller never reads the missing
// one.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

TEST(CanonicalJsonText, SortsKeysAtEveryDepthByBytes) {
  const json::Value a = parse(R"({"b": {"z": 1, "a": [ {"y": 2, "x": 1} ]}, "a": "t", "B": null})");
  const json::Value b = parse(R"({"B": null, "a": "t", "b": {"a": [{"x": 1, "y": 2}], "z": 1}})");
  // Byte order puts "B" before "a", since upper case letters have the lower codes.
  EXPECT_EQ(canonical_json_text(a), R"({"B":null,"a":"t","b":{"a":[{"x":1,"y":2}],"z":1}})");
  EXPECT_EQ(canonical_json_text(a), canonical_json_text(b));
}

TEST(CanonicalJsonText, ArraysKeepTheirOrderAndScalarsTheirText) {
  EXPECT_EQ(canonical_json_text(parse(R"([3, "é\n", 1.5, -2, true, {}])")),
            R"([3,"é\n",1.5,-2,true,{}])");
  EXPECT_NE(canonical_json_text(parse("[1, 2]")), canonical_json_text(parse("[2, 1]")));
}

TEST(CanonicalJsonText, ARepeatedKeyKeepsTheLaterValue) {
  EXPECT_EQ(canonical_json_text(parse(R"({"k": 1, "a": 0, "k": 2})")), R"({"a":0,"k":2})");
}

}  // namespace
}  // namespace velorin
