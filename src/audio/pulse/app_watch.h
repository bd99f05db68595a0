#pragma once
// The apps that play sound, watched on a thread of its own with its own connection: the list is
// read again whenever a playback stream comes, changes or goes, and handed on when it changed.
// A sound server that goes away empties the list until it is back.

#include <atomic>
#include <thread>

#include "audio/capture_backend.h"

namespace ardeno::audio::pulse {

class PulseAppWatch final : public AppWatch {
 public:
  PulseAppWatch(AppsChanged changed, OwnProcess is_own);
  PulseAppWatch(const PulseAppWatch&) = delete;
  PulseAppWatch& operator=(const PulseAppWatch&) = delete;
  // Joins the thread; it notices within one turn of its loop (100 ms).
  ~PulseAppWatch() override;

 private:
  void run();

  AppsChanged changed_;
  OwnProcess is_own_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace ardeno::audio::pulse
