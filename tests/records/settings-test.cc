/*
 * Covers the settings record in both directions: writing it in compact and indented form, and
 * reading it from values sent by the front end. Two records carry most of the tests, the default
 * one and a sample that differs from it in every field. Error cases take the default object,
 * change one key and compare the exact message, so only that change can be the cause. Decoding
 * checks types and names only; out-of-range intervals and blank entries pass through as they are.
 */
#include "records/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

// Serves twice: as the expected output for a default record and as the valid object that
// settings_with alters. Changing a default therefore means changing this text.
constexpr const char* kDefaultCompact =
    R"({"velorinCode":false,"roots":[],"harnessPath":"","scanIntervalMinutes":15,)"
    R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"system",)"
    R"("palette":"warm","fonts":"geist","hiddenProviders":[],"language":"system",)"
    R"("setupDone":false})";

// Since no field keeps its default, a field that the writer or reader forgets shows up as a
// difference when the record is read back.
Settings sample() {
  Settings s;
  s.velorin_code = true;
  s.roots = {"~/code", "/srv/work"};
  s.harness_path = "~/harness";
  s.scan_interval_minutes = 30;
  // The order is findings, quota, updates, so quota is the one switched off.
  s.notify = Notify{true, false, true};
  s.theme = Theme::Dark;
  s.palette = Palette::Sumi;
  s.fonts = Fonts::Inter;
  s.hidden_providers = {"codex"};
  s.language = Language::Es;
  s.setup_done = true;
  return s;
}

// A text that does not parse marks the test as failed but does not stop it; a default value is
// returned so that the caller can carry on. The stopping kind of assertion cannot be used in a
// function that returns a value.
json::Value parse_value(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

TEST(SettingsTest, DefaultRecordCompactForm) {
  std::string out;
  write_settings_compact(Settings{}, out);
  EXPECT_EQ(out, kDefaultCompact);
}

TEST(SettingsTest, IndentedFormKeepsEmptyListsOnTheKeyLine) {
  Settings s = sample();
  // Empties one list and leaves the other with an entry, so one output shows both layouts: "[]" on
  // the key's line, and one entry per line.
  s.roots.clear();
  std::string out;
  // The last argument is the indent for one level; members of notify sit two levels deep and so
  // get four spaces.
  write_settings_pretty(s, out, "  ");
  EXPECT_EQ(out,
            "{\n"
            "  \"velorinCode\": true,\n"
            "  \"roots\": [],\n"
            "  \"harnessPath\": \"~/harness\",\n"
            "  \"scanIntervalMinutes\": 30,\n"
            "  \"notify\": {\n"
            "    \"findings\": true,\n"
            "    \"quota\": false,\n"
            "    \"updates\": true\n"
            "  },\n"
            "  \"theme\": \"dark\",\n"
            "  \"palette\": \"sumi\",\n"
            "  \"fonts\": \"inter\",\n"
            "  \"hiddenProviders\": [\n"
            "    \"codex\"\n"
            "  ],\n"
            "  \"language\": \"es\",\n"
            "  \"setupDone\": true\n"
            "}");
}

TEST(SettingsTest, FrontEndObjectAndArrayFormsReadBackTheRecord) {
  std::string compact;
  write_settings_compact(sample(), compact);
  auto from_map = settings_from_value(parse_value(compact));
  ASSERT_TRUE(from_map.ok()) << from_map.error();
  EXPECT_EQ(*from_map, sample());

  // The same record by position: elements follow the key order of the object form, and the nested
  // notify may be an array as well.
  auto from_seq = settings_from_value(parse_value(
      R"([true,["~/code","/srv/work"],"~/harness",30,[true,false,true],"dark","sumi","inter",)"
      R"(["codex"],"es",true])"));
  ASSERT_TRUE(from_seq.ok()) << from_seq.error();
  EXPECT_EQ(*from_seq, sample());
}

// The default record's object with one key replaced (or removed when the
// replacement is empty).
json::Value settings_with(std::string_view key, std::string_view replacement) {
  json::Value object = parse_value(kDefaultCompact);
  // A reference, so that edits below change the object that is returned, not a copy.
  auto& members = object.members();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->key != key) continue;
    if (replacement.empty()) {
      // Erasing invalidates the iterator, which is harmless only because the function returns
      // before the loop would advance it.
      members.erase(it);
    } else {
      it->value = parse_value(replacement);
    }
    return object;
  }
  // Reached only for a key that the default object lacks, such as "velorinPath"; it is added,
  // which gives a test an unknown key.
  object.add(std::string(key), parse_value(replacement));
  return object;
}

