#pragma once
// How often a window whose page crashed is reloaded: a few times a minute, so that a page that
// crashes again at once (a crash loop) is given up on instead of reloaded for ever.

#include <chrono>
#include <cstddef>
#include <deque>

namespace ardeno {

class PageCrashLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // A page crashed at `now`: true when it is reloaded, false once kReloads reloads happened
  // within the kWindow before it.
  bool allow_reload(Clock::time_point now);
  // The user asked for another try: the count starts afresh.
  void reset() { reloads_.clear(); }

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace ardeno
