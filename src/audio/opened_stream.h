#pragma once
// What opening a capture yields: the running stream and the facts of the "started" event.

#include <memory>
#include <optional>
#include <string>

#include "audio/capture_stream.h"

namespace ardeno::audio {

// Loopback devices deliver nothing while nothing plays; such streams are padded with silence.
enum class Padding { none, silence };

struct OpenedStream {
  std::unique_ptr<CaptureStream> stream;
  std::string backend;  // "microphone", "process_loopback", "endpoint_loopback" or "app_stream"
  std::optional<std::string> device;
  std::optional<std::string> fallback_reason;
  Padding padding = Padding::none;
};

}  // namespace ardeno::audio
