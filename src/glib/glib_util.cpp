// Hand-off of work to the GLib main loop.
#include "glib/glib_util.h"

namespace ardeno::glib {

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always queued, even on the main thread, so callers never re-enter and order is kept.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace ardeno::glib
