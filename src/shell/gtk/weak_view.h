#pragma once
// A weak reference to a web view that any thread may hold and drop, but only the main thread
// may turn into a view: taking a strong reference elsewhere could make a worker drop the last
// one, and a view must be finalised on the main thread.

#include <webkit2/webkit2.h>

#include "glib/glib_util.h"

namespace ardeno::gtk {

class WeakView {
 public:
  explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref_, view); }  // main thread
  ~WeakView() { g_weak_ref_clear(&ref_); }                                  // any thread
  WeakView(const WeakView&) = delete;
  WeakView& operator=(const WeakView&) = delete;
  WeakView(WeakView&&) = delete;
  WeakView& operator=(WeakView&&) = delete;

  // Main thread only; empty once the view is gone.
  glib::GObjectPtr<WebKitWebView> get() const {
    return glib::GObjectPtr<WebKitWebView>(static_cast<WebKitWebView*>(g_weak_ref_get(&ref_)));
  }

 private:
  mutable GWeakRef ref_;
};

}  // namespace ardeno::gtk
