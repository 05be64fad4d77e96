/*
 * Turns parsed JSON values into C++ scalars, enumerations and records, and words the errors when a
 * value does not fit. The context tells two sources apart: text, where errors carry positions and
 * reading may have stopped partway, and front-end values without positions. For text, the decoders
 * return the stored syntax error on reaching the place where reading stopped, so a fault met
 * before it is reported first. StructDecoder collects fields whose callbacks write into the
 * caller's record, so that record must outlive the run; when a run fails, the fields decoded
 * before the fault keep their new values.
 */
#include "base/json/decoders.h"

#include <unordered_set>

#include <limits>
#include <utility>

#include "base/json/writer.h"

namespace velorin::json {

namespace {

// Needed for values that are skipped or compared with null: no decoder walks into them to find the
// place where reading stopped.
bool broken(const Value& v) {
  return v.kind() == Kind::Invalid || v.truncated;
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
    // The scalar decoders test for Invalid before they describe a value, so their "null" is a real
    // one.
    case Kind::Invalid:
      return "null";
    case Kind::Bool:
      return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Kind::Number:
      switch (v.number_kind()) {
        case Value::NumberKind::Unsigned:
          return "integer `" + std::to_string(v.as_u64()) + "`";
        case Value::NumberKind::Signed:
          return "integer `" + std::to_string(v.as_i64()) + "`";
        case Value::NumberKind::Float:
          return "floating point `" + format_double(v.as_double()) + "`";
      }
      return "number";
    case Kind::String:
      return "string " + debug_quoted(v.text());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Position scalar_error_position(const Value& v, const Context& ctx) {
  if (!ctx.from_text) return {};
  // A reader that expected a scalar stops before an opening bracket, but
  // after the whole of any other value.
  if (v.is_array() || v.is_object()) return v.before;
  return v.end;
}

Error invalid_type(const Value& v, std::string_view expected, const Context& ctx) {
  return Error{"invalid type: " + describe(v) + ", expected " + std::string(expected),
               scalar_error_position(v, ctx)};
}

Error invalid_value(const Value& v, std::string_view expected, const Context& ctx) {
  return Error{"invalid value: " + describe(v) + ", expected " + std::string(expected),
               scalar_error_position(v, ctx)};
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> variants,
                      Position at) {
  auto quoted = [](std::string& out, std::string_view name) {
    out.push_back('`');
    out.append(name);
    out.push_back('`');
  };
  std::string message = "unknown variant ";
  quoted(message, text);
  message.append(", expected ");
  // The wording follows the number of names: "expected `a` or `b`" for two, "expected one of `a`,
  // `b`, `c`" for three.
  if (variants.empty()) {
    message.append("nothing");
  } else if (variants.size() == 1) {
    quoted(message, variants[0]);
  } else if (variants.size() == 2) {
    quoted(message, variants[0]);
    message.append(" or ");
    quoted(message, variants[1]);
  } else {
    message.append("one of ");
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) message.append(", ");
      quoted(message, variants[i]);
    }
  }
  return Error{std::move(message), at};
}

Error syntax_error_at(const Context& ctx) {
  // The context only points at the error, so a copy is returned; the general text serves a context
  // that has none.
  if (ctx.syntax_error) return *ctx.syntax_error;
  return Error{"invalid JSON", {}};
}

Outcome decode(const Value& v, bool& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_bool()) return invalid_type(v, "a boolean", ctx);
  out = v.as_bool();
  return std::nullopt;
}

Outcome decode_string(const Value& v, std::string& out, std::string_view expected,
                      const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_string()) return invalid_type(v, expected, ctx);
  out = v.text();
  return std::nullopt;
}

Outcome decode(const Value& v, std::string& out, const Context& ctx) {
  return decode_string(v, out, "a string", ctx);
}

Outcome decode(const Value& v, std::filesystem::path& out, const Context& ctx) {
  std::string text;
  if (auto e = decode_string(v, text, "path string", ctx)) return e;
  out = std::filesystem::path(std::move(text));
  return std::nullopt;
}

