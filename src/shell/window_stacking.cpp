// Full-screen windows over the subtitle window.
#include "shell/window_stacking.h"

#include <algorithm>

namespace ardeno {

namespace {

// Strict comparisons, so rectangles that only share an edge do not overlap: with a.x 0 and width
// 100, b.x 100 gives 100 < 100, which is false.
bool overlap(const WindowRect& a, const WindowRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

std::optional<std::uint64_t> covering_fullscreen(const std::vector<StackedWindow>& bottom_to_top,
                                                 std::uint64_t overlay) {
  const auto self = std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                                 [overlay](const StackedWindow& w) { return w.id == overlay; });
  if (self == bottom_to_top.end()) return std::nullopt;
  // Only entries after the overlay are above it; the lowest covering window is the one returned.
  for (auto above = self + 1; above != bottom_to_top.end(); ++above) {
    if (above->fullscreen && overlap(above->bounds, self->bounds)) return above->id;
  }
  return std::nullopt;
}

}  // namespace ardeno
