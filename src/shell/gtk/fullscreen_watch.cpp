// The subtitle window against full-screen windows, from the EWMH stacking order.
#include "shell/gtk/fullscreen_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "shell/window_stacking.h"

namespace ardeno::gtk {

namespace {

// One property of 32-bit items (windows or atoms); empty when absent.
std::vector<unsigned long> property_items(Display* display, Window window, Atom property, Atom type) {
  // Reads at most 4096 items from offset 0 and leaves `after` unread. Xlib hands format-32 data
  // back as an array of C longs, which is why the bytes are viewed as unsigned long. A failed
  // call, a missing property or any other format gives an empty vector.
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  // The buffer is freed whenever Xlib allocated one, including when the format did not match and
  // nothing was copied.
  if (data) XFree(data);
  return items;
}

// Position is the window's origin translated into root coordinates; size is the inner size from
// XGetGeometry, without the border. If the geometry query fails, the result is a default
// WindowRect.
WindowRect root_bounds(Display* display, Window window) {
  Window root = None, child = None;
  int x = 0, y = 0, root_x = 0, root_y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return {};
  XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child);
  return {root_x, root_y, static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

FullscreenWatch::FullscreenWatch(std::function<GtkWidget*()> overlay, std::function<void(bool covered)> changed)
    : overlay_(std::move(overlay)), changed_(std::move(changed)) {
  // On a display that is not X11, root_ stays null. That makes check() return at once and leaves
  // the destructor nothing to remove.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  root_ = gdk_get_default_root_window();
  // The window manager announces every restacking on the root window.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  // The filter is keyed on the function and `this` together; the destructor removes it with the
  // same pair.
  gdk_window_add_filter(root_, on_root_event, this);
}

FullscreenWatch::~FullscreenWatch() {
  // A pending recheck holds `this` as its data, so it must be cancelled before the object goes
  // away.
  if (recheck_) g_source_remove(recheck_);
  if (root_) gdk_window_remove_filter(root_, on_root_event, this);
}

gboolean FullscreenWatch::on_recheck(gpointer data) {
  auto* self = static_cast<FullscreenWatch*>(data);
  // Cleared before check(), because check() may schedule a new timeout and store its id here.
  self->recheck_ = 0;
  self->check();
  return G_SOURCE_REMOVE;
}

GdkFilterReturn FullscreenWatch::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<FullscreenWatch*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  // The filter only watches; every event, matching or not, goes on to GDK's own handling.
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  Display* display = event->xproperty.display;
  if (event->xproperty.atom == XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False) ||
      event->xproperty.atom == XInternAtom(display, "_NET_ACTIVE_WINDOW", False))
    self->check();
  return GDK_FILTER_CONTINUE;
}

void FullscreenWatch::check() {
  if (!root_) return;
  GtkWidget* widget = overlay_ ? overlay_() : nullptr;
  // An unmapped subtitle window counts as absent, which leads straight to reporting "not covered".
  GdkWindow* overlay = widget && gtk_widget_get_mapped(widget) ? gtk_widget_get_window(widget) : nullptr;
  std::optional<std::uint64_t> covering;
  if (overlay) {
    Display* display = GDK_WINDOW_XDISPLAY(root_);
    const Window root = GDK_WINDOW_XID(root_);
    const Atom fullscreen_atom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom state_atom = XInternAtom(display, "_NET_WM_STATE", False);
    // XGetWindowProperty or XGetGeometry on a window destroyed after the list was read raises
    // BadWindow; the trap swallows such errors, and that window just yields empty or default
    // entries.
    gdk_x11_display_error_trap_push(gdk_window_get_display(root_));  // windows may vanish meanwhile
    std::vector<StackedWindow> order;
    for (const auto id :
         property_items(display, root, XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW)) {
      const auto states = property_items(display, id, state_atom, XA_ATOM);
      const bool fullscreen = std::find(states.begin(), states.end(), fullscreen_atom) != states.end();
      // EWMH lists _NET_CLIENT_LIST_STACKING bottom to top, so `order` keeps that stacking order
      // for covering_fullscreen.
      order.push_back({id, fullscreen, root_bounds(display, id)});
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(root_));
    covering = covering_fullscreen(order, GDK_WINDOW_XID(overlay));
    // Example: a full-screen window 0x3a00007 covers the overlay and raised_against_ is empty. We
    // raise, schedule a recheck in 300 ms and report nothing yet. If 0x3a00007 still covers on the
    // recheck, it equals raised_against_, so covered=true is reported instead of raising again.
    if (covering && raised_against_ != covering) {
      // Ask once, then look again: a window manager that refuses changes nothing it would announce.
      raised_against_ = covering;
      gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
      gdk_window_raise(overlay);
      if (recheck_) g_source_remove(recheck_);
      recheck_ = g_timeout_add(kRecheckMs, on_recheck, this);
      return;
    }
  }
  // Forgetting the answered window means a later cover, even by the same window, earns one fresh
  // raise.
  if (!covering) raised_against_.reset();
  const bool covered = covering.has_value();
  // changed_ hears only transitions, never a repeat of the current answer.
  if (covered == covered_) return;
  covered_ = covered;
  if (changed_) changed_(covered);
}

}  // namespace ardeno::gtk
