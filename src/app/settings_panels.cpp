// Finding the desktop's settings panels and saying which exist.
#include "app/settings_panels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace ardeno {

std::vector<PanelCommand> settings_panel_candidates(SettingsPage page) {
  if (page == SettingsPage::sound)
    return {{"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {}}};
  return {{"gnome-control-center", {"privacy"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {"--tab=4"}}};
}

std::optional<PanelCommand> installed_settings_panel(SettingsPage page, const ProgramFinder& find_program) {
  for (auto candidate : settings_panel_candidates(page)) {
    if (auto path = find_program(candidate.program)) {
      candidate.program = *path;
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_program_in_path(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + program;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

nlohmann::ordered_json desktop_settings_pages(const ProgramFinder& find_program) {
  return nlohmann::ordered_json{
      {"sound", installed_settings_panel(SettingsPage::sound, find_program).has_value()},
      {"microphone_privacy", installed_settings_panel(SettingsPage::microphone_privacy, find_program).has_value()},
  };
}

void register_settings_page_commands(CommandTable& table, ProgramFinder find_program) {
  table.add("desktop_settings_pages", CommandThread::main,
            [find_program](const Invocation&) -> Result<nlohmann::ordered_json> {
              return desktop_settings_pages(find_program);
            });
}

}  // namespace ardeno
