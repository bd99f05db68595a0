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
  // A small file's text (the install marker); nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;
  // Whether this user may write the file or folder (replace the executable, create beside it).
  std::function<bool(const std::filesystem::path&)> writable;
};

inline constexpr std::string_view kDevelopmentBuild = "development build";

// A build tree (CMakeCache.txt beside the executable or one folder up) is "development build".
// Otherwise the marker the install laid out decides: the package's is "store", the install
// script's is "installed" while this user may add versions beside it; anything else, a portable
// archive's marker or none at all, is "portable", which never replaces files.
Result<std::string> install_kind(const InstallFacts& facts);

// Facts of this process (Linux: never packaged; the executable from /proc/self/exe).
InstallFacts process_install_facts();

}  // namespace ardeno
