/*
 * Checks how the JSON arguments of a command become typed values, and the exact text of the error
 * when they don't. A JSON text is parsed, wrapped together with a command name, and read through
 * one accessor; the simple kinds are then flattened to a string so that a single table can compare
 * values and errors alike. Settings and removals have tests of their own, since they are decoded
 * as whole records. The error texts are part of what is checked, so rewording one in the reader
 * breaks these tests.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

// A text that does not parse marks the test as failed and yields a default value, so the caller
// goes on without dereferencing a failed result.
json::Value args_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// Reads one argument and gives the value as compact JSON, or the error.
using Reader = std::function<std::string(const Arguments&)>;

// The prefix keeps the two outcomes apart even when a string value reads like an error message.
// Values are encoded as JSON, so the text " x " keeps its spaces and quotes, and an empty optional
// shows as null.
template <class T>
std::string shown(const ArgResult<T>& r) {
  return r ? "value " + json::encode_compact(*r) : "error " + r.error();
}

TEST(Arguments, ReadsEachKindOrNamesCommandAndKey) {
  const Reader text = [](const Arguments& a) { return shown(a.text("path")); };
  const Reader optional_text = [](const Arguments& a) { return shown(a.optional_text("note")); };
  const Reader list = [](const Arguments& a) { return shown(a.text_list("ids")); };
  const Reader boolean = [](const Arguments& a) { return shown(a.boolean("appData")); };
  const Reader count = [](const Arguments& a) { return shown(a.count("cols")); };
  const Reader optional_boolean = [](const Arguments& a) {
    return shown(a.optional_boolean("paced"));
  };
  const Reader large_count = [](const Arguments& a) { return shown(a.large_count("bytes")); };
  const Reader host = [](const Arguments& a) { return shown(a.host("host")); };
  const Reader topic = [](const Arguments& a) { return shown(a.topic("topic")); };

  // The table points at the readers above instead of copying them, so they have to be declared
  // before it and outlive it.
  struct Case {
    const char* command;
    const char* args;
    const Reader* reader;
    std::string want;
  };
  // Absent and null differ by accessor. For a required key, absence is a missing key while null is
  // a wrong type; for an optional one both give the empty value, or false for a boolean. A number
  // outside the range is an invalid value, not an invalid type: 65535 is the last one that fits
  // u16, so 70000 and -1 fail. 4294967296 is 2 to the power of 32, one more than 32 bits hold, so
  // it shows that the byte count is read wider than that.
  const Case cases[] = {
      {"read_text", R"({"path":"/tmp/a b"})", &text, R"(value "/tmp/a b")"},
      {"read_text", R"({})", &text, "error command `read_text` missing required key `path`"},
      {"read_text", R"({"path":5})", &text,
       "error invalid args `path` for command `read_text`: invalid type: integer `5`, expected a "
       "string"},
      {"validate", R"({"ids":["a"]})", &optional_text, "value null"},
      {"validate", R"({"note":null})", &optional_text, "value null"},
      {"validate", R"({"note":" x "})", &optional_text, R"(value " x ")"},
      {"validate", R"({"note":false})", &optional_text,
       "error invalid args `note` for command `validate`: invalid type: boolean `false`, "
       "expected a string"},
      {"validate", R"({"ids":["a","b"]})", &list, R"(value ["a","b"])"},
      {"validate", R"({"note":"n"})", &list, "error command `validate` missing required key `ids`"},
      {"validate", R"({"ids":"a"})", &list,
       "error invalid args `ids` for command `validate`: invalid type: string \"a\", expected a "
       "sequence"},
      {"uninstall_app", R"({"appData":true})", &boolean, "value true"},
      {"uninstall_app", R"({"appData":null})", &boolean,
       "error invalid args `appData` for command `uninstall_app`: invalid type: null, expected a "
       "boolean"},
      {"uninstall_app", R"({})", &boolean,
       "error command `uninstall_app` missing required key `appData`"},
      {"sessions_resize", R"({"cols":0})", &count, "value 0"},
      {"sessions_resize", R"({"cols":65535})", &count, "value 65535"},
      {"sessions_resize", R"({"cols":70000})", &count,
       "error invalid args `cols` for command `sessions_resize`: invalid value: integer `70000`, "
       "expected u16"},
      {"sessions_resize", R"({"cols":-1})", &count,
       "error invalid args `cols` for command `sessions_resize`: invalid value: integer `-1`, "
       "expected u16"},
      {"sessions_start", R"({})", &optional_boolean, "value false"},
      {"sessions_start", R"({"paced":null})", &optional_boolean, "value false"},
      {"sessions_start", R"({"paced":true})", &optional_boolean, "value true"},
      {"sessions_start", R"({"paced":1})", &optional_boolean,
       "error invalid args `paced` for command `sessions_start`: invalid type: integer `1`, "
       "expected a boolean"},
      {"sessions_ack", R"({"bytes":4294967296})", &large_count, "value 4294967296"},
      {"sessions_ack", R"({"bytes":-1})", &large_count,
       "error invalid args `bytes` for command `sessions_ack`: invalid value: integer `-1`, "
       "expected u64"},
      {"sessions_ack", R"({})", &large_count,
       "error command `sessions_ack` missing required key `bytes`"},
      {"install_tool", R"({"host":"codex"})", &host, R"(value "codex")"},
      {"install_tool", R"({"host":"Claude"})", &host,
       "error invalid args `host` for command `install_tool`: unknown variant `Claude`, "
       "expected one of `claude`, `codex`, `omp`"},
      {"clear_notifications", R"({"topic":"quota"})", &topic, R"(value "quota")"},
      {"clear_notifications", R"({"topic":"news"})", &topic,
       "error invalid args `topic` for command `clear_notifications`: unknown variant `news`, "
       "expected one of `findings`, `quota`, `updates`"},
  };
  for (const auto& c : cases) {
    const json::Value args = args_of(c.args);
    // The command and its arguments are added to a failure, since the table's rows share this one
    // line.
    EXPECT_EQ((*c.reader)(Arguments(c.command, args)), c.want) << c.command << " " << c.args;
  }
}

TEST(Arguments, SettingsAsObjectOrArrayWithTheDecodersText) {
  const std::string whole =
      R"({"velorinCode":false,"roots":[],"harnessPath":"","scanIntervalMinutes":15,)"
      R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"dark",)"
      R"("palette":"warm","fonts":"geist","hiddenProviders":[],"language":"en","setupDone":true})";
  // The record is spliced in as raw text, so the decoder sees it nested under its key, just as in
  // a real request.
  const json::Value object = args_of(R"({"settings":)" + whole + "}");
  auto s = Arguments("save_settings", object).settings("settings");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->theme, Theme::Dark);

  // In the array form the position replaces the key: the eleven values follow the order of the
  // keys in the object above. The nested notify record may still be an object.
  const json::Value array =
      args_of(R"({"settings":[true,["~/code"],"",5,{"findings":true,"quota":false,"updates":true},)"
              R"("light","slate","inter",["codex"],"es",true]})");
  s = Arguments("save_settings", array).settings("settings");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->palette, Palette::Slate);
  EXPECT_EQ(s->roots, std::vector<std::string>{"~/code"});

  // Ten values, with the last one, setupDone, left out. The array form has no default for a
  // missing tail, so this must fail; notify is given as an array here, which the decoder gets past
  // before it finds the length wrong.
  const json::Value ten = args_of(R"({"settings":[true,[],"",5,[true,true,true],"light","slate",)"
                                  R"("inter",[],"es"]})");
  s = Arguments("save_settings", ten).settings("settings");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("invalid args `settings` for command `save_settings`: "))
      << s.error();
  // The reader adds the prefix with key and command; what follows is the decoder's own text, of
  // which just the telling part is compared.
  EXPECT_NE(s.error().find("invalid length 10"), std::string::npos) << s.error();

  // The base a save was made from is optional; given, it is read as whole.
  const json::Value with_base = args_of(R"({"settings":)" + whole + R"(,"base":)" + whole + "}");
  auto base = Arguments("save_settings", with_base).optional_settings("base");
  ASSERT_TRUE(base.ok()) << base.error();
  // Two layers are checked apart: the outer result says whether reading worked, the inner optional
  // whether a base was given.
  ASSERT_TRUE(base->has_value());
  EXPECT_EQ((*base)->theme, Theme::Dark);
  // A missing key and an explicit null both read as no base, without an error. The first text also
  // shows that a settings key beside it is not taken for the base.
  for (const char* none : {R"({"settings":[]})", R"({"base":null})"}) {
    // The parsed value is a temporary that lives until the end of this full expression, so the
    // read is over before it is destroyed.
    base = Arguments("save_settings", args_of(none)).optional_settings("base");
    ASSERT_TRUE(base.ok()) << base.error();
    EXPECT_FALSE(base->has_value()) << none;
  }
  // Optional covers absence, not a wrong type: a string in place of the record is still an error
  // under the key base.
  base = Arguments("save_settings", args_of(R"({"base":"dark"})")).optional_settings("base");
  ASSERT_FALSE(base.ok());
  EXPECT_TRUE(base.error().starts_with("invalid args `base` for command `save_settings`: "))
      << base.error();
}

TEST(Arguments, RemovalTaggedByKind) {
  // The unknown key extra is ignored, and the result equals a removal made directly from the path.
  const json::Value ok = args_of(R"({"removal":{"kind":"trash","path":"/h/.x","extra":1}})");
  auto r = Arguments("plan_removal", ok).removal("removal");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Removal::trash("/h/.x"));

  // The path is good here, so the refusal can come from the kind alone.
  const json::Value bad = args_of(R"({"removal":{"kind":"burn","path":"/h/.x"}})");
  r = Arguments("remove", bad).removal("removal");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(
      r.error().starts_with("invalid args `removal` for command `remove`: unknown "
                            "variant `burn`"))
      << r.error();

  // The files and the tool folder a removal names are paths; its labels
  // are not.
  for (const char* removal :
       {R"({"kind":"trash","path":"/h/.x\u0000/y"})",
        R"({"kind":"hooks","file":"/h/s.json\u0000","match":"/h/.tool","label":"Tool"})",
        R"({"kind":"hooks","file":"/h/s.json","match":"/h/.tool\u0000/..","label":"Tool"})",
        R"({"kind":"block","file":"/h/AGENTS.md\u0000","label":"Tool","name":"n"})"}) {
    SCOPED_TRACE(removal);
    // The raw strings carry the escape as six plain characters, and the JSON parser turns it into
    // the NUL. A real NUL in these C strings would cut the text off before it was parsed.
    const json::Value nul = args_of(std::string(R"({"removal":)") + removal + "}");
    r = Arguments("remove", nul).removal("removal");
    ASSERT_FALSE(r.ok());
    // The message names the argument, not the field inside it, so the one text fits the path, file
    // and match cases alike.
    EXPECT_EQ(
        r.error(),
        "invalid args `removal` for command `remove`: a path must not contain a NUL character");
  }
  // The file is clean and the NUL sits in the label, so this passes only if the check is limited
  // to the path fields.
  const json::Value label =
      args_of(R"({"removal":{"kind":"block","file":"/h/AGENTS.md","label":"T\u0000","name":"n"}})");
  EXPECT_TRUE(Arguments("remove", label).removal("removal").ok());
}

}  // namespace
}  // namespace velorin
