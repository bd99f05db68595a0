// How this copy was installed, decided from facts given to it.
#include "app/install_kind.h"

#include "app/install_layout.h"

namespace ardeno {

Result<std::string> install_kind(const InstallFacts& facts) {
  // A package identity wins before the file system is looked at.
  if (facts.package_family_name && facts.package_family_name()) return std::string("store");
  const auto executable = facts.executable_path ? facts.executable_path() : std::nullopt;
  // Without an absolute executable path nothing below can be located.
  if (!executable || !executable->is_absolute()) return std::string("portable");
  const auto folder = executable->parent_path();
  // The executable's folder and the one above it, e.g. `{tree}/bin` and `{tree}`.
  for (const auto& candidate : {folder, folder.parent_path()}) {
    if (facts.file_exists(candidate / "CMakeCache.txt")) return make_error(std::string(kDevelopmentBuild));
  }
  // A missing reader or unreadable marker gives no word, which ends as "portable".
  const auto text = facts.read_file ? facts.read_file(install_marker_path(*executable)) : std::nullopt;
  const auto word = text ? marker_word(*text) : std::nullopt;
  if (word == kMarkerPackage) return std::string("store");
  // A marker saying "installed" alone is not enough: the versions folder must be writable to add
  // versions.
  if (word == kMarkerInstalled && facts.writable(versions_root(*executable))) return std::string("installed");
  return std::string("portable");
}

}  // namespace ardeno
