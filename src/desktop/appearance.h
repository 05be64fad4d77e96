#pragma once

// How the main window looks behind the page: its theme preference and its
// background colour, from the theme setting and the desktop's appearance.

#include <cstdint>
#include <optional>

#include "records/settings.h"

namespace velorin {

inline constexpr char kDarkBackground[] = "#121215";
inline constexpr char kLightBackground[] = "#f6f6f7";

struct WindowAppearance {
  bool prefer_dark;        // the window's theme preference
  const char* background;  // the window's and the web view's background
};

// Light and dark are fixed; "system" follows the desktop's appearance, with
// the dark background when the appearance cannot be told.
WindowAppearance window_appearance(Theme theme, std::optional<bool> system_dark);

// The desktop portal's org.freedesktop.appearance color-scheme: 1 prefers
// dark, 2 prefers light, anything else cannot be told.
std::optional<bool> dark_from_color_scheme(std::uint32_t scheme);

}  // namespace velorin
