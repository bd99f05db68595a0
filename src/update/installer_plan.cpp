// The Windows installer's type, file names and arguments.
#include "update/installer_plan.h"

namespace ardeno::update {

// Only the leading bytes matter: "MZ" is tested first, then the eight-byte kCompoundFile prefix;
// anything else, an empty view included, has no type.
std::optional<InstallerType> installer_type(std::string_view bytes) {
  static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  if (bytes.starts_with("MZ")) return InstallerType::nsis;
  if (bytes.starts_with(kCompoundFile)) return InstallerType::msi;
  return std::nullopt;
}

InstallerPlan windows_installer_plan(std::string_view product, std::string_view version, InstallerType type,
                                     std::string_view installer_path, std::optional<std::string_view> system_root) {
  // With product "Ardeno" and version "1.2.0" the folder prefix is "Ardeno-1.2.0-updater-" and the
  // file name "Ardeno-1.2.0-installer.exe" or ".msi".
  const std::string stem = std::string(product) + "-" + std::string(version);
  InstallerPlan plan;
  plan.folder_prefix = stem + "-updater-";
  plan.file_name = stem + "-installer" + (type == InstallerType::msi ? ".msi" : ".exe");
  if (type == InstallerType::nsis) {
    plan.program = std::string(installer_path);
    plan.arguments = {"/P", "/UPDATE"};
  } else {
    // With `system_root` the full path under System32 is used; without it the bare name is left to
    // the system's program search.
    plan.program = system_root ? std::string(*system_root) + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
    plan.arguments = {"/i", std::string(installer_path), "/passive", "/promptrestart"};
  }
  return plan;
}

}  // namespace ardeno::update
