#pragma once
// Which facility carries the global shortcuts on this desktop.

#include <memory>

#include "shell/shortcut_keys.h"

namespace ardeno::gtk {

// Key grabs on an X11 desktop; on a Wayland desktop (XWayland included, where X11 grabs fire only
// while an X11 window has the focus) the portal's global shortcuts if the desktop offers them,
// else none. Call on the main thread after the display is open.
std::shared_ptr<ShortcutBackend> make_shortcut_backend(ShortcutEvents events);

}  // namespace ardeno::gtk
