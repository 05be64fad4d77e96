/*
 * Writes and decodes approvals through one shared field list, so both directions agree on the keys
 * and their order. Reading the whole map runs under a memory limit computed from the length of the
 * text.
 */
#include "records/approval.h"

#include "base/decode_within.h"
#include "base/parse_limit.h"

namespace velorin {

namespace {

// `a` is generic because writing passes a const Approval and decoding a mutable one.
constexpr auto kApprovalFields = [](auto& a, auto&& field) {
  field("hash", a.hash);
  field("validatedAt", a.validated_at);
  // Absent, null, or left off the end of the array form: no note.
  field("note", a.note, json::Presence::Defaulted);
};

}  // namespace

void write(json::Writer& w, const Approval& a) {
  json::write_fields(w, a, kApprovalFields);
}

json::Outcome decode(const json::Value& v, Approval& out, const json::Context& ctx) {
  return json::decode_fields("struct Approval", v, out, kApprovalFields, ctx);
}

std::string encode_validations(const Validations& validations) {
  return json::encode_pretty(validations);
}

Result<Validations, json::Error> decode_validations(std::string_view text) {
  return decode_within<Validations>(text, own_file_memory_limit(text.size()));
}

}  // namespace velorin
