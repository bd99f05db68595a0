// GTK backend: what the shell's window operations and the link opener do to real windows.
#include "shell/gtk/drawing_path.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/scheme_registration.h"

namespace ardeno::gtk {

namespace {

// Maps the shell's edge to GDK's; a value outside the listed ones falls through the switch to the
// south-east corner.
GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::north:
      return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::south:
      return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::east:
      return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::west:
      return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::north_east:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::north_west:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::south_east:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case WindowEdge::south_west:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

// The press a drag or resize starts from: the window's last recorded press when it was made with
// the same button, else the pointer's current screen position with the current time. Example: last
// press of button 1, asked for button 1, returns that press unchanged; asked for button 3, the
// default seat's pointer is read instead. The empty Press is the no-pointer answer, and callers
// test its button for 0.
GtkShell::Press GtkShell::grab_start(const Window& window, int button) const {
  if (window.last_press.button == static_cast<guint>(button)) return window.last_press;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Press{};
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return Press{static_cast<guint>(button), static_cast<gdouble>(x), static_cast<gdouble>(y), GDK_CURRENT_TIME};
}

// Every operation first needs the labelled window; `exists` does nothing more, so its success
// tells whether the window is there.
Result<bool> GtkShell::window_operation_impl(const std::string& label, const WindowOperation& operation) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return make_error("window not found: " + label);
  GtkWidget* widget = found->second.window;
  GtkWindow* window = GTK_WINDOW(widget);
  switch (operation.op) {
    case WindowOp::exists:
      break;
    case WindowOp::show:
      gtk_widget_show(widget);
      break;
    case WindowOp::hide:
      gtk_widget_hide(widget);
      break;
    case WindowOp::close:
      // The widget is gone after this; nothing below touches it again.
      gtk_widget_destroy(widget);
      break;
    case WindowOp::focus:
      gtk_window_present(window);
      break;
    case WindowOp::always_on_top:
      gtk_window_set_keep_above(window, operation.on);
      break;
    case WindowOp::ignore_cursor_events:
      // A window not yet realized has no GdkWindow, so the setting is skipped and still reported
      // as done.
      if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
        // An empty input shape lets clicks fall through to whatever lies below.
        if (operation.on) {
          cairo_region_t* empty = cairo_region_create();
          gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
          cairo_region_destroy(empty);
        } else {
          // A null region restores the default input shape, so the window takes clicks again.
          gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
        }
      }
      break;
    case WindowOp::start_dragging: {
      const Press press = grab_start(found->second, operation.button);
      // Without a pointer there is no position to start from, so the operation fails instead of
      // starting a move at zero.
      if (press.button == 0) return make_error("start dragging: no pointer");
      gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                 static_cast<gint>(press.y_root), press.time);
      break;
    }
    case WindowOp::start_resizing: {
      const Press press = grab_start(found->second, operation.button);
      if (press.button == 0) return make_error("start resizing: no pointer");
      gtk_window_begin_resize_drag(window, gdk_edge(operation.edge), static_cast<gint>(press.button),
                                   static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
      break;
    }
  }
  return true;
}

// An unknown label is ignored here, unlike window_operation_impl, which reports it.
void GtkShell::unminimize_impl(const std::string& label) {
  if (const auto found = windows_.find(label); found != windows_.end())
    gtk_window_deiconify(GTK_WINDOW(found->second.window));
}

Result<bool> GtkShell::launch_url_impl(const std::string& url) {
  // A link recognised as a settings page opens the desktop's matching settings panel instead of
  // being launched as a link; the panel's JSON result is dropped and only success or the error is
  // passed on.
  if (const auto page = windows_settings_page(url)) {
    auto opened = open_settings_page(*page);
    if (!opened) return opened.error();
    return true;
  }
  glib::GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
  keep_drawing_choice_to_ourselves(launch.get());
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), launch.get(), &error)) {
    // The launch can fail without setting an error, hence the fallback text.
    std::string text = error ? error->message : "no application to open the link";
    g_clear_error(&error);
    return make_error("open " + url + ": " + text);
  }
  return true;
}

}  // namespace ardeno::gtk
