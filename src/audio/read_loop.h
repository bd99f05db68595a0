#pragma once
// Moves audio from an opened stream to the `pcm` channel in 3200-byte messages (1600 samples,
// 100 ms) until the stop flag is set or the stream fails.

#include <atomic>
#include <optional>
#include <string>

#include "app/channel.h"
#include "audio/capture_stream.h"
#include "audio/end_reason.h"
#include "audio/monotonic_clock.h"
#include "audio/opened_stream.h"

namespace ardeno::audio {

inline constexpr std::size_t kSamplesPerMessage = 1600;
inline constexpr std::size_t kBytesPerMessage = kSamplesPerMessage * 2;
inline constexpr std::chrono::milliseconds kWaitTimeout{20};
inline constexpr std::chrono::milliseconds kPaddingPeriod{100};

struct LoopEnd {
  bool stopped = false;  // ended by the stop flag: no "ended" event
  EndReason reason = EndReason::read_failed;
  std::optional<std::string> detail;
};

// Runs on the capture's worker thread; returns when the capture is over.
LoopEnd run_read_loop(CaptureStream& stream, Padding padding, const std::atomic<bool>& stop, ChannelSender& pcm,
                      const MonotonicClock& clock);

}  // namespace ardeno::audio
