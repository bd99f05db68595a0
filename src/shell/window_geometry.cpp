// Placement of remembered window bounds onto the current monitors.
#include "shell/window_geometry.h"

#include <algorithm>

namespace ardeno {

namespace {

// The shared area is computed in long long so that x + width cannot overflow int. Example:
// {0,0,100,100} and {50,50,100,100} share 50 × 50 = 2500. Rectangles that only touch or lie apart
// give 0.
long long overlap(const WindowRect& a, const WindowRect& b) {
  const long long w = std::min<long long>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min<long long>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Keeps [start, start + length) inside [area_start, area_start + area_length), preferring the
// start edge when it cannot fit.
int clamp_span(int start, int length, int area_start, int area_length) {
  // Example: start 1800 and length 400 in an area from 0 to 1920 give min(1800, 1520) = 1520. A
  // span longer than the area starts at area_start.
  return std::max(area_start, std::min(start, area_start + area_length - length));
}

}  // namespace

WindowRect place_on_monitors(WindowRect wanted, const std::vector<WindowRect>& work_areas, MinimumSize minimum) {
  wanted.width = std::max(wanted.width, minimum.width);
  wanted.height = std::max(wanted.height, minimum.height);
  if (work_areas.empty()) return wanted;
  const WindowRect* area = &work_areas.front();
  // best starts at 0, so a window on no monitor goes to the first area, and on a tie the earlier
  // area wins.
  long long best = 0;
  for (const auto& candidate : work_areas) {
    if (const long long shared = overlap(wanted, candidate); shared > best) {
      best = shared;
      area = &candidate;
    }
  }
  // The window shrinks to the chosen area but never below minimum. A minimum larger than the area
  // leaves the window overhanging the area's far edge.
  wanted.width = std::max(minimum.width, std::min(wanted.width, area->width));
  wanted.height = std::max(minimum.height, std::min(wanted.height, area->height));
  wanted.x = clamp_span(wanted.x, wanted.width, area->x, area->width);
  wanted.y = clamp_span(wanted.y, wanted.height, area->y, area->height);
  return wanted;
}

Result<std::optional<WindowRect>> window_rect_from_json(const nlohmann::ordered_json* value) {
  // A null pointer and a JSON null are both treated as absent, not as an error.
  if (!value || value->is_null()) return std::optional<WindowRect>();
  if (!value->is_object()) return make_error("expected an object with x, y, width and height");
  WindowRect rect;
  for (auto [name, field] : {std::pair{"x", &WindowRect::x}, std::pair{"y", &WindowRect::y},
                             std::pair{"width", &WindowRect::width}, std::pair{"height", &WindowRect::height}}) {
    const auto found = value->find(name);
    if (found == value->end() || !found->is_number_integer())
      return make_error(std::string("`") + name + "` must be a whole number");
    const auto number = found->get<long long>();
    // Far outside any desktop: refused rather than overflowing later arithmetic.
    if (number < -1000000 || number > 1000000) return make_error(std::string("`") + name + "` is out of range");
    // The range check above ensures the value fits in an int.
    rect.*field = static_cast<int>(number);
  }
  if (rect.width <= 0 || rect.height <= 0) return make_error("width and height must be positive");
  return std::optional<WindowRect>(rect);
}

nlohmann::ordered_json to_json(const WindowRect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

}  // namespace ardeno
