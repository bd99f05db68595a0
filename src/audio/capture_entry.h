#pragma once
// One row of the capture table: the stop flag shared with the worker, the worker itself, and
// word of its end.

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace ardeno::audio {

struct CaptureEntry {
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread worker;
  std::future<void> finished;  // ready once the worker has released its device
};

}  // namespace ardeno::audio
