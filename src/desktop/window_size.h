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

// The room the window's frame may take around the page on each axis, both
// sides together: GTK draws its resize edges there, 10 points on a display
// without a compositor.
inline constexpr int kFrameAllowance = 16;

// `size` narrowed, side by side, so that the page with its frame fits into
// a work area of `work_area` logical points (the monitor without its
// panels); never below one point.
WindowSize fitted_to_work_area(WindowSize size, WindowSize work_area);

}  // namespace velorin
