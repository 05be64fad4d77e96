#include "harness/codex_templates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace velorin {
namespace {

TEST(CodexTemplates, TemplateKeysAreListedInByteOrder) {
  auto table = parse_toml("b = 1\nB = 2\n\"\u00e9\" = 3\n");
  ASSERT_TRUE(table.ok());
  const std::string_view expected[] = {"model_verbosity", "personality"};
  EXPECT_EQ(check_template_keys(*table, expected, "communication.toml"),
            "codex/communication.toml must hold exactly [\"model_verbosity\", \"personality\"], "
            "it holds "
            "[\"B\", \"b\", \"\u00e9\"].");
  auto exact = parse_toml("personality = 1\nmodel_verbosity = 2\n");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(check_template_keys(*exact, expected, "communication.toml"), std::nullopt);
}

TEST(CodexTemplates, HoldsTemplateEntriesAllowsExtraKeys) {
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

}  // namespace
}  // namespace velorin
