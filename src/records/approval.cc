#include "records/approval.h"

namespace velorin {

void write(json::Writer& w, const Approval& a) {
  w.begin_object();
  w.field("hash", a.hash);
  w.field("validatedAt", a.validated_at);
  w.field("note", a.note);
  w.end_object();
}

json::Outcome decode(const json::Value& v, Approval& out, const json::Context& ctx) {
  json::StructDecoder d("struct Approval");
  d.required("hash", out.hash);
  d.required("validatedAt", out.validated_at);
  // Absent, null, or left off the end of the array form: no note.
  d.defaulted("note", out.note);
  return d.run(v, ctx);
}

std::string encode_validations(const Validations& validations) {
  return json::encode_pretty(validations);
}

Result<Validations, json::Error> decode_validations(std::string_view text) {
  return json::decode_text<Validations>(text);
}

}  // namespace velorin
