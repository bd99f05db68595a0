// Per-user link-scheme handler and the desktop's settings panels.
#include "shell/gtk/scheme_registration.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app_config.h"
#include "app/settings_panels.h"
#include "glib/glib_util.h"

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

namespace {

// The program the desktop opens links of `scheme` with now, as a path; nothing when there is none.
std::optional<std::filesystem::path> current_handler(const std::string& scheme) {
  glib::GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  const char* command = handler ? g_app_info_get_commandline(handler.get()) : nullptr;
  if (!command) return std::nullopt;
  // The entry's Exec line, whose program may be quoted (GIO hands it over as written).
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command, nullptr, &argv, nullptr)) return std::nullopt;
  glib::GCharPtr found(g_find_program_in_path(argv[0]));
  g_strfreev(argv);
  if (!found) return std::nullopt;
  return std::filesystem::path(found.get());
}

Result<bool> write_own_entry(const std::string& scheme, const std::string& executable_path,
                             const std::string& entry_name) {
  const std::string folder = std::string(g_get_user_data_dir()) + "/applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return make_error("register scheme: cannot create " + folder);
  const std::string path = folder + "/" + entry_name;
  {
    std::ofstream file(path, std::ios::trunc);
    file << "[Desktop Entry]\nType=Application\nName=" << kProductName
         << "\nExec=" << desktop_exec_quote(executable_path) << " %u\nNoDisplay=true\nTerminal=false\n"
         << "MimeType=x-scheme-handler/" << scheme << ";\n";
    if (!file) return make_error("register scheme: cannot write " + path);
  }
  return true;
}

Result<bool> make_default_handler(const std::string& scheme, const std::string& entry_name) {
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

}  // namespace

Result<bool> register_url_scheme(const std::string& scheme, const std::string& executable_path,
                                 LinkHandlerRegistration how) {
  if (how == LinkHandlerRegistration::none) return true;
  if (executable_path.empty()) return make_error("register scheme: executable path unknown");
  // Reading the desktop's choice costs a few file reads; changing it starts a dozen processes.
  if (is_this_program(current_handler(scheme), executable_path)) return true;
  // The package installed its own entry, named after the program.
  std::string entry_name = std::string(kIdentifier);
  if (how == LinkHandlerRegistration::own_entry) {
    entry_name += ".desktop";
    if (auto written = write_own_entry(scheme, executable_path, entry_name); !written) return written;
  }
  return make_default_handler(scheme, entry_name);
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
