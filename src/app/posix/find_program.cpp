// Looking a program up in the directories of PATH.
#include "app/settings_panels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace ardeno {

// An empty name matches nothing, and a name containing a slash is already a path, so neither is
// searched.
std::optional<std::string> find_program_in_path(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  // Without PATH, the search falls back to a fixed list of three directories.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // An empty entry, as in "a::b" or a leading colon, is skipped rather than read as the current
    // directory.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + program;
      struct stat info {};
      // A file counts only if it is regular and this process may execute it.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace ardeno
