// The window icon: the icon theme's, else the one embedded in the executable.
#include "shell/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <string>

extern "C" void ardeno_icons_register_resource(void);

namespace ardeno::gtk {

namespace {

constexpr const char* kIconName = "app.ardeno";

// Windows realised before the default was set keep no icon of their own: they get it here.
void apply_to_open_windows(GList* icons) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (icons)
      gtk_window_set_icon_list(GTK_WINDOW(item->data), icons);
    else
      gtk_window_set_icon_name(GTK_WINDOW(item->data), kIconName);
  }
  g_list_free(windows);
}

}  // namespace

void set_default_window_icon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme && gtk_icon_theme_has_icon(theme, kIconName)) {
    gtk_window_set_default_icon_name(kIconName);
    apply_to_open_windows(nullptr);
    return;
  }
  ardeno_icons_register_resource();
  GList* icons = nullptr;
  for (const char* size : {"48", "128", "256"}) {
    const std::string path = std::string("/app/ardeno/icons/") + size + ".png";
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, pixbuf);
  }
  if (icons) {
    gtk_window_set_default_icon_list(icons);
    apply_to_open_windows(icons);
  }
  g_list_free_full(icons, g_object_unref);
}

}  // namespace ardeno::gtk
