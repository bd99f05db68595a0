#pragma once
// Reads later copies' hand-overs on the main loop as their bytes arrive: the listening socket and
// each connection are watched, so a slow or silent peer never holds the loop. A connection that
// has not said everything within a short time is dropped.
//
// Threads: main thread only.

#include <glib.h>

#include <functional>
#include <list>
#include <memory>

#include "app/single_instance.h"

namespace ardeno::gtk {

class HandOverWatch {
 public:
  // `received` runs on the main thread for every whole hand-over.
  HandOverWatch(SingleInstance& instance, std::function<void(const HandOver&)> received);
  ~HandOverWatch();
  HandOverWatch(const HandOverWatch&) = delete;
  HandOverWatch& operator=(const HandOverWatch&) = delete;

 private:
  struct Pending;

  static gboolean on_listener_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_connection_ready(gint fd, GIOCondition condition, gpointer pending);
  static gboolean on_connection_late(gpointer pending);
  void finish(Pending* pending);

  SingleInstance& instance_;
  std::function<void(const HandOver&)> received_;
  guint listener_watch_ = 0;
  std::list<std::unique_ptr<Pending>> pending_;
};

}  // namespace ardeno::gtk
