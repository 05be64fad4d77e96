/*
 * Writes removals as JSON and reads them back. Decoding runs in two stages: decode_object or
 * decode_array finds the kind and looks for syntax errors in the rest, then decode_fields picks
 * the variant type and decode_variant fills it. Writing and reading share one field list per
 * variant, which keeps their keys and order the same. An empty Outcome means success.
 */
#include "records/removal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace velorin {

namespace {

using json::Context;
using json::Error;
using json::Kind;
using json::Outcome;
using json::Value;

constexpr std::string_view kTag = "kind";

// Whether reading stopped somewhere inside this value.
bool holds_syntax_error(const Value& v) {
  // A container can be complete itself and still hold a broken value deeper down, so the search
  // descends and ends at the first hit.
  if (v.kind() == Kind::Invalid || v.truncated) return true;
  if (v.is_array()) {
    for (const auto& item : v.items()) {
      if (holds_syntax_error(item)) return true;
    }
  } else if (v.is_object()) {
    for (const auto& m : v.members()) {
      if (holds_syntax_error(m.value)) return true;
    }
  }
  return false;
}

Error missing_tag(const Value& container, const Context& ctx) {
  return Error{"missing field `" + std::string(kTag) + "`", ctx.at(container.end)};
}

// The tag names a kind by its text; any other value is of the wrong kind.
Outcome decode_kind(const Value& v, RemovalKind& kind, const Context& ctx) {
  // Syntax comes before type: a value cut short is reported as broken text even if its type is
  // wrong too.
  if (holds_syntax_error(v)) return json::syntax_error_at(ctx);
  if (!v.is_string()) return json::invalid_type(v, "variant identifier", ctx);
  return json::decode(v, kind, ctx);
}

// Must agree with the number of field calls in the lists below: one for Trash, three for Hooks and
// Block. decode_array uses it to tell fields from surplus elements.
std::size_t field_count(RemovalKind kind) {
  return kind == RemovalKind::Trash ? 1 : 3;
}

constexpr auto kTrashFields = [](auto& t, auto&& field) { field("path", t.path); };
constexpr auto kHooksFields = [](auto& h, auto&& field) {
  field("file", h.file);
  field("match", h.match);
  field("label", h.label);
};
constexpr auto kBlockFields = [](auto& b, auto&& field) {
  field("file", b.file);
  field("label", b.label);
  field("name", b.name);
};

// Overload resolution on the argument's type picks the list; the value itself is not read. A new
// variant needs its own overload, since decode_variant and write both call it.
constexpr auto fields_of(const Removal::Trash&) {
  return kTrashFields;
}
constexpr auto fields_of(const Removal::Hooks&) {
  return kHooksFields;
}
constexpr auto fields_of(const Removal::Block&) {
  return kBlockFields;
}

template <class Variant>
Outcome decode_variant(std::string expecting, const Value& fields, Removal& out,
                       const Context& ctx) {
  // The fields go into a local first, so a field that fails to decode leaves out as it was.
  Variant value;
  if (auto e = json::decode_fields(std::move(expecting), fields, value, fields_of(value), ctx)) {
    return e;
  }
  out.value = std::move(value);
  return std::nullopt;
}

// The kind's fields, from the tagged object itself (the tag is a key the
// fields do not know) or from the array elements after the tag.
Outcome decode_fields(const Value& fields, RemovalKind kind, Removal& out, const Context& ctx) {
  switch (kind) {
    case RemovalKind::Trash:
      return decode_variant<Removal::Trash>("struct variant Removal::Trash", fields, out, ctx);
    case RemovalKind::Hooks:
      return decode_variant<Removal::Hooks>("struct variant Removal::Hooks", fields, out, ctx);
    case RemovalKind::Block:
      return decode_variant<Removal::Block>("struct variant Removal::Block", fields, out, ctx);
  }
  return std::nullopt;
}

Outcome decode_object(const Value& v, Removal& out, const Context& ctx) {
  // The tag is looked at where it stands; the other members are only read
  // past until the whole object is known.
  const Value* tag = nullptr;
  RemovalKind kind = RemovalKind::Trash;
  const auto& members = v.members();
  // From the front end, of two equal keys only the later one counts.
  const std::vector<bool> shadowed =
      ctx.from_text ? std::vector<bool>() : json::later_duplicates(members);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    if (m.key == kTag) {
      // shadowed is empty for text, so from_text has to be tested before indexing. With "kind"
      // given as "trash" and then "block", text yields the duplicate error, while the front end's
      // value skips index 0 and is read as a block.
      if (!ctx.from_text && shadowed[i]) continue;
      if (tag) {
        return Error{"duplicate field `" + std::string(kTag) + "`", ctx.at(m.key_after)};
      }
      tag = &m.value;
      // Decoding the tag inside the loop lets the first problem in member order win: an unknown
      // kind is reported ahead of a broken member after it, but not ahead of one before it.
      if (auto e = decode_kind(m.value, kind, ctx)) return e;
    } else if (holds_syntax_error(m.value)) {
      return json::syntax_error_at(ctx);
    }
  }
  // Tested before the missing tag, since the part cut off might have held it.
  if (v.truncated) return json::syntax_error_at(ctx);
  if (!tag) return missing_tag(v, ctx);
  return decode_fields(v, kind, out, ctx);
}

