#pragma once
// Global shortcuts as passive key grabs on the X11 root window (X11 and XWayland): each
// combination is grabbed with and without Caps Lock and Num Lock, and the presses are picked out
// of the root window's events by a GDK filter.
//
// Threads: main thread only (GDK and the filter run there).

#include <gdk/gdk.h>

#include <string>
#include <vector>

#include "shell/shortcut_keys.h"

namespace ardeno::gtk {

class X11KeyGrabs final : public ShortcutBackend {
 public:
  // `display` must be an X11 display.
  X11KeyGrabs(GdkDisplay* display, ShortcutEvents events);
  ~X11KeyGrabs() override;
  X11KeyGrabs(const X11KeyGrabs&) = delete;
  X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

  std::string_view name() const override { return "x11"; }
  // A combination another program holds (the server answers BadAccess) is "taken".
  std::vector<ShortcutOutcome> bind(const std::vector<ShortcutRequest>& requests) override;
  void release() override;

 private:
  struct Grab {
    std::string id;
    unsigned keycode;
    unsigned modifiers;  // X11 modifier mask
  };

  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  // The grab's variants: the modifiers with every mix of Caps Lock and Num Lock.
  std::vector<unsigned> variants(unsigned modifiers) const;

  GdkDisplay* display_;
  GdkWindow* root_;
  ShortcutEvents events_;
  unsigned num_lock_mask_ = 0;
  std::vector<Grab> grabs_;
  unsigned held_keycode_ = 0;  // the key of the press being held, so auto-repeat runs it once
};

}  // namespace ardeno::gtk
