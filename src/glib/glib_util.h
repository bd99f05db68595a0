#pragma once
// Owners for GLib objects, and hand-offs to the main loop's thread; shared by the window shell
// and the speech engine, which both run on the default GLib main context.

#include <glib-object.h>

#include <functional>
#include <memory>

namespace ardeno::glib {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// Queues `fn` on the default main context; callable from any thread. Runs in queue order.
void post_to_main(std::function<void()> fn);

}  // namespace ardeno::glib
