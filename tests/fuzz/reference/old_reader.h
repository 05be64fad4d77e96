#pragma once

// The reader as it stood before the document model was made compact: the
// fuzz driver compares the current reader's trees, messages and positions
// with this one's. Not part of the product.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::json_reference {

// A place in JSON text. `column` counts bytes from the start of the line;
// line 0 means "no position" (values built in memory).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
  bool operator==(const Position&) const = default;
};

// One decoding or reading error. `to_string` appends " at line L column C"
// when the error has a position.
struct Error {
  std::string message;
  Position position;
  std::string to_string() const;
};

enum class Kind { Null, Bool, Number, String, Array, Object, Invalid };

struct Member;

// A JSON value. Objects keep their members in text order, duplicates
// included. Values read from text carry their positions; values built in
// memory (or received from the front end) carry none.
class Value {
 public:
  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value string(std::string s);
  static Value integer(std::int64_t n);
  static Value unsigned_integer(std::uint64_t n);
  static Value floating(double d);
  static Value array(std::vector<Value> items = {});
  // (Two overloads rather than a default argument: Member is not complete
  // yet, and not every compiler waits for it.)
  static Value object();
  static Value object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return bool_; }
  // The text of a string; the literal of a number as it should be written.
  const std::string& text() const { return text_; }

  // Numbers are classified as a reader that keeps 64-bit integers exact
  // would: an unsigned integer, a negative integer, or a float (a fraction,
  // an exponent, or an integer too large for 64 bits).
  enum class NumberKind { Unsigned, Signed, Float };
  NumberKind number_kind() const { return number_kind_; }
  std::uint64_t as_u64() const { return u64_; }
  std::int64_t as_i64() const { return i64_; }
  double as_double() const { return f64_; }

  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const;
  std::vector<Member>& members();

  // The last member with this key, or nullptr.
  const Value* find(std::string_view key) const;
  // Appends a member (objects) or an item (arrays).
  Value& add(std::string key, Value v);
  Value& push(Value v);

  // Positions when read from text: `start` is the value's first byte,
  // `end` its last byte, `before` the last byte read before the value
  // (white space included).
  Position start, end, before;
  // A container whose text broke off with a syntax error after its members.
  bool truncated = false;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  NumberKind number_kind_ = NumberKind::Unsigned;
  std::uint64_t u64_ = 0;
  std::int64_t i64_ = 0;
  double f64_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::shared_ptr<std::vector<Member>> members_;
  friend class Reader;
};

struct Member {
  std::string key;
  Value value;
  // The key's closing quote, and the last byte read after the key (white
  // space included) before its colon.
  Position key_end, key_after;
};

// A document read from text. On a syntax error the tree holds what was read
// up to the error: the failing place is an Invalid value (or a truncated
// container), so a decoder reports the first problem in text order, a
// problem with a value before the syntax error included.
struct Document {
  Value root;
  std::optional<Error> syntax_error;    // inside the value
  std::optional<Error> trailing_error;  // after a complete value
};

Document read_document(std::string_view text);
std::string format_double(double d);

}  // namespace velorin::json_reference
