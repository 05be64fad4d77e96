/*
 * Writes the settings as JSON and reads them back from files or from the front end. Field lists
 * drive both directions, and the compact and indented forms differ only in how the Writer is set
 * up.
 */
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
  // Reached only by a value outside the enumerators, which counts as switched off.
  return false;
}

namespace {

constexpr auto kNotifyFields = [](auto& n, auto&& field) {
  field("findings", n.findings);
  field("quota", n.quota);
  field("updates", n.updates);
};

// Passes a single record to the shared template, so a key added there is both written and required
// here without further changes.
constexpr auto kSettingsFields = [](auto& s, auto&& field) { for_each_settings_field(field, s); };

}  // namespace

void write(json::Writer& w, const Notify& n) {
  json::write_fields(w, n, kNotifyFields);
}

void write(json::Writer& w, const Settings& s) {
  json::write_fields(w, s, kSettingsFields);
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
  return json::decode_fields("struct Notify", v, out, kNotifyFields, ctx);
}

json::Outcome decode(const json::Value& v, Settings& out, const json::Context& ctx) {
  return json::decode_fields("struct Settings", v, out, kSettingsFields, ctx);
}

namespace {

// Shared by the three readers below; it reduces the decoder's error to its text, because callers
// get a string and not a json::Error.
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
