// Which settings panel opens each page, and the program lookup on PATH.
#include "app/settings_panels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace ardeno {
namespace {

// Fake finder: each listed program is reported at "/usr/bin/<name>", and any other name as absent.
ProgramFinder installed(std::set<std::string> programs) {
  return [programs](const std::string& name) -> std::optional<std::string> {
    if (!programs.count(name)) return std::nullopt;
    return "/usr/bin/" + name;
  };
}

TEST(SettingsPanelsTest, TheDesktopsOwnPanelComesFirstAndNoneIsOfferedWithoutOne) {
  struct Case {
    const char* name;
    std::set<std::string> programs;
    std::optional<std::vector<std::string>> sound;  // full command, or none
    std::optional<std::vector<std::string>> privacy;
  };
  // The cases show the order of preference. A desktop's own settings program wins over the volume
  // control even when both are installed. The volume control is used only on its own, opened on
  // tab 4 for the microphone privacy page. With nothing installed, neither page gets a panel.
  const Case cases[] = {
      {"GNOME",
       {"gnome-control-center", "pavucontrol"},
       std::vector<std::string>{"/usr/bin/gnome-control-center", "sound"},
       std::vector<std::string>{"/usr/bin/gnome-control-center", "privacy"}},
      {"KDE",
       {"systemsettings", "pavucontrol"},
       std::vector<std::string>{"/usr/bin/systemsettings", "kcm_pulseaudio"},
       std::vector<std::string>{"/usr/bin/systemsettings", "kcm_pulseaudio"}},
      {"volume control only",
       {"pavucontrol"},
       std::vector<std::string>{"/usr/bin/pavucontrol"},
       std::vector<std::string>{"/usr/bin/pavucontrol", "--tab=4"}},
      {"nothing", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Flattens a panel into its program followed by its args, so a whole command compares in one
    // step.
    const auto command = [&](SettingsPage page) -> std::optional<std::vector<std::string>> {
      const auto panel = installed_settings_panel(page, installed(c.programs));
      if (!panel) return std::nullopt;
      std::vector<std::string> all{panel->program};
      all.insert(all.end(), panel->args.begin(), panel->args.end());
      return all;
    };
    EXPECT_EQ(command(SettingsPage::sound), c.sound) << c.name;
    EXPECT_EQ(command(SettingsPage::microphone_privacy), c.privacy) << c.name;

    CommandTable table;
    register_settings_page_commands(table, installed(c.programs));
    // desktop_settings_pages, built from the same finder, answers only whether each page has a
    // panel.
    const auto answer = table.find("desktop_settings_pages")->run(Invocation("desktop_settings_pages", {}, nullptr));
    EXPECT_EQ(answer.value(),
              (nlohmann::ordered_json{{"sound", c.sound.has_value()}, {"microphone_privacy", c.privacy.has_value()}}))
        << c.name;
  }
}

TEST(SettingsPanelsTest, ProgramsAreFoundOnlyAsExecutableFilesOnThePath) {
  namespace fs = std::filesystem;
  const auto dir = fs::temp_directory_path() / ("ardeno-path-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder-named-like-a-program");
  std::ofstream(dir / "runnable") << "#!/bin/sh\n";
  fs::permissions(dir / "runnable", fs::perms::owner_all);
  std::ofstream(dir / "plain") << "text";
  fs::permissions(dir / "plain", fs::perms::owner_read | fs::perms::owner_write);
  // PATH is saved and set back afterwards so later tests see the original value.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("/nonexistent::" + dir.string()).c_str(), 1);
  EXPECT_EQ(find_program_in_path("runnable"), (dir / "runnable").string());
  // A directory named like the program is not a match, even though it sits on PATH.
  EXPECT_EQ(find_program_in_path("folder-named-like-a-program"), std::nullopt);
  EXPECT_EQ(find_program_in_path("missing"), std::nullopt);
  // A name containing a slash is not resolved against the PATH entries.
  EXPECT_EQ(find_program_in_path("../" + dir.filename().string() + "/runnable"), std::nullopt);
  // A file without execute permission is not reported as a program.
  EXPECT_EQ(find_program_in_path("plain"), std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ardeno
