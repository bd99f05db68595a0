#pragma once
// Whether a full-screen window lies over the subtitle window, from the window manager's stacking
// order. No toolkit: the backend reads the order and the windows' states.

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/window_geometry.h"

namespace ardeno {

struct StackedWindow {
  std::uint64_t id = 0;
  bool fullscreen = false;
  WindowRect bounds;
};

// The first full-screen window stacked above `overlay` (bottom to top order) that overlaps it; none
// when `overlay` is not in the order.
std::optional<std::uint64_t> covering_fullscreen(const std::vector<StackedWindow>& bottom_to_top,
                                                 std::uint64_t overlay);

}  // namespace ardeno
