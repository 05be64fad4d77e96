#include "records/settings.h"

namespace velorin {

bool Notify::is_on(Topic topic) const {
  switch (topic) {
    case Topic::Findings:
      return findings;
    case Topic::Quota:
      return quota;
    case Topic::Updates:
      return updates;
  }
  return false;
}

void write(json::Writer& w, const Notify& n) {
  w.begin_object();
  w.field("findings", n.findings);
  w.field("quota", n.quota);
  w.field("updates", n.updates);
  w.end_object();
}

void write(json::Writer& w, const Settings& s) {
  w.begin_object();
  w.field("velorinCode", s.velorin_code);
  w.field("roots", s.roots);
  w.field("harnessPath", s.harness_path);
  w.field("scanIntervalMinutes", s.scan_interval_minutes);
  w.field("notify", s.notify);
  w.field("theme", s.theme);
  w.field("palette", s.palette);
  w.field("fonts", s.fonts);
  w.field("hiddenProviders", s.hidden_providers);
  w.field("language", s.language);
  w.field("setupDone", s.setup_done);
  w.end_object();
}

void write_settings_compact(const Settings& s, std::string& out) {
  json::Writer w(out);
  write(w, s);
}

void write_settings_pretty(const Settings& s, std::string& out, std::string_view indent) {
  json::Writer w(out, indent);
  write(w, s);
}

json::Outcome decode(const json::Value& v, Notify& out, const json::Context& ctx) {
  json::StructDecoder d("struct Notify");
  d.required("findings", out.findings);
  d.required("quota", out.quota);
  d.required("updates", out.updates);
  return d.run(v, ctx);
}

json::Outcome decode(const json::Value& v, Settings& out, const json::Context& ctx) {
  json::StructDecoder d("struct Settings");
  d.required("velorinCode", out.velorin_code);
  d.required("roots", out.roots);
  d.required("harnessPath", out.harness_path);
  d.required("scanIntervalMinutes", out.scan_interval_minutes);
  d.required("notify", out.notify);
  d.required("theme", out.theme);
  d.required("palette", out.palette);
  d.required("fonts", out.fonts);
  d.required("hiddenProviders", out.hidden_providers);
  d.required("language", out.language);
  d.required("setupDone", out.setup_done);
  return d.run(v, ctx);
}

namespace {

template <class T>
Result<T, std::string> from_front_end(const json::Value& v) {
  auto decoded = json::decode_value<T>(v);
  if (!decoded) return Err{decoded.error().to_string()};
  return std::move(decoded).value();
}

}  // namespace

Result<Settings, std::string> settings_from_value(const json::Value& v) {
  return from_front_end<Settings>(v);
}

Result<Topic, std::string> topic_from_value(const json::Value& v) {
  return from_front_end<Topic>(v);
}

Result<Host, std::string> host_from_value(const json::Value& v) {
  return from_front_end<Host>(v);
}

}  // namespace velorin