namespace {

template <class T>
Outcome decode_unsigned(const Value& v, T& out, std::string_view expected, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_number() || v.number_kind() == Value::NumberKind::Float)
    return invalid_type(v, expected, ctx);
  // The right type with an unfit number: 70000 for a u16 gives "invalid value: integer `70000`,
  // expected u16", while 7.5 has already failed as a type. Signed is refused without reading the
  // number, so non-negative integers must arrive as Unsigned.
  if (v.number_kind() == Value::NumberKind::Signed || v.as_u64() > std::numeric_limits<T>::max())
    return invalid_value(v, expected, ctx);
  out = static_cast<T>(v.as_u64());
  return std::nullopt;
}

}  // namespace

Outcome decode(const Value& v, std::uint32_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u32", ctx);
}

Outcome decode(const Value& v, std::uint64_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u64", ctx);
}

Outcome decode(const Value& v, std::uint16_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u16", ctx);
}

Outcome decode(const Value& v, std::int64_t& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_number() || v.number_kind() == Value::NumberKind::Float)
    return invalid_type(v, "i64", ctx);
  // Only an Unsigned number can be too large here; 9223372036854775807 is the last one accepted.
  if (v.number_kind() == Value::NumberKind::Unsigned &&
      v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return invalid_value(v, "i64", ctx);
  out = v.as_i64();
  return std::nullopt;
}

Outcome decode(const Value& v, double& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  // Integers are accepted as well, since only the kind Number is asked for.
  if (!v.is_number()) return invalid_type(v, "f64", ctx);
  out = v.as_double();
  return std::nullopt;
}

Outcome decode_enum_index(const Value& v, std::span<const std::string_view> names,
                          std::size_t& index, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  // Sets the index on a match only; the caller chooses the position, as a plain string and an
  // object's key end at different places.
  auto lookup = [&](std::string_view text, Position at) -> Outcome {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) {
        index = i;
        return std::nullopt;
      }
    }
    return unknown_variant(text, names, at);
  };
  if (v.is_string()) return lookup(v.text(), ctx.at(v.end));
  if (ctx.from_text) {
    // From text, an enumeration is a string or an object holding exactly one
    // variant name whose value is null; anything else is not a value here.
    if (!v.is_object() || v.members().empty()) {
      Position at = v.start;
      // An empty object is faulted at its end, any other value at its start.
      if (v.is_object()) at = v.end;
      return Error{"expected value", at};
    }
    const Member& m = v.members().front();
    // An unreadable value is reported even when its key is unknown. After this the checks follow
    // the text: key, value, a second member, the closing bracket. So {"a": 5, "b": null} with a
    // known "a" fails on the 5, not on the second key.
    if (m.value.kind() == Kind::Invalid) return syntax_error_at(ctx);
    if (auto e = lookup(m.key, m.key_end)) return e;
    if (broken(m.value)) return syntax_error_at(ctx);
    if (!m.value.is_null()) return invalid_type(m.value, "unit", ctx);
    if (v.members().size() > 1) return Error{"expected value", m.value.end};
    if (v.truncated) return syntax_error_at(ctx);
    return std::nullopt;
  }
  if (v.is_object()) {
    // Unlike the text form, this counts the members before looking at the key.
    if (v.members().size() != 1)
      return Error{"invalid value: map, expected map with a single key", {}};
    const Member& m = v.members().front();
    if (auto e = lookup(m.key, {})) return e;
    if (!m.value.is_null()) return invalid_type(m.value, "unit", ctx);
    return std::nullopt;
  }
  return invalid_type(v, "string or map", ctx);
}

std::vector<bool> later_duplicates(const std::vector<Member>& members) {
  std::vector<bool> repeated(members.size(), false);
  std::unordered_set<std::string_view> later;
  later.reserve(members.size());
  for (std::size_t i = members.size(); i-- > 0;) {
    // Walking from the back, an insertion fails when a later member already holds the key: the
    // keys a, b, a give true, false, false.
    repeated[i] = !later.insert(members[i].key).second;
  }
  return repeated;
}

