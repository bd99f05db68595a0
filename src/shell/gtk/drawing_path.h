#pragma once
// How WebKit hands the pages' pixels to this process. Our pages are drawn without the GPU (see
// make_web_view), yet for its DMA-BUF path WebKit loads the GL driver when the first web context is
// made: 70 to 100 ms on the main thread before the page's process is even asked for. Without that
// path the driver loads during the first page load, beside the page process's own start. Shared
// memory it is, unless the user chose otherwise.

#include <gio/gio.h>

namespace ardeno::gtk {

inline constexpr const char* kDmabufVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Main thread, before any other thread starts and before WebKit's first call: it sets an
// environment variable, unless the user has set it.
void prefer_shared_memory_drawing();

// Programs opened from here (a browser for a link) do not inherit the choice made for our pages;
// the user's own setting passes through as before.
void keep_drawing_choice_to_ourselves(GAppLaunchContext* context);

}  // namespace ardeno::gtk
