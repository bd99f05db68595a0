// The install facts of this process: its executable from /proc/self/exe, the file system's answers.
#include "app/install_kind.h"

#include <unistd.h>

#include <system_error>

namespace ardeno {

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
      .file_exists =
          [](const std::filesystem::path& path) {
            std::error_code error;
            return std::filesystem::is_regular_file(path, error);
          },
      .writable = [](const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; },
  };
}

}  // namespace ardeno
