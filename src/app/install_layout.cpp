// The parts of an installed tree, found from its executable.
#include "app/install_layout.h"

namespace ardeno {

namespace fs = std::filesystem;

fs::path install_marker_path(const fs::path& executable) {
  return executable.parent_path().parent_path() / "share" / "ardeno" / "install-kind";
}

std::optional<std::string> marker_word(std::string_view text) {
  // Only the first line counts; without a newline `find` gives npos and the whole text is taken.
  const auto line = text.substr(0, text.find('\n'));
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return std::nullopt;
  // Trims spaces, tabs and CRs, so "installed\r\n" gives "installed"; a blank first line gives
  // nullopt.
  const auto last = line.find_last_not_of(" \t\r");
  return std::string(line.substr(first, last - first + 1));
}

// Three levels up: `/opt/a/1.0/bin/ardeno` gives `/opt/a`.
fs::path versions_root(const fs::path& executable) { return executable.parent_path().parent_path().parent_path(); }

fs::path installed_launch_path(const fs::path& executable) {
  // Keeps the running executable's own file name under the `current` link.
  return versions_root(executable) / kCurrentLink / "bin" / executable.filename();
}

fs::path speech_engine_path(const fs::path& executable, const std::function<bool(const fs::path&)>& is_file) {
  const auto folder = executable.parent_path();
  const auto installed = folder.parent_path() / "libexec" / "ardeno" / "ardeno-speech";
  // Only the installed location is tested; the fallback beside the executable is returned
  // unchecked.
  if (is_file(installed)) return installed;
  return folder / "ardeno-speech";
}

fs::path engine_libraries_path(const fs::path& engine) {
  const auto folder = engine.parent_path();
  // Recognises an engine in `libexec/ardeno` and points two levels up into that tree's `share`.
  if (folder.filename() == "ardeno" && folder.parent_path().filename() == "libexec")
    return folder.parent_path().parent_path() / "share" / "ardeno" / "engine-libraries";
  return folder / "engine-libraries";
}

}  // namespace ardeno
