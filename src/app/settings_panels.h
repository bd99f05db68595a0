#pragma once
// The desktop panels that stand in for the Windows settings pages the notices link to: which
// program opens each, best first, and whether this desktop has one at all.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/link_policy.h"

namespace ardeno {

struct PanelCommand {
  std::string program;
  std::vector<std::string> args;
};

// GNOME's control centre, KDE's system settings, then PulseAudio's volume control.
std::vector<PanelCommand> settings_panel_candidates(SettingsPage page);

// A program name to its full path when it is installed.
using ProgramFinder = std::function<std::optional<std::string>(const std::string& program)>;

// The first candidate that is installed, with its program as a full path.
std::optional<PanelCommand> installed_settings_panel(SettingsPage page, const ProgramFinder& find_program);

// Looks `program` up in the directories of PATH (executable regular files only).
std::optional<std::string> find_program_in_path(const std::string& program);

// {"sound": bool, "microphone_privacy": bool}: whether each page has a panel to open here, so
// that the page offers only actions that can work.
nlohmann::ordered_json desktop_settings_pages(const ProgramFinder& find_program);

// "desktop_settings_pages": answers `desktop_settings_pages` at the time of asking.
void register_settings_page_commands(CommandTable& table, ProgramFinder find_program);

}  // namespace ardeno
