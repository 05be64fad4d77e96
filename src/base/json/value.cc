/*
 * Keeps a JSON value as a tagged union: `kind_` says which payload member is alive, and
 * construction, copying, moving and destruction are done by hand to match it. The factories start
 * from a null value, build the payload and set the tag; copying and moving go through
 * `copy_payload` and `move_payload`. Const accessors answer a wrong kind with an empty or zero
 * result, while the changing ones first replace the value with an empty container.
 */
#include "base/json/value.h"

#include <new>
#include <utility>

namespace velorin::json {

// Large documents hold millions of values: keep each one small.
static_assert(sizeof(Value) <= 64);

namespace {
// Const accessors return these by reference for a wrong kind; a local empty would leave the caller
// a dangling reference.
const std::string kEmptyText;
const std::vector<Value> kEmptyItems;
const std::vector<Member> kEmptyMembers;
}  // namespace

// Ends the lifetime of the live payload member, which the union can't do by itself, and leaves a
// null, so the destructor can run it again on a moved-from value without effect.
void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::String:
      payload_.text.~basic_string();
      break;
    case Kind::Array:
      payload_.items.~vector();
      break;
    case Kind::Object:
      payload_.members.~vector();
      break;
    default:
      break;
  }
  kind_ = Kind::Null;
  payload_.u64 = 0;
}

// Precondition: this value holds no text or container, because placement new builds over the
// payload without destroying it.
void Value::copy_payload(const Value& other) {
  switch (other.kind_) {
    case Kind::String:
      new (&payload_.text) std::string(other.payload_.text);
      break;
    case Kind::Array:
      new (&payload_.items) std::vector<Value>(other.payload_.items);
      break;
    case Kind::Object:
      new (&payload_.members) std::vector<Member>(other.payload_.members);
      break;
    default:
      payload_.u64 = other.payload_.u64;
      break;
  }
  kind_ = other.kind_;
  number_kind_ = other.number_kind_;
}

void Value::move_payload(Value& other) noexcept {
  switch (other.kind_) {
    case Kind::String:
      new (&payload_.text) std::string(std::move(other.payload_.text));
      break;
    case Kind::Array:
      new (&payload_.items) std::vector<Value>(std::move(other.payload_.items));
      break;
    case Kind::Object:
      new (&payload_.members) std::vector<Member>(std::move(other.payload_.members));
      break;
    default:
      payload_.u64 = other.payload_.u64;
      break;
  }
  kind_ = other.kind_;
  number_kind_ = other.number_kind_;
  // A moved-from string or vector still has to be destroyed; this also turns the source into a
  // null, though its positions stay.
  other.destroy();
}

Value::Value(const Value& other)
    : start(other.start), end(other.end), before(other.before), truncated(other.truncated) {
  copy_payload(other);
}

Value::Value(Value&& other) noexcept
    : start(other.start), end(other.end), before(other.before), truncated(other.truncated) {
  move_payload(other);
}

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Copied aside first: `other` may live inside this value.
  Value copy(other);
  *this = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // `other` may live inside this value: take it before letting go.
  Value taken(std::move(other));
  // `move_payload` builds over the payload, so the old one must go first. In `v =
  // std::move(v.items()[0])` this call frees the vector that `other` sits in, which is why
  // everything below reads from `taken`.
  destroy();
  move_payload(taken);
  start = taken.start;
  end = taken.end;
  before = taken.before;
  truncated = taken.truncated;
  return *this;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.payload_.b = b;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  new (&v.payload_.text) std::string(std::move(s));
  v.kind_ = Kind::String;
  return v;
}

Value Value::integer(std::int64_t n) {
  // Non-negative numbers are filed as Unsigned, so 5 has the same form whichever integer factory
  // made it, and Signed from here means below zero.
  if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Signed;
  v.payload_.i64 = n;
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Unsigned;
  v.payload_.u64 = n;
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Float;
  v.payload_.f64 = d;
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  new (&v.payload_.items) std::vector<Value>(std::move(items));
  v.kind_ = Kind::Array;
  return v;
}

Value Value::object() {
  return object(std::vector<Member>{});
}

Value Value::object(std::vector<Member> members) {
  Value v;
  new (&v.payload_.members) std::vector<Member>(std::move(members));
  v.kind_ = Kind::Object;
  return v;
}

const std::string& Value::text() const {
  return kind_ == Kind::String ? payload_.text : kEmptyText;
}

std::uint64_t Value::as_u64() const {
  if (kind_ != Kind::Number || number_kind_ != NumberKind::Unsigned) return 0;
  return payload_.u64;
}

// Accepts Unsigned as well, since `integer(5)` is stored that way.
std::int64_t Value::as_i64() const {
  if (kind_ != Kind::Number || number_kind_ == NumberKind::Float) return 0;
  return payload_.i64;
}

double Value::as_double() const {
  if (kind_ != Kind::Number) return 0;
  switch (number_kind_) {
    case NumberKind::Unsigned:
      return static_cast<double>(payload_.u64);
    case NumberKind::Signed:
      return static_cast<double>(payload_.i64);
    case NumberKind::Float:
      return payload_.f64;
  }
  return 0;
}

const std::vector<Value>& Value::items() const {
  return kind_ == Kind::Array ? payload_.items : kEmptyItems;
}

std::vector<Value>& Value::items() {
  if (kind_ != Kind::Array) {
    // A null (or any other kind) becomes an empty array.
    destroy();
    new (&payload_.items) std::vector<Value>();
    kind_ = Kind::Array;
  }
  return payload_.items;
}

const std::vector<Member>& Value::members() const {
  return kind_ == Kind::Object ? payload_.members : kEmptyMembers;
}

std::vector<Member>& Value::members() {
  if (kind_ != Kind::Object) {
    // A null (or any other kind) becomes an empty object.
    destroy();
    new (&payload_.members) std::vector<Member>();
    kind_ = Kind::Object;
  }
  return payload_.members;
}

// Searches from the back so that the last duplicate wins: with {"a":1,"a":2}, key "a" finds 2. A
// value that is not an object searches the shared empty list and gives nullptr.
const Value* Value::find(std::string_view key) const {
  const auto& ms = members();
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Appends without looking for an equal key, so an earlier duplicate stays in the list, hidden from
// `find`. The returned reference may dangle once another member is added.
Value& Value::add(std::string key, Value v) {
  auto& ms = members();
  ms.push_back(Member{std::move(key), std::move(v), {}, {}});
  return ms.back().value;
}

Value& Value::push(Value v) {
  auto& list = items();
  list.push_back(std::move(v));
  return list.back();
}

std::string Error::to_string() const {
  if (!position.known()) return message;
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

}  // namespace velorin::json
