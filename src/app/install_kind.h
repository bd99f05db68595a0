#pragma once
// How this copy was installed, which decides how it updates: "store" (the system's package
// manager), "installed" (updates itself), "portable" (cannot replace itself), or a development
// build, which is a failure ("development build") so that the UI turns updates off.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/result.h"

namespace ardeno {

// Facts the install kind is decided from; each is asked afresh on every call.
struct InstallFacts {
  std::function<std::optional<std::string>()> package_family_name;
  std::function<std::optional<std::filesystem::path>()> executable_path;
  std::function<bool(const std::filesystem::path&)> file_exists;
  // Whether this user may write the file or folder (replace the executable, create beside it).
  std::function<bool(const std::filesystem::path&)> writable;
};

inline constexpr std::string_view kDevelopmentBuild = "development build";

// A build tree (CMakeCache.txt beside the executable or one folder up) is "development build";
// under /usr/ it is "store"; a writable executable in a writable folder is "installed"; else
// "portable".
Result<std::string> install_kind(const InstallFacts& facts);

// Facts of this process (Linux: never packaged; the executable from /proc/self/exe).
InstallFacts process_install_facts();

}  // namespace ardeno
