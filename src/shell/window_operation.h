#pragma once
// The window operations a page may ask of the shell ("shell_window"), decoded once into a value
// the platform backend carries out.

#include <string>
#include <string_view>

#include "app/command_table.h"
#include "app/result.h"

namespace ardeno {

enum class WindowOp {
  exists,
  show,
  hide,
  close,
  focus,
  always_on_top,
  ignore_cursor_events,
  start_dragging,
  start_resizing
};

// The border of a window that a resize grabs.
enum class WindowEdge { north, south, east, west, north_east, north_west, south_east, south_west };

struct WindowOperation {
  std::string label;
  WindowOp op = WindowOp::exists;
  bool on = false;  // always_on_top, ignore_cursor_events
  // start_dragging, start_resizing: the mouse button that was pressed (1 primary, 2 middle, 3 secondary).
  int button = 1;
  WindowEdge edge = WindowEdge::south_east;  // start_resizing
};

// Checks the label, the operation's name against the capability's list, and its arguments.
Result<WindowOperation> parse_window_operation(const Invocation& call);

}  // namespace ardeno
