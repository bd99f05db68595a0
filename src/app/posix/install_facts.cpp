// The install facts of this process: its executable from /proc/self/exe, the file system's answers.
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "app/install_kind.h"

namespace ardeno {

namespace {

// Markers are one word; anything longer is not one.
constexpr std::streamsize kMaxMarkerBytes = 256;

}  // namespace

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
      .read_file = [](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string text(kMaxMarkerBytes, '\0');
        in.read(text.data(), kMaxMarkerBytes);
        text.resize(static_cast<std::size_t>(in.gcount()));
        return text;
      },
      .writable = [](const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; },
  };
}

}  // namespace ardeno
