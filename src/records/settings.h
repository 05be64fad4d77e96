#pragma once

// The user's whole configuration: the harness code switch and folder, the
// project roots, the scan interval, the notification switches, the look of
// the window and the message language.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"
#include "records/host.h"

namespace velorin {

enum class Theme { System, Light, Dark };
enum class Palette { Warm, Neutral, Slate, Sumi };
enum class Fonts { Geist, Atkinson, Inter };
enum class Language { System, En, Es };

// The topic of a notification; each names the Notify switch of that key.
enum class Topic { Findings, Quota, Updates };

// Which topics' desktop notifications are posted.
struct Notify {
  bool findings = true;
  bool quota = true;
  bool updates = true;

  bool is_on(Topic topic) const;
  bool operator==(const Notify&) const = default;
};

struct Settings {
  bool velorin_code = false;
  std::vector<std::string> roots;
  std::string harness_path;
  std::uint32_t scan_interval_minutes = 15;
  Notify notify;
  Theme theme = Theme::System;
  Palette palette = Palette::Warm;
  Fonts fonts = Fonts::Geist;
  std::vector<std::string> hidden_providers;
  Language language = Language::System;
  bool setup_done = false;

  bool operator==(const Settings&) const = default;
};

// Every key of the settings with the member that holds it, in declaration
// order. Given several records with the settings' member names (Settings,
// and its file form Partial), `field` gets each key's member of all of them
// at once: field("roots", a.roots, b.roots).
template <class Field, class... Records>
void for_each_settings_field(Field&& field, Records&... records) {
  field("velorinCode", records.velorin_code...);
  field("roots", records.roots...);
  field("harnessPath", records.harness_path...);
  field("scanIntervalMinutes", records.scan_interval_minutes...);
  field("notify", records.notify...);
  field("theme", records.theme...);
  field("palette", records.palette...);
  field("fonts", records.fonts...);
  field("hiddenProviders", records.hidden_providers...);
  field("language", records.language...);
  field("setupDone", records.setup_done...);
}

// JSON forms. The writers put every key, in declaration order; nothing they
// are given can make them fail.
void write(json::Writer& w, const Notify& n);
void write(json::Writer& w, const Settings& s);
void write_settings_compact(const Settings& s, std::string& out);
void write_settings_pretty(const Settings& s, std::string& out, std::string_view indent);

// Decoders shared by files and the front end: every key required, an array
// of the values in declaration order accepted in place of the object.
json::Outcome decode(const json::Value& v, Notify& out, const json::Context& ctx);
json::Outcome decode(const json::Value& v, Settings& out, const json::Context& ctx);

// The front end's arguments: the `settings` record (an object, or an array
// of the values in field order), a notification topic and an agent. The
// error is the text shown to the page.
Result<Settings, std::string> settings_from_value(const json::Value& v);
Result<Topic, std::string> topic_from_value(const json::Value& v);
Result<Host, std::string> host_from_value(const json::Value& v);

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<Theme> {
  static constexpr std::array<std::string_view, 3> names = {"system", "light", "dark"};
};
template <>
struct EnumNames<Palette> {
  static constexpr std::array<std::string_view, 4> names = {"warm", "neutral", "slate", "sumi"};
};
template <>
struct EnumNames<Fonts> {
  static constexpr std::array<std::string_view, 3> names = {"geist", "atkinson", "inter"};
};
template <>
struct EnumNames<Language> {
  static constexpr std::array<std::string_view, 3> names = {"system", "en", "es"};
};
template <>
struct EnumNames<Topic> {
  static constexpr std::array<std::string_view, 3> names = {"findings", "quota", "updates"};
};
}  // namespace velorin::json
