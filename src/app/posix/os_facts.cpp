// OS facts read from uname and /etc/os-release.
#include "app/os_facts.h"

#include <sys/utsname.h>

#include <fstream>

namespace ardeno {

namespace {

// Answers the value of the first VERSION_ID line, with one pair of surrounding double quotes
// removed; an unreadable file or no such line gives an empty string.
std::string os_release_version() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VERSION_ID=", 0) == 0) {
      // 11 is the length of "VERSION_ID=".
      std::string value = line.substr(11);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

}  // namespace

OsFacts read_os_facts(const std::string& locale) {
  OsFacts facts;
  utsname name{};
  if (uname(&name) == 0) {
    facts.arch = name.machine;
    facts.version = name.release;
  }
  // The distribution's version, when found, replaces the kernel release from uname, e.g. "22.04"
  // over the kernel's version string.
  if (const auto distro = os_release_version(); !distro.empty()) facts.version = distro;
  facts.locale = locale;
  return facts;
}

}  // namespace ardeno
