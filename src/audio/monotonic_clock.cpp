// The steady clock the read loop measures silence with.
#include "audio/monotonic_clock.h"

namespace ardeno::audio {

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const MonotonicClock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace ardeno::audio
