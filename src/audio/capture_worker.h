#pragma once
// The body of a capture's worker thread: open, announce, read, tear down, report.

#include <atomic>

#include "app/channel.h"
#include "audio/capture_backend.h"
#include "audio/monotonic_clock.h"

namespace ardeno::audio {

struct CaptureRequest {
  CaptureSource source = CaptureSource::microphone;
  StartOptions options;
  ChannelPtr pcm;
  ChannelPtr events;
};

// Returns when the capture ended by itself (after its "ended" event) or by the stop flag
// (without one). A stop during opening is noticed only once opening has finished.
void run_capture(const CaptureRequest& request, CaptureBackend& backend, const std::atomic<bool>& stop,
                 const MonotonicClock& clock);

}  // namespace ardeno::audio
