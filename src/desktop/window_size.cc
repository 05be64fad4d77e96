/*
 * Computes window sizes one axis at a time, so limiting the width leaves the height alone and the
 * proportions may change.
 */
#include "desktop/window_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/diagnostics.h"

namespace velorin {

WindowSize initial_window_size(int physical_width, int physical_height, double scale_factor) {
  // isnormal already rejects zero, NaN and infinity; the second test catches negative factors.
  if (!std::isnormal(scale_factor) || scale_factor <= 0) {
    char shown[32];
    const auto end =
        std::to_chars(shown, shown + sizeof shown, scale_factor, std::chars_format::general, 6).ptr;
    print_line(stderr,
               "the primary monitor reports an invalid scale factor " + std::string(shown, end));
    std::abort();
  }
  // For 1920x1080 pixels at scale 1, 90 % is 1728x972, and the width cap makes it 1600x972.
  auto side = [&](int physical, int cap) {
    double logical = physical / scale_factor * 0.9;
    return static_cast<int>(std::lround(std::min(logical, static_cast<double>(cap))));
  };
  return {side(physical_width, kDefaultWindowSize.width),
          side(physical_height, kDefaultWindowSize.height)};
}

WindowSize fitted_to_work_area(WindowSize size, WindowSize work_area) {
  auto side = [](int wanted, int room) {
    // The lower bound is applied last: a room of 10 gives -6, then 1.
    return std::max(1, std::min(wanted, room - kFrameAllowance));
  };
  return {side(size.width, work_area.width), side(size.height, work_area.height)};
}

}  // namespace velorin