StructDecoder::StructDecoder(std::string expecting) : expecting_(std::move(expecting)) {}

void StructDecoder::custom(std::string_view key, FieldFn fn, Presence presence) {
  // The order of these calls matters: the array form matches values by it, and of several missing
  // required fields the first one added is named.
  fields_.push_back(Field{std::string(key), std::move(fn), presence});
}

Outcome StructDecoder::run(const Value& v, const Context& ctx) const {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (v.is_object()) {
    const auto& members = v.members();
    std::vector<bool> seen(fields_.size(), false);
    // From the front end, of two equal keys only the later one counts.
    const std::vector<bool> shadowed =
        ctx.from_text ? std::vector<bool>() : later_duplicates(members);
    for (std::size_t mi = 0; mi < members.size(); ++mi) {
      const Member& m = members[mi];
      // Comes before the key is looked up, so an unreadable value under an unknown or repeated key
      // still gives the syntax error.
      if (m.value.kind() == Kind::Invalid) return syntax_error_at(ctx);
      if (!ctx.from_text && shadowed[mi]) continue;
      std::size_t fi = 0;
      while (fi < fields_.size() && fields_[fi].key != m.key) ++fi;
      if (fi == fields_.size()) {
        // Unknown keys have no callback that would notice a cut-off value, so it is checked here.
        if (broken(m.value)) return syntax_error_at(ctx);
        continue;
      }
      // Only text can fail here: for front-end values the earlier of two equal keys was skipped
      // above.
      if (seen[fi]) {
        return Error{"duplicate field `" + m.key + "`", ctx.at(m.key_after)};
      }
      seen[fi] = true;
      if (auto e = fields_[fi].fn(m.value, ctx)) return e;
    }
    // Must precede the search for missing fields: in an object that was cut short, a field may be
    // absent merely because reading stopped.
    if (v.truncated) return syntax_error_at(ctx);
    for (std::size_t fi = 0; fi < fields_.size(); ++fi) {
      // The other kinds of field keep whatever the caller had put in the output.
      if (!seen[fi] && fields_[fi].presence == Presence::Required) {
        return Error{"missing field `" + fields_[fi].key + "`", ctx.at(v.end)};
      }
    }
    return std::nullopt;
  }
  if (v.is_array()) {
    const auto& items = v.items();
    for (std::size_t fi = 0; fi < fields_.size(); ++fi) {
      if (fi < items.size()) {
        if (items[fi].kind() == Kind::Invalid) return syntax_error_at(ctx);
        if (auto e = fields_[fi].fn(items[fi], ctx)) return e;
        continue;
      }
      // A cut-off array is not a short one, so the syntax error goes before the length message.
      if (v.truncated) return syntax_error_at(ctx);
      if (fields_[fi].presence == Presence::Defaulted || fields_[fi].presence == Presence::Omitted)
        continue;
      // The index equals the number of values present: two values for three required fields of
      // "struct Approval" give "invalid length 2, expected struct Approval with 3 elements".
      return Error{"invalid length " + std::to_string(fi) + ", expected " + expecting_ + " with " +
                       std::to_string(fields_.size()) + " element" +
                       (fields_.size() == 1 ? "" : "s"),
                   ctx.at(v.end)};
    }
    if (items.size() > fields_.size()) {
      if (ctx.from_text) {
        // Reading may have stopped at the first surplus element itself; then the syntax error is
        // the one to report.
        if (items[fields_.size()].kind() == Kind::Invalid) return syntax_error_at(ctx);
        return Error{"trailing characters", items[fields_.size()].start};
      }
      return Error{
          "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array",
          {}};
    }
    // Every field has its value or default by now, but the array may still have been cut off
    // before its closing bracket.
    if (v.truncated) return syntax_error_at(ctx);
    return std::nullopt;
  }
  return invalid_type(v, expecting_, ctx);
}

}  // namespace velorin::json
