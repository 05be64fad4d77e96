#pragma once

// Records that list their fields once, for writing and for decoding:
//
//   constexpr auto kNoteFields = [](auto& n, auto&& field) {
//     field("text", n.text);
//     field("seenAt", n.seen_at, json::Presence::Optional);
//   };
//   void write(json::Writer& w, const Note& n) { json::write_fields(w, n, kNoteFields); }
//   json::Outcome decode(const json::Value& v, Note& n, const json::Context& c) {
//     return json::decode_fields("struct Note", v, n, kNoteFields, c);
//   }
//
// The list's order is the written order of the keys and the order of the
// values in the array form. A field is required unless its entry says
// otherwise (see StructDecoder for what each presence accepts); an Omitted
// field is left out of the written object while it holds nothing.

#include <string>
#include <string_view>
#include <utility>

#include "base/json/decoders.h"
#include "base/json/writer.h"

namespace velorin::json {

using Presence = StructDecoder::Presence;

// Writes every field as a member of the object being written, in the list's
// order (for a record whose object holds other members too).
template <class Record, class Fields>
void write_members(Writer& w, const Record& record, const Fields& fields) {
  fields(record,
         [&w](std::string_view key, const auto& value, Presence presence = Presence::Required) {
           if constexpr (requires { value.has_value(); }) {
             if (presence == Presence::Omitted && !value.has_value()) return;
           }
           w.field(key, value);
         });
}

// Writes the record as an object: every field, in the list's order.
template <class Record, class Fields>
void write_fields(Writer& w, const Record& record, const Fields& fields) {
  w.begin_object();
  write_members(w, record, fields);
  w.end_object();
}

// Decodes the record from an object or an array; `expecting` names it in
// messages ("struct Note").
template <class Record, class Fields>
Outcome decode_fields(std::string expecting, const Value& v, Record& out, const Fields& fields,
                      const Context& ctx) {
  StructDecoder d(std::move(expecting));
  fields(out, [&d](std::string_view key, auto& value, Presence presence = Presence::Required) {
    d.custom(
        key, [&value](const Value& item, const Context& c) { return decode(item, value, c); },
        presence);
  });
  return d.run(v, ctx);
}

}  // namespace velorin::json
