#pragma once
// The window operations a page may ask of the shell ("shell_window"), decoded once into a value
// the platform backend carries out.

#include <string>
#include <string_view>

#include "app/command_table.h"
#include "app/result.h"

namespace ardeno {

enum class WindowOp { exists, show, hide, close, focus, always_on_top, ignore_cursor_events, start_dragging };

struct WindowOperation {
  std::string label;
  WindowOp op = WindowOp::exists;
  bool on = false;  // always_on_top, ignore_cursor_events
};

// Checks the label, the operation's name against the capability's list, and its arguments.
Result<WindowOperation> parse_window_operation(const Invocation& call);

}  // namespace ardeno
