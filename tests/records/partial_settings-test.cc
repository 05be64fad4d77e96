/*
 * Feeds settings texts to the partial reader and checks which fields come out set, or which
 * message and line an invalid text gives. A field that is absent or null stays unset, and unknown
 * keys are skipped. The reader returns values as they stand in the text, and a text with any error
 * gives no settings at all.
 */
#include "records/partial_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(PartialSettingsTest, EveryKeyGiven) {
  // Values pass through unchanged: blanks around a root, an empty root, a repeated provider and an
  // interval of 100000 are all kept. The theme is given as an object with one null value, which
  // reads the same as the plain name. Unknown keys, at the top and inside notify, are dropped
  // whatever they hold.
  auto p = read_partial_settings(R"({
  "roots": [" ~/code ", ""],
  "velorinCode": true,
  "harnessPath": "~/harness",
  "velorinPath": "~/old",
  "scanIntervalMinutes": 100000,
  "notify": {"updates": false, "extra": [1, {"a": null}], "quota": true, "findings": false},
  "theme": {"dark": null},
  "palette": "slate",
  "fonts": "atkinson",
  "hiddenProviders": ["codex", "claude", "codex"],
  "language": "en",
  "setupDone": false,
  "model": {"nested": [true, false]}
}
)");
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  Partial expected;
  expected.roots = std::vector<std::string>{" ~/code ", ""};
  expected.velorin_code = true;
  expected.harness_path = "~/harness";
  expected.velorin_path = "~/old";
  expected.scan_interval_minutes = 100000;
  expected.notify = Notify{false, true, false};
  expected.theme = Theme::Dark;
  expected.palette = Palette::Slate;
  expected.fonts = Fonts::Atkinson;
  expected.hidden_providers = std::vector<std::string>{"codex", "claude", "codex"};
  expected.language = Language::En;
  expected.setup_done = false;
  EXPECT_EQ(*p, expected);
}

TEST(PartialSettingsTest, NothingGiven) {
  // Includes the list form with twelve nulls, one for each field, which means the same as an empty
  // object.
  const std::vector<std::string_view> texts = {
      "{}",
      " \t\r\n{}\n",
      R"({"roots":null,"velorinCode":null,"harnessPath":null,"velorinPath":null,)"
      R"("scanIntervalMinutes":null,"notify":null,"theme":null,"palette":null,"fonts":null,)"
      R"("hiddenProviders":null,"language":null,"setupDone":null})",
      "[null,null,null,null,null,null,null,null,null,null,null,null]",
      R"({"unknown": [1, 2.5, "x", {"y": null}]})",
  };
  for (auto text : texts) {
    auto p = read_partial_settings(text);
    ASSERT_TRUE(p.ok()) << text << ": " << p.error().to_string();
    EXPECT_EQ(*p, Partial{}) << text;
  }
}

TEST(PartialSettingsTest, OnlyTheLegacyKey) {
  // The old key fills its own field and is not moved to harness_path.
  auto p = read_partial_settings(R"({"velorinPath": "/srv/harness"})");
  ASSERT_TRUE(p.ok());
  Partial expected;
  expected.velorin_path = "/srv/harness";
  EXPECT_EQ(*p, expected);
}

TEST(PartialSettingsTest, ArrayFormTakesTheFileOrder) {
  // Elements are matched by position, so a null holds the place of a field that is not given. The
  // third element is harnessPath, and "~/old" in the fourth is velorinPath. The same holds inside
  // notify, where the middle value is quota.
  auto p = read_partial_settings(
      R"([["/a"],false,null,"~/old",0,[true,false,true],"light",null,null,null,"es",true])");
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  Partial expected;
  expected.roots = std::vector<std::string>{"/a"};
  expected.velorin_code = false;
  expected.velorin_path = "~/old";
  expected.scan_interval_minutes = 0;
  expected.notify = Notify{true, false, true};
  expected.theme = Theme::Light;
  expected.language = Language::Es;
  expected.setup_done = true;
  EXPECT_EQ(*p, expected);
}

