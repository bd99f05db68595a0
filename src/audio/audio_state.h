#pragma once
// The host's capture table. Its lock is held only for one insertion or removal, never while
// a worker is joined. A worker that does not end soon after its stop (a sound server that hangs
// while it opens) is left to end by itself: nobody waits for it longer than kStopWait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "audio/capture_entry.h"

namespace ardeno::audio {

class AudioState {
 public:
  AudioState() = default;
  AudioState(const AudioState&) = delete;
  AudioState& operator=(const AudioState&) = delete;
  // Stops and joins the captures nobody stopped, so that no thread outlives the table.
  ~AudioState();

  // Ids count from 1 and only grow.
  std::uint32_t next_id();
  void insert(std::uint32_t id, CaptureEntry entry);
  std::optional<CaptureEntry> remove(std::uint32_t id);

  // Removes the entry, sets its stop flag and waits for its worker, kStopWait at most. Unknown
  // ids do nothing.
  void stop(std::uint32_t id);

  static constexpr std::chrono::milliseconds kStopWait{2000};

 private:
  std::atomic<std::uint32_t> counter_{0};
  std::mutex mutex_;
  std::map<std::uint32_t, CaptureEntry> captures_;
};

}  // namespace ardeno::audio
