#include "shell/gtk/drawing_path.h"

namespace ardeno::gtk {

namespace {

// Written before any other thread starts.
bool set_here = false;

}  // namespace

void prefer_shared_memory_drawing() {
  if (g_getenv(kDmabufVariable)) return;
  if (g_setenv(kDmabufVariable, "1", FALSE)) set_here = true;
}

void keep_drawing_choice_to_ourselves(GAppLaunchContext* context) {
  if (set_here) g_app_launch_context_unsetenv(context, kDmabufVariable);
}

}  // namespace ardeno::gtk
