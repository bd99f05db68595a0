#pragma once
// Where a window with a remembered position and size may go on the monitors there are now.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace ardeno {

// Logical pixels, root-window coordinates.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

struct MinimumSize {
  int width = 0, height = 0;
};

// Moves (and if it must, shrinks) `wanted` so that it lies whole on one monitor's work area: the
// one it overlaps most, else the first (primary). Never below `minimum`. No monitors: unchanged.
WindowRect place_on_monitors(WindowRect wanted, const std::vector<WindowRect>& work_areas, MinimumSize minimum);

// {x, y, width, height} of whole numbers with a positive size; null or absent gives nullopt.
Result<std::optional<WindowRect>> window_rect_from_json(const nlohmann::ordered_json* value);
nlohmann::ordered_json to_json(const WindowRect& rect);

}  // namespace ardeno
