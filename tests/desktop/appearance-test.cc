/*
 * Checks how the theme setting and the desktop's preference combine into a window background and a
 * dark-theme flag, and how the portal's color-scheme number is turned into that preference.
 */
#include "desktop/appearance.h"

#include <gtest/gtest.h>

#include <string>

namespace velorin {
namespace {

TEST(WindowAppearance, FollowsTheThemeSettingAndTheDesktop) {
  struct Case {
    Theme theme;
    // Unset means that the desktop gives no answer, which is different from a light desktop.
    std::optional<bool> system_dark;
    bool prefer_dark;
    std::string background;
  };
  const Case cases[] = {
      {Theme::System, true, true, "#121215"},
      {Theme::System, false, false, "#f6f6f7"},
      // The desktop cannot tell: the dark background, the toolkit's own theme.
      {Theme::System, std::nullopt, false, "#121215"},
      // A fixed theme ignores the desktop.
      {Theme::Dark, false, true, "#121215"},
      {Theme::Dark, std::nullopt, true, "#121215"},
      {Theme::Light, true, false, "#f6f6f7"},
      {Theme::Light, std::nullopt, false, "#f6f6f7"},
  };
  for (const auto& c : cases) {
    auto appearance = window_appearance(c.theme, c.system_dark);
    // The flag and the background are checked apart because they can disagree: an unknown desktop
    // gives a dark background with the flag off.
    EXPECT_EQ(appearance.prefer_dark, c.prefer_dark) << static_cast<int>(c.theme);
    EXPECT_EQ(appearance.background, c.background) << static_cast<int>(c.theme);
  }
}

TEST(WindowAppearance, ReadsThePortalsColorScheme) {
  EXPECT_EQ(dark_from_color_scheme(1), true);
  EXPECT_EQ(dark_from_color_scheme(2), false);
  // Zero and values outside the known range give no answer rather than light.
  EXPECT_EQ(dark_from_color_scheme(0), std::nullopt);
  EXPECT_EQ(dark_from_color_scheme(3), std::nullopt);
}

}  // namespace
}  // namespace velorin
