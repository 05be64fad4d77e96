/*
 * Pins down how a removal, the record of something to take away (a path, hooks in a file, or a
 * named block in a file), is written as JSON and read back. Encoding is compared as exact text, so
 * key order and punctuation count. Decoding is tested along two routes: from an already parsed
 * value, where errors are bare messages, and straight from text, where they also give line and
 * column. The last tests cover equality, which the decoding tests lean on, and the plan record
 * that wraps a removal with text for the user.
 */
#include "records/removal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velorin {
namespace {

// The kind tells a reader which fields follow, so it is written first, and the fields follow in
// the order of the factory's arguments.
TEST(RemovalEncoding, KindFirstThenTheFieldsInOrder) {
  struct Case {
    Removal removal;
    std::string json;
  };
  const std::vector<Case> cases = {
      {Removal::trash("/home/ana/.gemini"), R"({"kind":"trash","path":"/home/ana/.gemini"})"},
      {Removal::hooks("/h/.codex/hooks.json", ".tempest", "tempest"),
       R"({"kind":"hooks","file":"/h/.codex/hooks.json","match":".tempest","label":"tempest"})"},
      {Removal::block("/h/.claude/CLAUDE.md", "tempest", "rules"),
       R"({"kind":"block","file":"/h/.claude/CLAUDE.md","label":"tempest","name":"rules"})"},
  };
  for (const auto& c : cases) {
    // Comparing whole strings means that a moved key or an added space fails the test, not just a
    // wrong value.
    EXPECT_EQ(json::encode_compact(c.removal), c.json);
    // The indented form holds the same keys in the same order.
    EXPECT_EQ(json::encode_pretty(c.removal).find('\n'), 1u);
  }
  // The indented layout is compared in full once, with two spaces per level, one space after the
  // colon and no newline at the end.
  EXPECT_EQ(json::encode_pretty(Removal::trash("/x")),
            "{\n  \"kind\": \"trash\",\n  \"path\": \"/x\"\n}");
  // An absent removal is written as a bare null, not as an object without a kind.
  EXPECT_EQ(json::encode_compact(std::optional<Removal>()), "null");
}

// Decodes from a parsed value, so the messages carry no place. Objects may hold their keys in any
// order and may hold unknown ones, while arrays go strictly by position, with the kind first.
TEST(RemovalDecoding, FormsAndMessages) {
  struct Case {
    std::string name;
    std::string input;
    std::optional<Removal> removal;  // expected on success
    std::string message;             // expected on failure
  };
  // In the array form the kind is taken off before the rest is counted. So ["hooks","f"] is
  // reported as length 1 against 3 expected, and ["trash","/a","/b"] as length 2 against 1. Kinds
  // match by exact case, which is why "Trash" is unknown. The kind is also settled before any
  // field is looked at: with path 7 and kind "nope", only the kind is reported.
  const std::vector<Case> cases = {
      {"object form", R"({"kind":"trash","path":"/a"})", Removal::trash("/a"), ""},
      {"tag after the fields", R"({"file":"f","label":"l","name":"n","kind":"block"})",
       Removal::block("f", "l", "n"), ""},
      {"extra key ignored", R"({"kind":"block","file":"f","label":"l","name":"n","x":[1]})",
       Removal::block("f", "l", "n"), ""},
      {"key of another kind ignored", R"({"kind":"trash","path":"/a","file":"f"})",
       Removal::trash("/a"), ""},
      {"array form", R"(["trash","/a"])", Removal::trash("/a"), ""},
      {"array form with three fields", R"(["hooks","f","m","l"])", Removal::hooks("f", "m", "l"),
       ""},
      {"text in place of the object", R"("trash")", std::nullopt,
       R"(invalid type: string "trash", expected internally tagged enum Removal)"},
      {"null", "null", std::nullopt, "invalid type: null, expected internally tagged enum Removal"},
      {"missing field", R"({"kind":"block","file":"f","label":"l"})", std::nullopt,
       "missing field `name`"},
      {"missing tag", R"({"path":"/a"})", std::nullopt, "missing field `kind`"},
      {"empty array", "[]", std::nullopt, "missing field `kind`"},
      {"unknown kind", R"({"kind":"delete","path":"/a"})", std::nullopt,
       "unknown variant `delete`, expected one of `trash`, `hooks`, `block`"},
      {"unknown kind in the array form", R"(["Trash","/a"])", std::nullopt,
       "unknown variant `Trash`, expected one of `trash`, `hooks`, `block`"},
      {"tag that is no text", R"({"kind":1,"path":"/a"})", std::nullopt,
       "invalid type: integer `1`, expected variant identifier"},
      {"array tag that is no text", R"([true,"/a"])", std::nullopt,
       "invalid type: boolean `true`, expected variant identifier"},
      {"tag problem before field problems", R"({"path":7,"kind":"nope"})", std::nullopt,
       "unknown variant `nope`, expected one of `trash`, `hooks`, `block`"},
      // A value from the front end holds each key once: the later one wins.
      {"field given twice", R"({"kind":"trash","path":"/a","path":"/b"})", Removal::trash("/b"),
       ""},
      {"tag given twice", R"({"kind":"hooks","kind":"trash","path":"/a"})", Removal::trash("/a"),
       ""},
      {"field that is no text", R"({"kind":"trash","path":7})", std::nullopt,
       "invalid type: integer `7`, expected a string"},
      {"array too short", R"(["hooks","f"])", std::nullopt,
       "invalid length 1, expected struct variant Removal::Hooks with 3 elements"},
      {"array too long", R"(["trash","/a","/b"])", std::nullopt,
       "invalid length 2, expected 1 element in sequence"},
  };
  // A row that holds a removal must decode to it; a row without one must fail with exactly its
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = deserialize_removal(parsed(c.input));
    if (c.removal) {
      // The assertion ends the test on failure, so the result is not dereferenced below when it
      // holds an error.
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, *c.removal);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

// Read from text, errors carry their place.
TEST(RemovalDecoding, ErrorsInTextCarryTheirPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"kind":"trash","path":"/a","path":"/b"})", "duplicate field `path` at line 1 column 34"},
      {"{\"kind\":\"trash\",\n\"kind\" :\"trash\",\"path\":\"/a\"}",
       "duplicate field `kind` at line 2 column 7"},
      // The reader's own message when the text breaks off.
      {R"({"kind":"trash","path":"/a")", "EOF while parsing an object at line 1 column 27"},
      {R"(["hooks","f","m")", "EOF while parsing a list at line 1 column 16"},
  };
  for (const auto& [text, message] : cases) {
    // Repeated keys are an error here, whereas the same text parsed to a value first lets the
    // later one win, because the value no longer holds both.
    auto r = json::decode_text<Removal>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().to_string(), message);
  }
}

