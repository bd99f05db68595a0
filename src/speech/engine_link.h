#pragma once
// What the program and its speech engine agree on, apart from the wire the page speaks: the
// per-start secret and the line the engine prints once it listens. The program uses this
// without the engine's server library.

#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace ardeno::speech {

// Hex text of `bytes` cryptographically random bytes.
std::string random_hex(std::size_t bytes);

struct EngineReady {
  int port = 0;
  std::vector<std::string> targets;  // translation targets it offers
};

// "ready {port} {targets}" (targets comma-separated, "-" for none).
std::string ready_line(const EngineReady& ready);
Result<EngineReady> parse_ready_line(const std::string& line);

// Printed instead, followed by a Debian package's name, when that package is not installed and
// the engine cannot run without it.
inline constexpr std::string_view kMissingPackagePrefix = "missing ";

}  // namespace ardeno::speech
