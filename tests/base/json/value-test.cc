#include "base/json/value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/json/reader.h"
#include "base/json/writer.h"

namespace velorin::json {
namespace {

Value read(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : Value();
}

TEST(JsonValue, TakesItsOwnChildByCopyOrByMove) {
  const std::string text = R"({"a":[{"deep":"a text longer than a short string buffer"}],"b":2})";
  Value copied = read(text);
  copied = copied.members()[0].value;
  EXPECT_EQ(to_compact(copied), R"([{"deep":"a text longer than a short string buffer"}])");

  Value moved = read(text);
  moved = std::move(moved.members()[0].value.items()[0]);
  EXPECT_EQ(to_compact(moved), R"({"deep":"a text longer than a short string buffer"})");
  EXPECT_EQ(moved.start, (Position{1, 7}));
}

TEST(JsonValue, CopiesShareNothing) {
  Value original = read(R"({"list":[1],"name":"x"})");
  Value copy = original;
  copy.members()[0].value.push(Value::integer(-2));
  copy.add("extra", Value::boolean(true));
  EXPECT_EQ(to_compact(original), R"({"list":[1],"name":"x"})");
  EXPECT_EQ(to_compact(copy), R"({"list":[1,-2],"name":"x","extra":true})");
}

TEST(JsonValue, BuildingOnANullMakesTheContainer) {
  Value object;
  object.add("k", Value::string("v"));
  Value array;
  array.push(Value::floating(0.5));
  EXPECT_EQ(to_compact(object), R"({"k":"v"})");
  EXPECT_EQ(to_compact(array), "[0.5]");
}

TEST(JsonValue, ScalarsAnswerOnlyForTheirKind) {
  Value text = Value::string("5");
  EXPECT_EQ(text.as_u64(), 0u);
  EXPECT_FALSE(text.as_bool());
  EXPECT_TRUE(text.items().empty());
  EXPECT_EQ(Value::integer(-7).as_double(), -7.0);
  EXPECT_EQ(Value::unsigned_integer(7).as_i64(), 7);
  EXPECT_EQ(Value::floating(7.5).as_i64(), 0);
  EXPECT_EQ(Value::integer(3).text(), "");
}

}  // namespace
}  // namespace velorin::json