// Ties the encoder to the decoder: a change of a key name on one side only would break this even
// if the other side's own test were adjusted.
TEST(RemovalDecoding, WhatIsEncodedReadsBackAsTheSameRemoval) {
  // The trailing space in the first path and the capital in the hooks label must survive, so
  // neither side may trim or change case.
  for (const Removal& r : {Removal::trash("/home/ana/.claude/skills/x "),
                           Removal::hooks("/h/settings.json", ".tempest", "Tempest"),
                           Removal::block("/h/AGENTS.md", "tempest", "rules")}) {
    auto back = deserialize_removal(parsed(json::encode_compact(r)));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, r);
  }
}

// Guards against a comparison that is too lenient: one differing letter case or one trailing space
// is enough to make two removals unequal.
TEST(RemovalEquality, SameKindAndEveryFieldByteForByte) {
  const Removal block = Removal::block("/h/CLAUDE.md", "tempest", "rules");
  EXPECT_EQ(block, Removal::block("/h/CLAUDE.md", "tempest", "rules"));
  EXPECT_NE(block, Removal::block("/h/CLAUDE.md", "Tempest", "rules"));
  EXPECT_NE(block, Removal::block("/h/CLAUDE.md", "tempest", "rules "));
  // The same three texts under another kind are another removal.
  EXPECT_NE(block, Removal::hooks("/h/CLAUDE.md", "tempest", "rules"));
  EXPECT_NE(Removal::trash("/a"), Removal::trash("/A"));

  // No removal at all differs from a removal that is present but has an empty path.
  const std::optional<Removal> none;
  EXPECT_EQ(none, std::optional<Removal>());
  EXPECT_NE(none, std::optional<Removal>(Removal::trash("")));
}

// The plan's keys come out in the order removal, summary, changes, recovery, with the removal
// nested as the same object it forms on its own.
TEST(RemovalPlanEncoding, RemovalSummaryChangesRecovery) {
  const RemovalPlan plan{
      .removal = Removal::hooks("/h/.claude/settings.json", ".tempest", "tempest"),
      .summary = "Remove the 2 tempest hooks from Claude Code",
      .changes = {"Claude Code stops running tempest before a tool runs",
                  "Claude Code stops running tempest when a session starts"},
      .recovery = "/h/.config/dev.velorin.app/backups/0a1b2c3d4e5f/settings.json",
  };
  // The expected text is one line, split over adjacent literals that the compiler joins; the
  // splits add no characters.
  EXPECT_EQ(serialize_removal_plan(plan),
            R"({"removal":{"kind":"hooks","file":"/h/.claude/settings.json","match":".tempest",)"
            R"("label":"tempest"},"summary":"Remove the 2 tempest hooks from Claude Code",)"
            R"("changes":["Claude Code stops running tempest before a tool runs",)"
            R"("Claude Code stops running tempest when a session starts"],)"
            R"("recovery":"/h/.config/dev.velorin.app/backups/0a1b2c3d4e5f/settings.json"})");
  RemovalPlan trash{.removal = Removal::trash("/h/x"),
                    .summary = "Move ~/x to the Trash",
                    .changes = {},
                    .recovery = "Trash"};
  // With no changes to list, the key stays and holds an empty array, so a reader can go through it
  // without checking for null or a missing key.
  EXPECT_EQ(serialize_removal_plan(trash),
            R"({"removal":{"kind":"trash","path":"/h/x"},"summary":"Move ~/x to the Trash",)"
            R"("changes":[],"recovery":"Trash"})");
}

}  // namespace
}  // namespace velorin
