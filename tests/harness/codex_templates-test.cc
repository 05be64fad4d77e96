/*
 * Checks how Codex template tables are compared with a fixed key list, compared with each other,
 * and screened for values that Codex refuses. TOML text is parsed first, and the `templates`
 * helper pairs the two parsed tables into one `CodexTemplates`. The refusal tests then follow one
 * order: `refused_settings` lists the bad entries without changing the pair, and
 * `drop_refused_settings` removes them in place. A second call to `refused_settings` must then
 * find nothing.
 */
#include "harness/codex_templates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {
namespace {

TEST(CodexTemplates, TemplateKeysAreListedInByteOrder) {
  // The source order is b, B, é, so the message can only match if the keys are sorted. In bytes B
  // is 0x42, b is 0x62 and é starts with 0xC3, hence `B`, `b`, `é`; an order that ignores case
  // would not fix B before b.
  auto table = parse_toml("b = 1\nB = 2\n\"\u00e9\" = 3\n");
  ASSERT_TRUE(table.ok());
  const std::string_view expected[] = {"model_verbosity", "personality"};
  EXPECT_EQ(check_template_keys(*table, expected, "communication.toml"),
            "codex/communication.toml must hold exactly [\"model_verbosity\", \"personality\"], "
            "it holds "
            "[\"B\", \"b\", \"\u00e9\"].");
  // The keys stand in the reverse of the expected order and hold integers. The result is still
  // empty, so this check looks at the set of keys and leaves the values to `refused_settings`.
  auto exact = parse_toml("personality = 1\nmodel_verbosity = 2\n");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(check_template_keys(*exact, expected, "communication.toml"), std::nullopt);
}

TEST(CodexTemplates, HoldsTemplateEntriesAllowsExtraKeys) {
  // The template goes in as the first argument and the table under test as the second. Extra keys
  // are fine at the top level only: `extra = 0` passes, while `d = 1` inside the list's inline
  // table makes `a` a different value. Key order and quote style do not matter, but type does, so
  // the string 'true' does not stand for the boolean.
  auto templ = parse_toml("a = [1, { b = 'x' }]\nc = true\n");
  ASSERT_TRUE(templ.ok());
  struct {
    const char* table;
    bool holds;
  } cases[] = {
      {"c = true\na = [1, {b = \"x\"}]\nextra = 0\n", true},
      {"a = [1, { b = 'x', d = 1 }]\nc = true\n", false},
      {"a = [1, { b = 'x' }]\n", false},
      {"a = [1, { b = 'x' }]\nc = 'true'\n", false},
  };
  for (const auto& c : cases) {
    auto table = parse_toml(c.table);
    ASSERT_TRUE(table.ok()) << c.table;
    EXPECT_EQ(holds_template_entries(*templ, *table), c.holds) << c.table;
  }
}

// The `tui` text is the inside of the [tui] table, written without its header.
CodexTemplates templates(std::string_view communication, std::string_view tui) {
  auto c = parse_toml(communication);
  auto t = parse_toml(tui);
  // An ASSERT cannot be used in a function that returns a value, so a text that fails to parse is
  // recorded here and replaced by an empty table.
  EXPECT_TRUE(c.ok() && t.ok()) << communication << tui;
  return {c.ok() ? *c : toml::table{}, t.ok() ? *t : toml::table{}};
}

constexpr std::string_view kGoodCommunication =
    "model_verbosity = \"medium\"\npersonality = \"pragmatic\"\n";
constexpr std::string_view kGoodTui = "status_line = [\"model\"]\nstatus_line_use_colors = true\n";

// Each value Codex refuses, alone, is named with its file, its key and what
// Codex accepts, and only it is dropped.
TEST(CodexTemplates, EachValueCodexRefusesIsNamedAndDropped) {
  struct Case {
    std::string communication;
    std::string tui;
    std::string file;
    std::string key;
    std::string problem;
  };
  const std::string c = std::string(kGoodCommunication);
  const std::string t = std::string(kGoodTui);
  const Case cases[] = {
      {"model_verbosity = \"medium\"\npersonality = \"Pragmatic\"\n", t, "codex/communication.toml",
       "personality",
       "Codex does not accept `personality` = \"Pragmatic\": it must be one of \"none\", "
       "\"friendly\", \"pragmatic\"."},
      {"model_verbosity = \"verbose\"\npersonality = \"none\"\n", t, "codex/communication.toml",
       "model_verbosity",
       "Codex does not accept `model_verbosity` = \"verbose\": it must be one of \"low\", "
       "\"medium\", \"high\"."},
      {"model_verbosity = 2\npersonality = \"friendly\"\n", t, "codex/communication.toml",
       "model_verbosity",
       "Codex does not accept `model_verbosity` = 2: it must be one of \"low\", \"medium\", "
       "\"high\"."},
      {c, "status_line = [\"model\"]\nstatus_line_use_colors = \"yes\"\n", "codex/statusline.toml",
       "tui.status_line_use_colors",
       "Codex does not accept `tui.status_line_use_colors` = \"yes\": it must be true or false."},
      {c, "status_line = \"model\"\nstatus_line_use_colors = false\n", "codex/statusline.toml",
       "tui.status_line",
       "Codex does not accept `tui.status_line` = \"model\": it must be a list of strings."},
      {c, "status_line = [\"model\", 3]\nstatus_line_use_colors = false\n", "codex/statusline.toml",
       "tui.status_line",
       "Codex does not accept `tui.status_line` = [\"model\", 3]: it must be a list of strings."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.problem);
    CodexTemplates refused = templates(k.communication, k.tui);
    const std::vector<RefusedSetting> found = refused_settings(refused);
    // This has to stop the test on failure, because `found[0]` is read right after it.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, k.file);
    EXPECT_EQ(found[0].key, k.key);
    EXPECT_EQ(found[0].problem, k.problem);
    EXPECT_EQ(found[0].fix, "Change it in " + k.file + "; until then Velorin leaves `" + k.key +
                                "` out of every Codex home.");

    // Both tables are counted together, since a case may lose its key from either one: 2 + 2 = 4
    // entries before, 3 after. The empty second result shows that the entry removed was the
    // refused one.
    const std::size_t before = refused.communication.size() + refused.tui.size();
    drop_refused_settings(refused);
    EXPECT_EQ(refused.communication.size() + refused.tui.size(), before - 1);
    EXPECT_TRUE(refused_settings(refused).empty());
  }
}

TEST(CodexTemplates, AcceptedValuesAreKeptWhole) {
  for (const char* communication : {"model_verbosity = \"low\"\npersonality = \"none\"\n",
                                    "model_verbosity = 'high'\npersonality = \"friendly\"\n"}) {
    // Pairs each tui text with each communication text, four combinations in all. An empty
    // `status_line` counts as a list of strings.
    for (const char* tui : {"status_line = []\nstatus_line_use_colors = false\n",
                            "status_line = ['a', \"b\"]\nstatus_line_use_colors = true\n"}) {
      CodexTemplates kept = templates(communication, tui);
      EXPECT_TRUE(refused_settings(kept).empty()) << communication << tui;
      // The copy must be taken before the drop, which edits `kept` itself.
      const CodexTemplates before = kept;
      drop_refused_settings(kept);
      EXPECT_TRUE(toml_values_equal(kept.communication, before.communication));
      EXPECT_TRUE(toml_values_equal(kept.tui, before.tui));
    }
  }
}

// A long refused value is cut in the message.
TEST(CodexTemplates, ALongRefusedValueIsShortenedInTheMessage) {
  const std::string word(500, 'x');
  auto found = refused_settings(
      templates("model_verbosity = \"" + word + "\"\npersonality = \"none\"\n", kGoodTui));
  ASSERT_EQ(found.size(), 1u);
  // The value alone has 500 characters, so a message under 250 bytes cannot hold it in full; the
  // ellipsis below marks the cut.
  EXPECT_LT(found[0].problem.size(), 250u);
  EXPECT_NE(found[0].problem.find("\u2026"), std::string::npos);
}

}  // namespace
}  // namespace velorin
