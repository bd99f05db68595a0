#pragma once
// One row of the capture table: the stop flag shared with the worker, and the worker itself.

#include <atomic>
#include <memory>
#include <thread>

namespace ardeno::audio {

struct CaptureEntry {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread worker;
};

}  // namespace ardeno::audio