// Invalid texts: the reader's message and the line where decoding stopped.
TEST(PartialSettingsTest, InvalidTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
    std::uint32_t line;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value", 1},
      {"null", "invalid type: null, expected struct Partial", 1},
      {"\"settings\"", "invalid type: string \"settings\", expected struct Partial", 1},
      {"{\n  \"theme\": null,\n  \"theme\": \"dark\"\n}", "duplicate field `theme`", 3},
      {"{\n  \"notify\": {\n    \"findings\": false\n  },\n  \"theme\": \"dark\"\n}",
       "missing field `quota`", 4},
      {"{\n  \"notify\": {\"findings\": true, \"quota\": true, \"quota\": true}\n}",
       "duplicate field `quota`", 2},
      {"{\"notify\": {\"findings\": null, \"quota\": true, \"updates\": true}}",
       "invalid type: null, expected a boolean", 1},
      {"{\n\n  \"scanIntervalMinutes\": 15.0\n}",
       "invalid type: floating point `15.0`, expected u32", 3},
      {"{\"scanIntervalMinutes\": -5}", "invalid value: integer `-5`, expected u32", 1},
      {"{\"scanIntervalMinutes\": 4294967296}", "invalid value: integer `4294967296`, expected u32",
       1},
      {"{\n  \"theme\": \"Dark\"\n}",
       "unknown variant `Dark`, expected one of `system`, `light`, `dark`", 2},
      {"{\n  \"theme\":\n    1\n}", "expected value", 3},
      {"{\"language\": \"fr\"}", "unknown variant `fr`, expected one of `system`, `en`, `es`", 1},
      {"{\n  \"roots\": [\"/a\", null]\n}", "invalid type: null, expected a string", 2},
      {"{\n  \"roots\":\n  \"/a\"\n}", "invalid type: string \"/a\", expected a sequence", 3},
      {"{\"velorinCode\": \"true\"}", "invalid type: string \"true\", expected a boolean", 1},
      {"{\"velorinCode\": 1}", "invalid type: integer `1`, expected a boolean", 1},
      {"{\n  \"model\": [1, 2,]\n}", "", 2},  // the reader's own syntax message
      {"{}\nx", "trailing characters", 2},
      {"[null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 11, expected struct Partial with 12 elements", 1},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null]", "trailing characters",
       1},
  };
  for (const auto& c : cases) {
    auto p = read_partial_settings(c.text);
    ASSERT_FALSE(p.ok()) << c.text;
    // An empty message in a case means that only the line is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(p.error().message, c.message) << c.text;
    }
    EXPECT_EQ(p.error().position.line, c.line) << c.text;
  }
}

TEST(PartialSettingsTest, AnErrorAfterGoodFieldsDiscardsThemAll) {
  auto p =
      read_partial_settings(R"({"theme": "dark", "roots": ["/a"], "notify": {"findings": false}})");
  ASSERT_FALSE(p.ok());
  // Column 64 is the brace that closes notify. Theme and roots were already read by then, yet the
  // caller gets only the error.
  EXPECT_EQ(p.error().to_string(), "missing field `quota` at line 1 column 64");
}

TEST(PartialSettingsTest, NestingBeyondTheLimitIsInvalid) {
  // The object itself is the first level.
  std::string deep = "{\"ignored\": " + std::string(127, '[') + std::string(127, ']') + "}";
  // The object and 127 lists make 128 levels, the deepest text accepted. The limit counts inside
  // an ignored value too.
  EXPECT_TRUE(read_partial_settings(deep).ok());
  // One more list makes 129 levels.
  std::string deeper = "{\"ignored\": " + std::string(128, '[') + std::string(128, ']') + "}";
  auto p = read_partial_settings(deeper);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().position.line, 1u);
}

}  // namespace
}  // namespace velorin
