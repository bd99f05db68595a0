#pragma once
// The program's icon for every window: from the desktop's icon theme when installed there, else
// the copy embedded in the executable.

namespace ardeno::gtk {

// Call once GTK has started; windows already open take the icon on as well.
void set_default_window_icon();

}  // namespace ardeno::gtk