Outcome decode_array(const Value& v, Removal& out, const Context& ctx) {
  const auto& items = v.items();
  if (items.empty()) {
    if (v.truncated) return json::syntax_error_at(ctx);
    return missing_tag(v, ctx);
  }
  RemovalKind kind = RemovalKind::Trash;
  if (auto e = decode_kind(items.front(), kind, ctx)) return e;
  // The elements after the tag are read whole before any field is decoded.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (holds_syntax_error(items[i])) return json::syntax_error_at(ctx);
  }
  if (v.truncated) return json::syntax_error_at(ctx);

  const std::size_t given = items.size() - 1;
  const std::size_t count = field_count(kind);
  // Takes at most count elements and stays within the array. For ["trash","/a","/b"], given is 2
  // and count is 1, so only "/a" is decoded and the length error below follows.
  Value fields = Value::array(
      std::vector<Value>(items.begin() + 1, items.begin() + 1 + std::min(given, count)));
  // The slice is a new value, so it takes over the array's positions, which errors such as the one
  // below are placed by.
  fields.start = v.start;
  fields.end = v.end;
  fields.before = v.before;
  if (auto e = decode_fields(fields, kind, out, ctx)) return e;
  if (given > count) {
    return Error{"invalid length " + std::to_string(given) + ", expected " + std::to_string(count) +
                     (count == 1 ? " element" : " elements") + " in sequence",
                 ctx.at(v.end)};
  }
  return std::nullopt;
}

}  // namespace

void write(json::Writer& w, const Removal& r) {
  w.begin_object();
  // kind() casts the variant's index, so the alternatives in Removal must stay in RemovalKind's
  // order. Removal::trash("/a") becomes {"kind":"trash","path":"/a"}.
  w.field("kind", r.kind());
  // The kind's fields follow the tag in the same object.
  std::visit([&w](const auto& value) { json::write_members(w, value, fields_of(value)); }, r.value);
  w.end_object();
}

void write(json::Writer& w, const RemovalPlan& p) {
  w.begin_object();
  w.field("removal", p.removal);
  w.field("summary", p.summary);
  w.field("changes", p.changes);
  w.field("recovery", p.recovery);
  w.end_object();
}

std::string serialize_removal_plan(const RemovalPlan& plan) {
  return json::encode_compact(plan);
}

json::Outcome decode(const json::Value& v, Removal& out, const json::Context& ctx) {
  if (v.kind() == Kind::Invalid) return json::syntax_error_at(ctx);
  if (v.is_object()) return decode_object(v, out, ctx);
  if (v.is_array()) return decode_array(v, out, ctx);
  return json::invalid_type(v, "internally tagged enum Removal", ctx);
}

Result<Removal, std::string> deserialize_removal(const json::Value& v) {
  auto decoded = json::decode_value<Removal>(v);
  if (!decoded) return Err{decoded.error().to_string()};
  return std::move(decoded).value();
}

}  // namespace velorin
