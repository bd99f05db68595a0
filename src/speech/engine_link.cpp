// The program's and the engine's shared terms.
#include "speech/engine_link.h"

#include <sodium.h>

#include <sstream>
#include <stdexcept>

namespace ardeno::speech {

std::string random_hex(std::size_t bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string text(bytes * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), raw.data(), raw.size());
  text.pop_back();
  return text;
}

std::string ready_line(const EngineReady& ready) {
  std::string targets;
  for (const auto& target : ready.targets) targets += (targets.empty() ? "" : ",") + target;
  return "ready " + std::to_string(ready.port) + " " + (targets.empty() ? "-" : targets);
}

Result<EngineReady> parse_ready_line(const std::string& line) {
  std::istringstream words(line);
  std::string word, port_text, targets_text;
  if (!(words >> word >> port_text >> targets_text) || word != "ready")
    return make_error("unexpected engine greeting: " + line);
  EngineReady ready;
  try {
    std::size_t used = 0;
    ready.port = std::stoi(port_text, &used);
    if (used != port_text.size() || ready.port <= 0 || ready.port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return make_error("unexpected engine port: " + port_text);
  }
  if (targets_text != "-") {
    std::stringstream list(targets_text);
    for (std::string target; std::getline(list, target, ',');)
      if (!target.empty()) ready.targets.push_back(target);
  }
  return ready;
}

}  // namespace ardeno::speech
