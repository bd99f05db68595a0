// How this copy was installed, decided from facts given to it.
#include "app/install_kind.h"

namespace ardeno {

namespace {

bool under_usr(const std::filesystem::path& path) {
  auto it = path.begin();
  return it != path.end() && *it == "/" && ++it != path.end() && *it == "usr";
}

}  // namespace

Result<std::string> install_kind(const InstallFacts& facts) {
  if (facts.package_family_name && facts.package_family_name()) return std::string("store");
  const auto executable = facts.executable_path ? facts.executable_path() : std::nullopt;
  if (!executable || !executable->is_absolute()) return std::string("portable");
  const auto folder = executable->parent_path();
  for (const auto& candidate : {folder, folder.parent_path()}) {
    if (facts.file_exists(candidate / "CMakeCache.txt")) return make_error(std::string(kDevelopmentBuild));
  }
  if (under_usr(executable->lexically_normal())) return std::string("store");
  if (facts.writable(*executable) && facts.writable(folder)) return std::string("installed");
  return std::string("portable");
}

}  // namespace ardeno
