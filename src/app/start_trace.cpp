// Start-up step marks on standard error, in wall-clock milliseconds so that the benchmark can
// lay the host's and the page's steps on one time line.
#include "app/start_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ardeno {

bool start_trace_enabled() {
  static const bool enabled = std::getenv("ARDENO_START_TRACE") != nullptr;
  return enabled;
}

void start_trace_mark(std::string_view step) {
  if (!start_trace_enabled()) return;
  const auto now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch());
  const std::string line = "ardeno-start " + std::to_string(now.count()) + " " + std::string(step) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ardeno
