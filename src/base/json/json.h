#pragma once

// The program's one JSON module: an ordered document model that keeps
// duplicate keys and the positions of every value, a reader, the compact and
// indented writers, and the decoding helpers every record decoder shares.
//
// Decoding errors reproduce the wording and positions that stored files and
// the front end have always seen: "missing field `x` at line 3 column 1".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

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
  static Value object(std::vector<Member> members = {});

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

// Reads one JSON value; the first syntax error fails.
Result<Value, Error> parse(std::string_view text);

// ---------------------------------------------------------------------------
// Writing

// Builds JSON text in the compact form or the indented form (members on
// their own lines, "key": value, empty containers as {} and []).
class Writer {
 public:
  // `indent` empty: compact form.
  explicit Writer(std::string& out, std::string_view indent = {});

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void floating(double d);
  void null();
  // A value already encoded as compact JSON text; re-indented when pretty.
  void raw_value(const Value& v);

  // Convenience: key then value.
  template <class T>
  void field(std::string_view k, const T& v);

 private:
  void before_value();
  // The separator and line break before a member or an item.
  void next_entry();
  void newline();
  void open(char bracket);
  void close(char bracket);
  std::string& out_;
  std::string indent_;
  // How many entries each open container holds so far, outermost first.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

// Escapes a text as a JSON string literal, quotes included.
void write_string(std::string& out, std::string_view s);
// Shortest text that reads back as the same double ("1.0", "7.5", "1e21").
std::string format_double(double d);

std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// ---------------------------------------------------------------------------
// Decoding
//
// Decoders read records from Values. The same decoder serves text (files,
// where errors carry positions and an array with too many elements is
// trailing text) and values received from the front end.

struct Context {
  // True when the value was read from text.
  bool from_text = false;
  // The syntax error of the document, reported when a decoder reaches the
  // place where reading stopped.
  const Error* syntax_error = nullptr;
  // The position an error at `p` carries: none for a value that was not
  // read from text.
  Position at(Position p) const { return from_text ? p : Position{}; }
};

using Outcome = std::optional<Error>;  // none: success

// Whether a later member of the object repeats the key of `members[i]`. A
// value received from the front end holds each key once: of two equal keys
// the later one wins.
bool has_later_duplicate(const std::vector<Member>& members, std::size_t i);

// What a value is, in decoding messages: null, boolean `true`,
// integer `5`, floating point `7.5`, string "x", sequence, map.
std::string describe(const Value& v);

// The position an error about this value carries.
Position scalar_error_position(const Value& v, const Context& ctx);

Error invalid_type(const Value& v, std::string_view expected, const Context& ctx);
Error invalid_value(const Value& v, std::string_view expected, const Context& ctx);
Error unknown_variant(std::string_view text, std::span<const std::string_view> variants,
                      Position at);
// Set when a decoder reaches an Invalid value or the end of a truncated
// container.
Error syntax_error_at(const Context& ctx);

// Scalar decoders: the expectation texts are those of the values' types.
Outcome decode(const Value& v, bool& out, const Context& ctx);
Outcome decode(const Value& v, std::string& out, const Context& ctx);
Outcome decode(const Value& v, std::uint32_t& out, const Context& ctx);
Outcome decode(const Value& v, std::uint64_t& out, const Context& ctx);
Outcome decode(const Value& v, std::int64_t& out, const Context& ctx);
Outcome decode(const Value& v, std::uint16_t& out, const Context& ctx);
Outcome decode(const Value& v, double& out, const Context& ctx);
// A text with a different expectation text ("path string").
Outcome decode_string(const Value& v, std::string& out, std::string_view expected,
                      const Context& ctx);

template <class T>
Outcome decode(const Value& v, std::optional<T>& out, const Context& ctx);
template <class T>
Outcome decode(const Value& v, std::vector<T>& out, const Context& ctx);

// Enumerations: a type E with a specialisation of EnumNames<E> listing its
// variant texts in declaration order; E's values are 0..N-1 in that order.
template <class E>
struct EnumNames;  // static constexpr std::array<std::string_view, N> names;

// Decodes an enumeration given as a text or as an object whose only key is
// that text (with the value null). Returns the variant's index.
Outcome decode_enum_index(const Value& v, std::span<const std::string_view> names,
                          std::size_t& index, const Context& ctx);

template <class E>
requires requires {
  EnumNames<E>::names;
}
Outcome decode(const Value& v, E& out, const Context& ctx) {
  std::size_t i = 0;
  if (auto e = decode_enum_index(v, EnumNames<E>::names, i, ctx)) return e;
  out = static_cast<E>(i);
  return std::nullopt;
}
template <class E>
requires requires {
  EnumNames<E>::names;
}
std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// Decodes a record from an object (keys in text order) or an array (values
// in declaration order):
//
//   StructDecoder d("struct Approval");
//   d.required("hash", a.hash);
//   d.required("validatedAt", a.validated_at);
//   d.optional("note", a.note);
//   return d.run(value, ctx);
//
// Unknown keys are skipped, a repeated key fails with "duplicate field", an
// absent required key with "missing field" after the whole object was read.
class StructDecoder {
 public:
  using FieldFn = std::function<Outcome(const Value&, const Context&)>;

