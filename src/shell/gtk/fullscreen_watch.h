#pragma once
// Keeps the subtitle window above a full-screen window where the window manager allows it, and
// says when it does not: on every change of the stacking order, a full-screen window over the
// subtitle window is answered by raising the subtitle window once; if the window manager keeps
// the full-screen window on top, the subtitle window is reported covered.
//
// Threads: main thread only (a GDK filter on the root window).

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace ardeno::gtk {

class FullscreenWatch {
 public:
  // `overlay` finds the subtitle window (null while there is none); `changed` hears each change
  // of the answer. Does nothing on a display that is not X11.
  FullscreenWatch(std::function<GtkWidget*()> overlay, std::function<void(bool covered)> changed);
  ~FullscreenWatch();
  FullscreenWatch(const FullscreenWatch&) = delete;
  FullscreenWatch& operator=(const FullscreenWatch&) = delete;

  void check();

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static gboolean on_recheck(gpointer self);
  // How long the window manager gets to act on a raise before the order is read again.
  static constexpr guint kRecheckMs = 300;

  std::function<GtkWidget*()> overlay_;
  std::function<void(bool)> changed_;
  GdkWindow* root_ = nullptr;
  bool covered_ = false;
  std::optional<std::uint64_t> raised_against_;  // the full-screen window already answered by a raise
  guint recheck_ = 0;
};

}  // namespace ardeno::gtk
