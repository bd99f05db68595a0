#pragma once
// Owners for GLib objects, and hand-offs to the main loop's thread.

#include <glib-object.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

namespace ardeno::gtk {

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

// Runs `fn` on the main thread and blocks until it returns. Call without locks held; never
// from the main thread's own callbacks when the caller is itself waited on by the main thread.
template <typename T>
T call_on_main(std::function<T()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace ardeno::gtk
