#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ardeno {

// Facts the install kind is decided from; each is asked afresh on every call.
struct InstallFacts {
  std::function<std::optional<std::string>()> package_family_name;
  std::function<std::optional<std::filesystem::path>()> executable_path;
  std::function<bool(const std::filesystem::path&)> file_exists;
};

// "store", "installed" or "portable".
std::string install_kind(const InstallFacts& facts);

// Facts of this process (Linux: never packaged; the executable from /proc/self/exe).
InstallFacts process_install_facts();

}  // namespace ardeno
