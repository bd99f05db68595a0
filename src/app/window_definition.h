#pragma once
// One window of the compiled-in window set.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ardeno {

struct Rgba {
  std::uint8_t r, g, b, a;
};

enum class WindowTheme { follow_system, dark };

// One window of the compiled-in configuration; sizes are logical pixels.
struct WindowDefinition {
  std::string label;
  std::string page;
  std::string title;
  bool create_at_startup;
  bool visible;
  int width, height;
  int min_width, min_height;
  bool resizable, maximizable, minimizable, closable;
  bool decorations;
  bool transparent;
  bool always_on_top;
  bool shadow;
  bool focus_on_create;
  bool focusable;
  WindowTheme theme;
  std::optional<Rgba> background;
  bool background_throttling;
  // Left out of the task bar and the pager (a floating helper window, not a task).
  bool skip_taskbar = false;
  // The page's script may put text on the clipboard without a click (its copy buttons need it).
  bool script_clipboard = false;
  // Where the window first appears; unset lets the window manager choose.
  std::optional<std::pair<int, int>> position = std::nullopt;
};

}  // namespace ardeno
