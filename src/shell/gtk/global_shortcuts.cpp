// Picks the global shortcuts' facility for this desktop.
#include "shell/gtk/global_shortcuts.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <string_view>

#include "shell/gtk/portal_shortcuts.h"
#include "shell/gtk/x11_key_grabs.h"

namespace ardeno::gtk {

namespace {

// True when XDG_SESSION_TYPE is exactly "wayland" or WAYLAND_DISPLAY is set and non-empty; an
// empty WAYLAND_DISPLAY does not count.
bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type && std::string_view(type) == "wayland") || (display && *display);
}

}  // namespace

std::shared_ptr<ShortcutBackend> make_shortcut_backend(ShortcutEvents events) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::make_shared<NoShortcuts>("no_display");
  // An X11 display inside a Wayland session (XWayland) fails this test and goes on to the portal.
  if (GDK_IS_X11_DISPLAY(display) && !wayland_session())
    return std::make_shared<X11KeyGrabs>(display, std::move(events));
  if (auto portal = PortalShortcuts::connect(events)) return portal;
  // A display that is neither X11 nor detected as Wayland ends here with the "no_display" reason,
  // the same as having no display at all.
  return std::make_shared<NoShortcuts>(wayland_session() ? "wayland" : "no_display");
}

}  // namespace ardeno::gtk
