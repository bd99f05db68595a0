#pragma once
// Facts about the operating system the page receives at start.

#include <string>

#include <nlohmann/json.hpp>

namespace ardeno {

struct OsFacts {
  std::string platform = "linux";
  std::string family = "unix";
  std::string type = "Linux";
  std::string version;
  std::string arch;
  std::string exe_extension;
  std::string eol = "\n";
  std::string locale;  // first preferred language
};

OsFacts read_os_facts(const std::string& locale);
nlohmann::ordered_json to_json(const OsFacts& facts);

}  // namespace ardeno
