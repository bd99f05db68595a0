#pragma once
// The platform's audio system as the capture service sees it.

#include <functional>
#include <memory>
#include <vector>

#include "app/result.h"
#include "audio/app_stream.h"
#include "audio/capture_source.h"
#include "audio/microphone_info.h"
#include "audio/opened_stream.h"
#include "audio/start_options.h"

namespace ardeno::audio {

// A running watch of the apps that play sound; watching ends (and its thread is joined) when the
// handle goes.
class AppWatch {
 public:
  virtual ~AppWatch() = default;
};

// Gets the first list at once and then every changed one, on the watch's own thread.
using AppsChanged = std::function<void(const std::vector<AppEntry>& apps)>;

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // Opens and starts a stream of 16 kHz mono s16le on the calling thread, which then owns it.
  // Blocks until the stream runs or opening failed; a failure carries its EndReason
  // (capture_error()). May be called from several threads at once.
  virtual Result<OpenedStream> open(CaptureSource source, const StartOptions& options) = 0;

  // The usable microphones in the platform's order; a failure's text is the platform's.
  virtual Result<std::vector<MicrophoneInfo>> list_microphones() = 0;

  // Starts watching the apps that play sound. A platform that cannot tell apps apart fails.
  virtual Result<std::unique_ptr<AppWatch>> watch_apps(AppsChanged changed) {
    (void)changed;
    return make_error("this sound system cannot tell apps apart");
  }
};

}  // namespace ardeno::audio
