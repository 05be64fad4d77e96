/*
 * Maps the theme setting and the desktop's reported preference to window colours.
 */
#include "desktop/appearance.h"

namespace velorin {

WindowAppearance window_appearance(Theme theme, std::optional<bool> system_dark) {
  switch (theme) {
    case Theme::Light:
      return {false, kLightBackground};
    case Theme::Dark:
      return {true, kDarkBackground};
    case Theme::System:
      break;
  }
  // The fallbacks differ on purpose: an unknown appearance gives no dark preference, yet the dark
  // background.
  return {system_dark.value_or(false),
          system_dark.value_or(true) ? kDarkBackground : kLightBackground};
}

std::optional<bool> dark_from_color_scheme(std::uint32_t scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

}  // namespace velorin
