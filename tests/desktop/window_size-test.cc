#include "desktop/window_size.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(WindowSize, NinetyPercentOfTheMonitorWithinTheDefault) {
  struct Case {
    int width, height;
    double scale;
    int expected_width, expected_height;
  };
  const Case cases[] = {
      {2560, 1600, 2.0, 1152, 720},   // a high-density laptop screen
      {1280, 800, 1.0, 1152, 720},    // the same in logical points
      {3840, 2160, 1.0, 1600, 1000},  // capped on both sides
      {1920, 1200, 1.0, 1600, 1000},  // 1728 x 1080 before the cap
      {1920, 1080, 1.5, 1152, 648},
      {800, 600, 1.0, 720, 540},  // small screens are not raised to the minimum here
  };
  for (const auto& c : cases) {
    auto size = initial_window_size(c.width, c.height, c.scale);
    EXPECT_EQ(size.width, c.expected_width) << c.width << "x" << c.height << "@" << c.scale;
    EXPECT_EQ(size.height, c.expected_height) << c.width << "x" << c.height << "@" << c.scale;
  }
}

// The page and its frame fit the work area: a 900x600 screen no longer
// gets a window 910x610 with its far edges off the screen.
TEST(WindowSize, TheFrameFitsTheWorkArea) {
  struct Case {
    const char* what;
    WindowSize size, work_area, expected;
  };
  const Case cases[] = {
      {"the minimum on a 900x600 screen", kMinimumWindowSize, {900, 600}, {884, 584}},
      {"the minimum beside a panel", kMinimumWindowSize, {1280, 568}, {900, 552}},
      {"the first size with room to spare", {1152, 720}, {1280, 800}, {1152, 720}},
      {"the first size under a tall panel", {1152, 720}, {1280, 700}, {1152, 684}},
      {"a work area smaller than the frame", {1152, 720}, {10, 800}, {1, 720}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowSize fitted = fitted_to_work_area(c.size, c.work_area);
    EXPECT_EQ(fitted.width, c.expected.width);
    EXPECT_EQ(fitted.height, c.expected.height);
  }
}

TEST(WindowSizeDeathTest, AnInvalidScaleFactorAbortsTheStart) {
  EXPECT_DEATH(initial_window_size(1920, 1080, 0.0), "invalid scale factor");
  EXPECT_DEATH(initial_window_size(1920, 1080, -1.0), "invalid scale factor");
}

}  // namespace
}  // namespace velorin