TEST(SettingsTest, FrontEndErrorTexts) {
  struct Case {
    std::string_view key;
    std::string_view value;  // empty: the key is removed
    std::string_view error;
  };
  // A nested array that is too short names the struct and its size, while one that is too long
  // only asks for fewer elements. The interval is limited by its type alone: 4294967296 is one
  // past the u32 maximum. Enums accept a string or a map with a single key, so both {} and a map
  // of two keys fail with the same message. Null is not read as a default for the fields tried
  // here.
  const std::vector<Case> cases = {
      {"notify", "", "missing field `notify`"},
      {"setupDone", "", "missing field `setupDone`"},
      {"notify", R"({"findings":true,"updates":true})", "missing field `quota`"},
      {"notify", "5", "invalid type: integer `5`, expected struct Notify"},
      {"notify", "[true,false]", "invalid length 2, expected struct Notify with 3 elements"},
      {"notify", "[true,false,true,true]", "invalid length 4, expected fewer elements in array"},
      {"notify", R"({"findings":true,"quota":null,"updates":true})",
       "invalid type: null, expected a boolean"},
      {"scanIntervalMinutes", "7.5", "invalid type: floating point `7.5`, expected u32"},
      {"scanIntervalMinutes", "-1", "invalid value: integer `-1`, expected u32"},
      {"scanIntervalMinutes", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"scanIntervalMinutes", R"("15")", "invalid type: string \"15\", expected u32"},
      {"velorinCode", R"("yes")", "invalid type: string \"yes\", expected a boolean"},
      {"velorinCode", "null", "invalid type: null, expected a boolean"},
      {"harnessPath", "false", "invalid type: boolean `false`, expected a string"},
      {"roots", R"("~/code")", "invalid type: string \"~/code\", expected a sequence"},
      {"roots", R"(["~/code",null])", "invalid type: null, expected a string"},
      {"hiddenProviders", "{}", "invalid type: map, expected a sequence"},
      {"theme", R"("Dark")", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"palette", R"("teal")",
       "unknown variant `teal`, expected one of `warm`, `neutral`, `slate`, `sumi`"},
      {"fonts", R"("mono")",
       "unknown variant `mono`, expected one of `geist`, `atkinson`, `inter`"},
      {"language", "null", "invalid type: null, expected string or map"},
      {"language", "[]", "invalid type: sequence, expected string or map"},
      {"theme", R"({"dark":null,"light":null})",
       "invalid value: map, expected map with a single key"},
      {"theme", "{}", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto decoded = settings_from_value(settings_with(c.key, c.value));
    ASSERT_FALSE(decoded.ok()) << c.key << " = " << c.value;
    // Key and value are added to the failure text, since many rows share the same kind of message.
    EXPECT_EQ(decoded.error(), c.error) << c.key << " = " << c.value;
  }
}

// Reading is lenient on purpose about values that have the right type: an interval of 0 or 5000,
// blank roots and an unknown key are all accepted.
TEST(SettingsTest, FrontEndAcceptsWhatNormalisationCorrectsLater) {
  struct Case {
    std::string_view key;
    std::string_view value;
  };
  const std::vector<Case> cases = {
      {"scanIntervalMinutes", "0"},  {"scanIntervalMinutes", "5000"}, {"velorinPath", R"("~/old")"},
      {"theme", R"({"dark":null})"}, {"roots", R"(["  ", ""])"},
  };
  for (const auto& c : cases) {
    auto decoded = settings_from_value(settings_with(c.key, c.value));
    EXPECT_TRUE(decoded.ok()) << c.key << " = " << c.value << ": " << decoded.error();
  }
  // The number arrives unchanged at 5000; decoding does not clamp it.
  EXPECT_EQ(
      settings_from_value(settings_with("scanIntervalMinutes", "5000"))->scan_interval_minutes,
      5000u);
  // The map form of an enum, with its name as the key and null as the value, gives the same result
  // as the plain string.
  EXPECT_EQ(settings_from_value(settings_with("theme", R"({"dark":null})"))->theme, Theme::Dark);
}

TEST(SettingsTest, FirstErrorInTheObjectWinsOverMissingKeys) {
  // The object starts out without notify, and two more faults are added below, so three problems
  // compete for one message.
  json::Value v = settings_with("notify", "");
  // theme comes before palette in the object and is reported first; the
  // absent notify is only checked after the whole object.
  for (auto& m : v.members()) {
    // Values are replaced in place, which keeps the order of the keys, and the outcome depends on
    // that order.
    if (m.key == "theme") m.value = json::Value::string("Dark");
    if (m.key == "palette") m.value = json::Value::integer(3);
  }
  auto decoded = settings_from_value(v);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), "unknown variant `Dark`, expected one of `system`, `light`, `dark`");
}

