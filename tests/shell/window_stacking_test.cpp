// Full-screen windows over the subtitle window, from the stacking order.
#include "shell/window_stacking.h"

#include <gtest/gtest.h>

namespace ardeno {
namespace {

// The list runs bottom to top. A window is returned only when it comes after the subtitle window
// (id 7), is marked full screen and overlaps it. The answer is that window's id, or nullopt.
TEST(CoveringFullscreen, FindsOnlyAnOverlappingFullScreenWindowAboveTheSubtitleWindow) {
  const WindowRect screen{0, 0, 1280, 800};
  const WindowRect overlay{100, 600, 900, 200};
  // This rect starts at x 1280, wholly to the right of the overlay, so the full-screen window here
  // fails only the overlap test.
  const WindowRect other_monitor{1280, 0, 1920, 1080};
  struct Case {
    const char* what;
    std::vector<StackedWindow> order;
    std::optional<std::uint64_t> covering;
  };
  const Case cases[] = {
      {"full screen above", {{1, false, screen}, {7, false, overlay}, {2, true, screen}}, 2},
      {"full screen below", {{2, true, screen}, {7, false, overlay}}, std::nullopt},
      {"above, but not full screen", {{7, false, overlay}, {3, false, screen}}, std::nullopt},
      {"full screen on the other monitor", {{7, false, overlay}, {4, true, other_monitor}}, std::nullopt},
      {"subtitle window not in the order", {{2, true, screen}}, std::nullopt},
  };
  // The subtitle window is id 7 in every case, and the case name goes with any failure.
  for (const auto& c : cases) EXPECT_EQ(covering_fullscreen(c.order, 7), c.covering) << c.what;
}

}  // namespace
}  // namespace ardeno
