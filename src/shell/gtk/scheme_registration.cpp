// Per-user link-scheme handler and the desktop's settings panels.
#include "shell/gtk/scheme_registration.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <vector>

#include "app/app_config.h"
#include "app/settings_panels.h"

namespace ardeno::gtk {

std::string desktop_exec_quote(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

Result<bool> register_url_scheme(const std::string& scheme, const std::string& executable_path) {
  if (executable_path.empty()) return make_error("register scheme: executable path unknown");
  // The package manager's copy comes with its own desktop entry, which handles the scheme.
  if (executable_path.starts_with("/usr/")) return true;
  const std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return make_error("register scheme: cannot create " + folder);
  const std::string entry_name = std::string(kIdentifier) + ".desktop";
  const std::string path = folder + "/" + entry_name;
  {
    std::ofstream file(path, std::ios::trunc);
    file << "[Desktop Entry]\nType=Application\nName=" << kProductName
         << "\nExec=" << desktop_exec_quote(executable_path) << " %u\nNoDisplay=true\nTerminal=false\n"
         << "MimeType=x-scheme-handler/" << scheme << ";\n";
    if (!file) return make_error("register scheme: cannot write " + path);
  }
  // No shell: the arguments are passed as they are.
  gchar* xdg_mime = g_find_program_in_path("xdg-mime");
  if (!xdg_mime) return make_error("register scheme: xdg-mime not found");
  std::string mime = "x-scheme-handler/" + scheme;
  std::vector<gchar*> argv = {xdg_mime, const_cast<gchar*>("default"), const_cast<gchar*>(entry_name.c_str()),
                              mime.data(), nullptr};
  GError* error = nullptr;
  const gboolean spawned =
      g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &error);
  g_free(xdg_mime);
  if (!spawned) {
    std::string text = error->message;
    g_clear_error(&error);
    return make_error("register scheme: " + text);
  }
  return true;
}

Result<nlohmann::ordered_json> open_settings_page(SettingsPage page) {
  const auto panel = installed_settings_panel(page, find_program_in_path);
  if (panel) {
    // No shell: the arguments are passed as they are.
    std::vector<gchar*> argv = {const_cast<gchar*>(panel->program.c_str())};
    for (const auto& arg : panel->args) argv.push_back(const_cast<gchar*>(arg.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
      return nlohmann::ordered_json();
    std::string text = error->message;
    g_clear_error(&error);
    return make_error("open " + panel->program + ": " + text);
  }
  return make_error(page == SettingsPage::sound ? "this desktop has no sound settings page to open"
                                                : "this desktop has no microphone privacy settings page to open");
}

}  // namespace ardeno::gtk
