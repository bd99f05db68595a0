// Naming the Debian package of a library the speech engine cannot load.
#include "engine_host/missing_package.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/posix/piped_child.h"
#include "app/settings_panels.h"

namespace ardeno::engine_host {

// Guesses the package from the soname: the text before ".so" plus the version after it,
// lowercased, with a '-' between them when the name ends in a digit. "libGL.so.1" gives "libgl1",
// "libxml2.so.2" gives "libxml2-2", and "libfoo.so" gives "libfoo". A name without ".so" comes
// back unchanged.
std::string library_package(std::string_view soname) {
  const auto so = soname.find(".so");
  if (so == std::string_view::npos) return std::string(soname);
  const auto name = soname.substr(0, so);
  auto version = soname.substr(so + 3);
  if (version.starts_with('.')) version.remove_prefix(1);
  std::string package(name);
  if (!version.empty() && std::isdigit(static_cast<unsigned char>(package.back()))) package += '-';
  package += version;
  for (auto& c : package) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return package;
}

std::optional<std::string> first_missing_library(std::string_view text) {
  // Reads ldd output such as "\tlibfoo.so.1 => not found". Only the first such line is used, taken
  // from its start with leading blanks removed.
  constexpr std::string_view kNotFound = " => not found";
  const auto at = text.find(kNotFound);
  if (at == std::string_view::npos) return std::nullopt;
  const auto line_start = text.rfind('\n', at);
  auto name = text.substr(line_start == std::string_view::npos ? 0 : line_start + 1,
                          at - (line_start == std::string_view::npos ? 0 : line_start + 1));
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Each listed line is a path, a space, then the package. The path must end in '/' followed by the
// exact soname, so "libfoo.so.1" does not match "/usr/lib/xlibfoo.so.1". Lines without a space are
// skipped, and when nothing matches, library_package guesses.
std::string package_of_library(std::string_view soname, std::string_view listed) {
  while (!listed.empty()) {
    const auto line = listed.substr(0, listed.find('\n'));
    // min stops a last line that has no newline from removing past the end.
    listed.remove_prefix(std::min(listed.size(), line.size() + 1));
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const auto path = line.substr(0, space);
    if (path.ends_with(soname) && path.size() > soname.size() && path[path.size() - soname.size() - 1] == '/')
      return std::string(line.substr(space + 1));
  }
  return library_package(soname);
}

std::optional<std::string> missing_library(const std::filesystem::path& executable) {
  const auto ldd = find_program_in_path("ldd");
  if (!ldd) return std::nullopt;
  auto child = spawn_piped(
      {*ldd, executable.string()},
      SpawnOptions{.quiet_stderr = true, .own_group = false, .environment = {"LC_ALL=C", "PATH=/usr/bin:/bin"}});
  if (!child) return std::nullopt;
  // ldd gets no input: its standard input is closed at once.
  child.value().to_child.reset();
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd readable{child.value().from_child.get(), POLLIN, 0};
    // Each wait lasts at most five seconds. Silence, end of file or a read error ends the
    // collection, and whatever was read so far is searched.
    if (::poll(&readable, 1, 5000) <= 0) break;
    const auto got = ::read(child.value().from_child.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return first_missing_library(text);
}

}  // namespace ardeno::engine_host
