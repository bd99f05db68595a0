#include "app/install_kind.h"

#include <system_error>

namespace ardeno {

std::string install_kind(const InstallFacts& facts) {
  if (facts.package_family_name && facts.package_family_name()) return "store";
  const auto executable = facts.executable_path ? facts.executable_path() : std::nullopt;
  if (!executable || !executable->has_parent_path() || executable->parent_path().empty()) return "portable";
  return facts.file_exists(executable->parent_path() / "uninstall.exe") ? "installed" : "portable";
}

InstallFacts process_install_facts() {
  return InstallFacts{
      // A Linux process has no package identity in the Windows sense.
      .package_family_name = [] { return std::optional<std::string>{}; },
      .executable_path = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return path;
      },
      .file_exists = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
      },
  };
}

}  // namespace ardeno
