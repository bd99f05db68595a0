// Finding the desktop's settings panels and saying which exist.
#include "app/settings_panels.h"

namespace ardeno {

// Every page other than sound takes the second list. Both lists end with the same KDE and
// pavucontrol programs and differ only in GNOME's panel and pavucontrol's arguments.
std::vector<PanelCommand> settings_panel_candidates(SettingsPage page) {
  if (page == SettingsPage::sound)
    return {{"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {}}};
  return {{"gnome-control-center", {"privacy"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {"--tab=4"}}};
}

std::optional<PanelCommand> installed_settings_panel(SettingsPage page, const ProgramFinder& find_program) {
  // The candidate is taken by value so that its program can be replaced by the full path without
  // touching the list. List order decides preference: the first program found wins.
  for (auto candidate : settings_panel_candidates(page)) {
    if (auto path = find_program(candidate.program)) {
      candidate.program = *path;
      return candidate;
    }
  }
  return std::nullopt;
}

// Each answer runs the finder again for both pages and keeps only whether a panel exists; the
// paths found are dropped.
nlohmann::ordered_json desktop_settings_pages(const ProgramFinder& find_program) {
  return nlohmann::ordered_json{
      {"sound", installed_settings_panel(SettingsPage::sound, find_program).has_value()},
      {"microphone_privacy", installed_settings_panel(SettingsPage::microphone_privacy, find_program).has_value()},
  };
}

void register_settings_page_commands(CommandTable& table, ProgramFinder find_program) {
  // The finder is copied into the command, so the table holds its own copy for as long as the
  // command exists.
  table.add("desktop_settings_pages", CommandThread::main,
            [find_program](const Invocation&) -> Result<nlohmann::ordered_json> {
              return desktop_settings_pages(find_program);
            });
}

}  // namespace ardeno
