#pragma once
// How a Windows edition starts a downloaded installer: the file's type, its temporary folder
// and file name, and the program and arguments to run. Pure, so it is tested on any platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardeno::update {

enum class InstallerType { nsis, msi };

// An executable ("MZ") is an NSIS installer; an OLE compound file is a Windows Installer package.
std::optional<InstallerType> installer_type(std::string_view bytes);

struct InstallerPlan {
  std::string folder_prefix;  // "{product}-{version}-updater-", completed by a unique suffix
  std::string file_name;      // "{product}-{version}-installer.exe" or ".msi"
  std::string program;
  std::vector<std::string> arguments;
};

// `installer_path` is where the file was written; `system_root` is SYSTEMROOT when set.
InstallerPlan windows_installer_plan(std::string_view product, std::string_view version, InstallerType type,
                                     std::string_view installer_path, std::optional<std::string_view> system_root);

}  // namespace ardeno::update
