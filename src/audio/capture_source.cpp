// The capture source names the page sends.
#include "audio/capture_source.h"

namespace ardeno::audio {

// Matching is exact and case-sensitive: "Microphone", an empty string or any other text gives
// nullopt, for the caller to reject.
std::optional<CaptureSource> parse_capture_source(std::string_view text) {
  if (text == "microphone") return CaptureSource::microphone;
  if (text == "system") return CaptureSource::system;
  return std::nullopt;
}

// Every value other than microphone takes the system name, as the enum has only these two.
std::string_view capture_source_name(CaptureSource source) {
  return source == CaptureSource::microphone ? "microphone" : "system";
}

std::string_view capture_thread_name(CaptureSource source) {
  return source == CaptureSource::microphone ? "capture-microphone" : "capture-system";
}

}  // namespace ardeno::audio
