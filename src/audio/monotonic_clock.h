#pragma once
// Time as the read loop sees it, so that tests can drive it by hand.

#include <chrono>

namespace ardeno::audio {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

// The process's steady clock.
const MonotonicClock& steady_clock();

}  // namespace ardeno::audio
