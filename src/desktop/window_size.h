#pragma once

namespace velorin {

struct WindowSize {
  int width;
  int height;
};

inline constexpr WindowSize kDefaultWindowSize{1600, 1000};
inline constexpr WindowSize kMinimumWindowSize{900, 600};

// The main window's first inner size in logical points: 90 % of the primary
// monitor's logical size (physical pixels divided by the scale factor), each
// side at most the default. A scale factor that is not a positive, finite,
// normal number is a programming error.
WindowSize initial_window_size(int physical_width, int physical_height, double scale_factor);

}  // namespace velorin
