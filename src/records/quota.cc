/*
 * Writes the quota records as JSON and reads the history back. Windows, accounts and the snapshot
 * are only written, while a point goes both ways and so has a shared field list. The same point
 * form serves the snapshot sent to the page and the history file.
 */
#include "records/quota.h"

#include "base/decode_within.h"
#include "base/parse_limit.h"

namespace velorin {

namespace {

// Changing a key here changes the file and the page's data together, and history saved under the
// old key of a required field would no longer decode.
constexpr auto kQuotaPointFields = [](auto& p, auto&& field) {
  field("provider", p.provider);
  field("id", p.id);
  field("observedAt", p.observed_at);
  field("usedPercent", p.used_percent);
  // Defaulted lets a point without this key decode; the four fields above lack it and must be
  // present.
  field("resetsAt", p.resets_at, json::Presence::Defaulted);
};

}  // namespace

void write(json::Writer& w, const QuotaWindow& v) {
  w.begin_object();
  w.field("provider", v.provider);
  w.field("id", v.id);
  w.field("label", v.label);
  w.field("usedPercent", v.used_percent);
  w.field("resetsAt", v.resets_at);
  w.field("durationMinutes", v.duration_minutes);
  w.end_object();
}

void write(json::Writer& w, const QuotaAccount& v) {
  w.begin_object();
  w.field("provider", v.provider);
  w.field("email", v.email);
  w.field("plan", v.plan);
  w.end_object();
}

void write(json::Writer& w, const QuotaPoint& v) {
  json::write_fields(w, v, kQuotaPointFields);
}

void write(json::Writer& w, const QuotaSnapshot& v) {
  w.begin_object();
  w.field("windows", v.windows);
  w.field("accounts", v.accounts);
  w.field("history", v.history);
  w.field("codexError", v.codex_error);
  w.field("claudeError", v.claude_error);
  w.field("missing", v.missing);
  w.field("historyError", v.history_error);
  w.field("refreshedAt", v.refreshed_at);
  w.end_object();
}

json::Outcome decode(const json::Value& v, QuotaPoint& out, const json::Context& ctx) {
  return json::decode_fields("struct QuotaPoint", v, out, kQuotaPointFields, ctx);
}

std::string encode_quota_history(const std::vector<QuotaPoint>& history) {
  return json::encode_compact(history);
}

// The memory limit follows from the text's own length, so a longer history is measured against its
// own size.
Result<std::vector<QuotaPoint>, json::Error> parse_quota_history(std::string_view text) {
  return decode_within<std::vector<QuotaPoint>>(text, own_file_memory_limit(text.size()));
}

}  // namespace velorin
