#pragma once

// The JSON document model: an ordered tree that keeps duplicate keys and the
// positions of every value read from text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::json {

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

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object, Invalid };

struct Member;

// A JSON value. Objects keep their members in text order, duplicates
// included. Values read from text carry their positions; values built in
// memory (or received from the front end) carry none.
//
// The payload is one of a boolean, a number, a text, the items or the
// members, held in place (a tagged union), so a value costs 64 bytes and a
// scalar needs no allocation of its own.
class Value {
 public:
  Value() noexcept {}  // null
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy(); }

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

  bool as_bool() const { return kind_ == Kind::Bool && payload_.b; }
  // The text of a string (empty for any other kind).
  const std::string& text() const;

  // Numbers are classified as a reader that keeps 64-bit integers exact
  // would: an unsigned integer, a negative integer, or a float (a fraction,
  // an exponent, or an integer too large for 64 bits).
  enum class NumberKind : std::uint8_t { Unsigned, Signed, Float };
  NumberKind number_kind() const { return number_kind_; }
  std::uint64_t as_u64() const;
  std::int64_t as_i64() const;
  double as_double() const;

  // The items of an array, the members of an object (empty for other
  // kinds). The changing forms turn a null into an empty container of
  // their kind first.
  const std::vector<Value>& items() const;
  std::vector<Value>& items();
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
  void destroy() noexcept;
  void copy_payload(const Value& other);
  void move_payload(Value& other) noexcept;

  Kind kind_ = Kind::Null;
  NumberKind number_kind_ = NumberKind::Unsigned;
  union Payload {
    Payload() : u64(0) {}
    ~Payload() {}
    bool b;
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;
  } payload_;

  friend class Reader;
};

struct Member {
  std::string key;
  Value value;
  // The key's closing quote, and the last byte read after the key (white
  // space included) before its colon.
  Position key_end, key_after;
};

// Enumerations: a type E with a specialisation of EnumNames<E> listing its
// variant texts in declaration order; E's values are 0..N-1 in that order.
template <class E>
struct EnumNames;  // static constexpr std::array<std::string_view, N> names;

template <class E>
requires requires {
  EnumNames<E>::names;
}
std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

}  // namespace velorin::json