  // `expecting` names the record ("struct Approval"); the array form's
  // length message uses "<expecting> with <field count> elements".
  explicit StructDecoder(std::string expecting);

  // A field that must be present.
  template <class T>
  void required(std::string_view key, T& out) {
    custom(
        key, [&out](const Value& v, const Context& c) { return decode(v, out, c); },
        Presence::Required);
  }
  // A field that may be absent or null. In the array form it must still be
  // present (as null) unless `array_may_end` is set.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out, bool array_may_end = false) {
    custom(
        key, [&out](const Value& v, const Context& c) { return decode(v, out, c); },
        array_may_end ? Presence::Defaulted : Presence::Optional);
  }
  // A field that may be absent (keeps `out` as it is); also when an array
  // ends before it.
  template <class T>
  void defaulted(std::string_view key, T& out) {
    custom(
        key, [&out](const Value& v, const Context& c) { return decode(v, out, c); },
        Presence::Defaulted);
  }
  // A field with a decoder of the caller's.
  enum class Presence { Required, Optional, Defaulted };
  void custom(std::string_view key, FieldFn fn, Presence presence);

  Outcome run(const Value& v, const Context& ctx) const;

 private:
  struct Field {
    std::string key;
    FieldFn fn;
    Presence presence;
  };
  std::string expecting_;
  std::vector<Field> fields_;
};

// A map keyed by text, held in ascending byte order of its keys; a repeated
// key keeps the later value. Expectation text "a map".
template <class T>
Outcome decode(const Value& v, std::map<std::string, T>& out, const Context& ctx);

// Decodes a whole document read from text: the record, then the rule that
// only white space follows it.
template <class T>
Result<T, Error> decode_text(std::string_view text);
// Decodes a value received from the front end.
template <class T>
Result<T, Error> decode_value(const Value& v);

// Writing values of the common types; records add their own
// `void write(Writer&, const Record&)` next to their type (found by ADL).
void write(Writer& w, const std::string& s);
void write(Writer& w, std::string_view s);
void write(Writer& w, const char* s);
void write(Writer& w, bool b);
void write(Writer& w, int n);
void write(Writer& w, long n);
void write(Writer& w, long long n);
void write(Writer& w, unsigned n);
void write(Writer& w, unsigned long n);
void write(Writer& w, unsigned long long n);
void write(Writer& w, double d);
void write(Writer& w, const Value& v);
template <class T>
void write(Writer& w, const std::optional<T>& v);
template <class T>
void write(Writer& w, const std::vector<T>& v);
template <class T>
void write(Writer& w, const std::map<std::string, T>& m);
template <class E>
requires requires {
  EnumNames<E>::names;
}
void write(Writer& w, E e) {
  w.string(enum_name(e));
}

// A record in the compact form (replies, events) or the indented form
// (files).
template <class T>
std::string encode_compact(const T& v) {
  std::string out;
  Writer w(out);
  write(w, v);
  return out;
}
template <class T>
std::string encode_pretty(const T& v) {
  std::string out;
  Writer w(out, "  ");
  write(w, v);
  return out;
}

// ---------------------------------------------------------------------------
// Template definitions

template <class T>
void Writer::field(std::string_view k, const T& v) {
  key(k);
  write(*this, v);
}

template <class T>
void write(Writer& w, const std::optional<T>& v) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write(w, item);
  w.end_array();
}

template <class T>
void write(Writer& w, const std::map<std::string, T>& m) {
  w.begin_object();
  for (const auto& [k, item] : m) {
    w.key(k);
    write(w, item);
  }
  w.end_object();
}

template <class T>
Outcome decode(const Value& v, std::optional<T>& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T inner{};
  if (auto e = decode(v, inner, ctx)) return e;
  out = std::move(inner);
  return std::nullopt;
}

template <class T>
Outcome decode(const Value& v, std::vector<T>& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_array()) return invalid_type(v, "a sequence", ctx);
  out.clear();
  for (const auto& item : v.items()) {
    T t{};
    if (auto e = decode(item, t, ctx)) return e;
    out.push_back(std::move(t));
  }
  if (v.truncated) return syntax_error_at(ctx);
  return std::nullopt;
}

template <class T>
Outcome decode(const Value& v, std::map<std::string, T>& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_object()) return invalid_type(v, "a map", ctx);
  out.clear();
  for (const auto& m : v.members()) {
    if (m.value.kind() == Kind::Invalid) return syntax_error_at(ctx);
    T t{};
    if (auto e = decode(m.value, t, ctx)) return e;
    out.insert_or_assign(m.key, std::move(t));
  }
  if (v.truncated) return syntax_error_at(ctx);
  return std::nullopt;
}

template <class T>
Result<T, Error> decode_text(std::string_view text) {
  Document doc = read_document(text);
  Context ctx{true, doc.syntax_error ? &*doc.syntax_error : nullptr};
  T out{};
  if (auto e = decode(doc.root, out, ctx)) return Err{std::move(*e)};
  if (doc.syntax_error) return Err{*doc.syntax_error};
  if (doc.trailing_error) return Err{*doc.trailing_error};
  return out;
}

template <class T>
Result<T, Error> decode_value(const Value& v) {
  Context ctx{false, nullptr};
  T out{};
  if (auto e = decode(v, out, ctx)) return Err{std::move(*e)};
  return out;
}

}  // namespace velorin::json
