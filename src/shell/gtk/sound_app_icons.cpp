// App icons through the GTK icon theme, encoded as PNG data URLs.
#include "shell/gtk/sound_app_icons.h"

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "glib/glib_util.h"

namespace ardeno::gtk {

namespace {

// Small enough for a list entry, sharp on a scaled display.
constexpr int kIconPixels = 32;

std::optional<std::string> data_url(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return std::nullopt;
  glib::GObjectPtr<GdkPixbuf> pixbuf(
      gtk_icon_theme_load_icon(theme, name.c_str(), kIconPixels, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr));
  if (!pixbuf) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
  glib::GCharPtr png(buffer);
  glib::GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
  return std::string("data:image/png;base64,") + encoded.get();
}

// Main thread only. A name that was not found is remembered too: the theme rarely changes.
std::map<std::string, std::optional<std::string>>& cache() {
  static std::map<std::string, std::optional<std::string>> icons;
  return icons;
}

}  // namespace

void lookup_sound_app_icons(std::vector<std::string> icon_names,
                            std::function<void(std::map<std::string, std::string> icons)> done) {
  glib::post_to_main([names = std::move(icon_names), done = std::move(done)] {
    std::map<std::string, std::string> found;
    for (const auto& name : names) {
      auto known = cache().find(name);
      if (known == cache().end()) known = cache().emplace(name, data_url(name)).first;
      if (known->second) found.emplace(name, *known->second);
    }
    done(std::move(found));
  });
}

}  // namespace ardeno::gtk
