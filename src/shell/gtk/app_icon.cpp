// The window icon: the icon theme's, else the one embedded in the executable.
#include "shell/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <string>

extern "C" void ardeno_icons_register_resource(void);

namespace ardeno::gtk {

void set_default_window_icon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme && gtk_icon_theme_has_icon(theme, "app.ardeno")) {
    gtk_window_set_default_icon_name("app.ardeno");
    return;
  }
  ardeno_icons_register_resource();
  GList* icons = nullptr;
  for (const char* size : {"48", "128", "256"}) {
    const std::string path = std::string("/app/ardeno/icons/") + size + ".png";
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, pixbuf);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace ardeno::gtk
