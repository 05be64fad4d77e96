#pragma once

// Decoding records from values: the helpers every record decoder shares.
// Decoding errors reproduce the wording and positions that stored files and
// the front end have always seen: "missing field `x` at line 3 column 1".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/result.h"

namespace velorin::json {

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

// For each member of an object, whether a later member repeats its key. A
// value received from the front end holds each key once: of two equal keys
// the later one wins. Linear in the members, so that an object of many keys
// from the page cannot hold its thread.
std::vector<bool> later_duplicates(const std::vector<Member>& members);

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
// A path, given as a text ("path string").
Outcome decode(const Value& v, std::filesystem::path& out, const Context& ctx);

template <class T>
Outcome decode(const Value& v, std::optional<T>& out, const Context& ctx);
template <class T>
Outcome decode(const Value& v, std::vector<T>& out, const Context& ctx);

// Decodes an enumeration (a type with EnumNames, value.h) given as a text
// or as an object whose only key is that text (with the value null).
// Returns the variant's index.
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
  // How present a field must be: Required; Optional (absent or null, but an
  // array must still hold it); Defaulted (absent, also when an array ends
  // before it); Omitted (decoded as Defaulted; a field list writes nothing
  // for it when its optional value holds nothing, see fields.h).
  enum class Presence { Required, Optional, Defaulted, Omitted };
  // A field with a decoder of the caller's.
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
// only white space follows it. A text past the memory limit fails with the
// translated parse-limit text and no position.
template <class T>
Result<T, Error> decode_text(std::string_view text, const ReadLimits& limits = {});
// Decodes a value received from the front end.
template <class T>
Result<T, Error> decode_value(const Value& v);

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
Result<T, Error> decode_text(std::string_view text, const ReadLimits& limits) {
  Document doc = read_document(text, limits);
  // The text for people names the limit: base/decode_within.h gives it.
  if (doc.too_large) return Err{Error{std::string(kTooLargeMessage), {}}};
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