TEST(SettingsTest, WholeValueErrorTexts) {
  struct Case {
    std::string_view value;
    std::string_view error;
  };
  // As a whole, the record needs exactly 11 elements in array form: 10 lacks the last one, and 12
  // is refused instead of having its extra element ignored.
  const std::vector<Case> cases = {
      {R"([false,[],"",15,[true,true,true],"system","warm","geist",[],"system"])",
       "invalid length 10, expected struct Settings with 11 elements"},
      {R"([false,[],"",15,[true,true,true],"system","warm","geist",[],"system",false,1])",
       "invalid length 12, expected fewer elements in array"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
      {"null", "invalid type: null, expected struct Settings"},
  };
  for (const auto& c : cases) {
    json::Value v = parse_value(c.value);
    auto decoded = settings_from_value(v);
    ASSERT_FALSE(decoded.ok()) << c.value;
    EXPECT_EQ(decoded.error(), c.error) << c.value;
  }
}

// Topics and hosts also arrive on their own, outside a settings object, and follow the same rules
// for enums: exact case, and a string or a single-key map.
TEST(SettingsTest, TopicAndHostFromTheFrontEnd) {
  auto quota = topic_from_value(json::Value::string("quota"));
  ASSERT_TRUE(quota.ok());
  EXPECT_EQ(*quota, Topic::Quota);
  EXPECT_TRUE(Notify({true, false, true}).is_on(Topic::Findings));
  // Uses the decoded topic to look up the second flag, which is false, while the topic above reads
  // the first, which is true.
  EXPECT_FALSE(Notify({true, false, true}).is_on(*quota));

  auto codex = host_from_value(parse_value(R"({"codex":null})"));
  ASSERT_TRUE(codex.ok());
  EXPECT_EQ(*codex, Host::Codex);

  struct Case {
    std::string_view value;
    // Picks the decoder for the row: true for a topic, false for a host.
    bool topic;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {R"("Quota")", true,
       "unknown variant `Quota`, expected one of `findings`, `quota`, `updates`"},
      {"1", true, "invalid type: integer `1`, expected string or map"},
      {R"("Claude")", false, "unknown variant `Claude`, expected one of `claude`, `codex`, `omp`"},
      {"true", false, "invalid type: boolean `true`, expected string or map"},
      {R"({"omp":null,"codex":null})", false, "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    json::Value v = parse_value(c.value);
    // The error is read without checking for failure first, so each row must be one that fails to
    // decode. It is copied into a string because the result it comes from is a temporary that is
    // gone after this statement.
    std::string error = c.topic ? topic_from_value(v).error() : host_from_value(v).error();
    EXPECT_EQ(error, c.error) << c.value;
  }
}

}  // namespace
}  // namespace velorin
