#include <gtest/gtest.h>

#include "desktop/gtk_shell.h"

namespace velorin {
namespace {

TEST(DarkFromPortalValue, UnwrapsTheVariantsAroundTheColorScheme) {
  struct Case {
    const char* text;  // the value in GVariant text form
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"uint32 1", true},      {"uint32 2", false},        {"uint32 0", std::nullopt},
      {"<uint32 1>", true},  // as the Read call returns it
      {"<<uint32 2>>", false}, {"<'dark'>", std::nullopt}, {"int32 1", std::nullopt},
  };
  for (const auto& c : cases) {
    g_autoptr(GVariant) value = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
    ASSERT_NE(value, nullptr) << c.text;
    g_autofree char* before = g_variant_print(value, TRUE);
    EXPECT_EQ(dark_from_portal_value(value), c.dark) << c.text;
    // The value is still the caller's, whole.
    g_autofree char* after = g_variant_print(value, TRUE);
    EXPECT_STREQ(after, before) << c.text;
  }
  EXPECT_EQ(dark_from_portal_value(nullptr), std::nullopt);
}

}  // namespace
}  // namespace velorin
